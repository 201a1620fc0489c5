#include "ProcessInstance.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

namespace parlo {

bool ProcessInstance::isTerminated() const {
    if (::kill(processIdentifier_, 0) != 0 && errno == ESRCH) return true;
    std::ifstream in("/proc/" + std::to_string(processIdentifier_) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    // The command name in parentheses may hold blanks and brackets; the state follows the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

bool ProcessInstance::terminate() { return ::kill(processIdentifier_, SIGTERM) == 0; }

bool ProcessInstance::forceTerminate() { return ::kill(processIdentifier_, SIGKILL) == 0; }

}  // namespace parlo
