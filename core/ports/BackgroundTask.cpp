/*
 * Runs the task and turns any exception that escapes it into a warning, with the message when it
 * derives from std::exception.
 */
#include "ports/BackgroundTask.h"

#include "text/Diagnostics.h"

#include <exception>
#include <string>

namespace parlo {

void BackgroundTask::run(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        Diagnostics::warn(std::string("background task failed: ") + error.what());
    } catch (...) {
        Diagnostics::warn("background task failed");
    }
}

}  // namespace parlo
