#pragma once

#include <optional>
#include <string>

namespace parlo {

// What has keyboard focus in the frontmost application, as the accessibility service reports it.
struct FocusReport {
    enum class Kind {
        noApplication,  // nothing is in front
        undetermined,   // the service could not tell
        element,        // a focused element with a known role
    };
    Kind kind = Kind::undetermined;
    // The element's role in the vocabulary of TextInserter::classifyFocusedElement; a backend maps
    // its own role names onto it and passes unknown roles through unchanged.
    std::string role;
    bool isEditable = false;
    // For the trace: the application the report was made for, by the name the desktop gives it
    // (empty when unknown), and why nothing could be told when nothing could.
    std::string application;
    std::string reason;
};

class FocusQuery {
public:
    virtual ~FocusQuery() = default;
    virtual FocusReport focusedElement() = 0;
    // Names the window (or application) holding the keyboard focus, so that two answers tell
    // whether the focus moved between them. None: cannot tell.
    virtual std::optional<std::string> focusedWindow() { return std::nullopt; }
};

}  // namespace parlo
