#pragma once

#include "ports/KeyVocabulary.h"

namespace parlo {

// The X11 reading of a toolkit key event: the native key is its keysym, named as X11KeyMap names
// it for the key monitor.
class X11KeyVocabulary : public KeyVocabulary {
public:
    Key key(std::uint32_t nativeKey, std::uint32_t scanCode) const override;
};

}  // namespace parlo
