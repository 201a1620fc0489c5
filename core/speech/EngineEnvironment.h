#pragma once

#include <string>
#include <vector>

namespace parlo {

// The environment an engine process starts with, and with it how the engine's worker threads wait
// for each other at the barrier after every step of the model. This is the one place that decides:
//
// - A user who set OMP_WAIT_POLICY or GOMP_SPINCOUNT gets exactly that; nothing is added.
// - Otherwise the threads spin (the engine's own default) while the machine has a free core for
//   each of them, and wait passively (OMP_WAIT_POLICY=passive) when other work crowds the cores
//   (CpuLoad::crowds). Spinning is the faster of the two on an idle machine (passive waiting cost a
//   quarter more); on a crowded one a spinning thread takes the core from the one it waits for, and
//   a dictation took four to twenty times as long as with passive waiting.
// - PARLO_ENGINE_WAIT=auto then tells the resident helper the choice is Parlo's: it looks again
//   while idle and starts itself over with the other policy when the load has changed (the policy
//   is fixed once the engine's threads exist), and a request that finds the cores crowded before
//   that runs on the free cores only.
std::vector<std::string> engineEnvironment();
// The same for a given inherited environment and load, without looking at the machine.
std::vector<std::string> engineEnvironment(const std::vector<std::string>& inherited, bool crowded);

// Whether the entries hold a wait setting of the user's.
bool userChoseEngineWait(const std::vector<std::string>& environment);

inline constexpr const char* engineWaitMarker = "PARLO_ENGINE_WAIT=auto";

}  // namespace parlo
