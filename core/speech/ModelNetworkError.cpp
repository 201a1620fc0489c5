/*
 * Keeps the client's error code and raw detail beside the user-facing sentence in what().
 */
#include "speech/ModelNetworkError.h"

namespace parlo {

ModelNetworkError::ModelNetworkError(int code, const std::string& description, std::string detail)
    : std::runtime_error(description), code_(code), detail_(std::move(detail)) {}

}  // namespace parlo
