#include "x11/X11KeyVocabulary.h"

#include "x11/X11KeyMap.h"

namespace parlo {

KeyVocabulary::Key X11KeyVocabulary::key(std::uint32_t nativeKey, std::uint32_t scanCode) const {
    return {X11KeyMap::vocabularyCode(nativeKey).value_or(
                static_cast<std::uint16_t>(X11KeyMap::unnamedBase + (scanCode & 0xff))),
            X11KeyMap::modifierFlag(nativeKey) != 0};
}

}  // namespace parlo
