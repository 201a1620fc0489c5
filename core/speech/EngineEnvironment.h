#pragma once

#include <string>
#include <vector>

namespace parlo {

// The environment an engine process starts with: ours, plus OMP_WAIT_POLICY=passive unless the user
// set a policy. The engine's worker threads meet at a barrier after every step of the model; by
// default they spin there, and on a machine busy with other work a spinning thread takes the core
// from the one it waits for. Measured with the 11 s test recording at a load of 36 on 8 cores:
// 21–33 s spinning, 2.7–4.9 s waiting passively.
std::vector<std::string> engineEnvironment();

}  // namespace parlo
