#pragma once

#include <functional>

namespace parlo {

// Runs one task on a worker thread: an escaped error becomes a "Warning: " line, because it must
// neither end the process from a worker thread nor strand the tasks queued behind it.
struct BackgroundTask {
    static void run(const std::function<void()>& task);
};

}  // namespace parlo
