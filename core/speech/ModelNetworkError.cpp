#include "speech/ModelNetworkError.h"

namespace parlo {

ModelNetworkError::ModelNetworkError(int code, const std::string& description)
    : std::runtime_error(description), code_(code) {}

}  // namespace parlo
