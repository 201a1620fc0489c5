#pragma once

#include <string>

namespace parlo::cli {

// `parlo download-model [name]`: fetches ggml-<name>.bin into the models directory. Returns on
// success; on failure prints "Error: " and the description and ends the process with status 1.
void cmdDownloadModel(const std::string& size);

}  // namespace parlo::cli
