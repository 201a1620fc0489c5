#pragma once

namespace parlo {

// The C library keeps memory freed after a large allocation for the next one; after an
// exceptional one (an engine answer of megabytes) it is handed back to the system instead.
struct FreedMemory {
    static void giveBack();
};

}  // namespace parlo
