#pragma once

#include "ports/KeyboardProbe.h"

#include <memory>

namespace parlo {

class X11Connection;

// The keyboard mapping of the X display, read afresh at each question. Thread of its connection.
class X11KeyboardProbe : public KeyboardProbe {
public:
    explicit X11KeyboardProbe(std::shared_ptr<X11Connection> connection);

    std::optional<bool> hasKey(std::uint16_t keyCode) override;

private:
    std::shared_ptr<X11Connection> connection_;
};

}  // namespace parlo
