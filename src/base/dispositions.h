#pragma once
// The signal dispositions this process sets for itself (at start-up: SIGPIPE and SIGXFSZ
// ignored, SIGCHLD at its default, handlers for SIGSEGV and SIGBUS), and which of them it
// found ignored before, so that a program it starts gets back what our caller gave us: an
// ignored disposition is inherited across exec, and callers rely on that (nohup, a server
// that ignores SIGCHLD).

#include <signal.h>

#include <cstdint>

namespace tovrel::base {

// Sets the action of `sig` for this process, and notes first whether it was ignored. 0, or
// errno.
int set_own_action(int sig, const struct sigaction& action);
// The same for a plain disposition: SIG_IGN or SIG_DFL.
int set_own_disposition(int sig, sighandler_t disposition);

// Bit sig - 1 of `changed` for each signal set by the two above, and of `ignored` for each of
// those that was ignored before its first change.
struct FoundDispositions {
  std::uint64_t changed = 0;
  std::uint64_t ignored = 0;
};
FoundDispositions found_dispositions() noexcept;

}  // namespace tovrel::base
