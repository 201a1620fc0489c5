#pragma once

#include <string>

namespace parlo::cli {

// `parlo download-model [name]`: fetches ggml-<name>.bin into the models directory. Returns the
// exit status: 0, or 1 after printing "Error: " and the description.
int cmdDownloadModel(const std::string& size);

}  // namespace parlo::cli
