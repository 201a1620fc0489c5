#pragma once

#include "platform/FocusQuery.h"

#include <string>

typedef struct _XDisplay Display;

namespace parlo {

// The focused element through AT-SPI: the application with an active window, the focused object
// inside it, its role mapped onto the classification vocabulary and its EDITABLE state. Without an
// accessibility bus every answer is undetermined. Blocks on D-Bus calls; main thread.
class AtspiFocusQuery : public FocusQuery {
public:
    AtspiFocusQuery();  // opens the display named by DISPLAY, to see when no window has focus
    ~AtspiFocusQuery() override;
    AtspiFocusQuery(const AtspiFocusQuery&) = delete;
    AtspiFocusQuery& operator=(const AtspiFocusQuery&) = delete;

    // No application when the X server gives no window the input focus (None, PointerRoot or
    // the root window); otherwise what AT-SPI reports.
    FocusReport focusedElement() override;

    // Maps an AT-SPI role (AtspiRole) onto the names TextInserter classifies; other roles keep
    // their AT-SPI name.
    static std::string roleName(int atspiRole);

private:
    Display* display_ = nullptr;
};

}  // namespace parlo
