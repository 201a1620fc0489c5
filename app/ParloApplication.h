#pragma once

namespace parlo::app {

// `parlo start`: takes the instance lock, stops older copies, builds every desktop backend, hands
// them to the application controller and runs the event loop until the user quits. Returns the
// exit status, or ends the process itself where the start cannot go on.
int cmdStart(int argc, char** argv);

}  // namespace parlo::app
