#pragma once

namespace parlo::cli {

// `parlo status`: the configuration and whether the model and the engine are in place.
void cmdStatus();

}  // namespace parlo::cli
