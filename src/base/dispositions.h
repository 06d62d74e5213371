#pragma once
// The signal dispositions this process sets for itself (at start-up: SIGPIPE and SIGXFSZ
// ignored, SIGCHLD at its default, handlers for SIGSEGV and SIGBUS), and which of them it
// found ignored before, so that a program it starts gets back what our caller gave us: an
// ignored disposition is inherited across exec, and callers rely on that (nohup, a server
// that ignores SIGCHLD). The rule for what such a program gets lives here too.

#include <signal.h>

#include <cstdint>

namespace tovrel::base {

// Sets the action of `sig` for this process, and notes first whether it was ignored. 0, or
// errno.
int set_own_action(int sig, const struct sigaction& action);
// The same for a plain disposition: SIG_IGN or SIG_DFL.
int set_own_disposition(int sig, sighandler_t disposition);

// The place of signal `sig` (1 to 64) in the masks below: bit sig - 1, as in the kernel's
// signal sets.
constexpr std::uint64_t signal_bit(int sig) noexcept { return std::uint64_t{1} << (sig - 1); }

// Bit sig - 1 of `changed` for each signal set by the two above, and of `ignored` for each of
// those that was ignored before its first change.
struct FoundDispositions {
  std::uint64_t changed = 0;
  std::uint64_t ignored = 0;
};
FoundDispositions found_dispositions() noexcept;

// Whether a program we start is to get `sig` ignored (else at its default action), where
// `ignored_here` says whether we ignore it now and `found` is found_dispositions(): what we
// changed goes back to what we found, a handler of ours (which the program does not have) to
// the default action, and SIGPIPE to its default whatever it was, since a program expects a
// write to a closed pipe to end it. Pure, so that a child may ask between vfork and exec.
constexpr bool ignored_in_child(int sig, bool ignored_here, FoundDispositions found) noexcept {
  if (sig == SIGPIPE) return false;
  if (found.changed & signal_bit(sig)) return (found.ignored & signal_bit(sig)) != 0;
  return ignored_here;
}

}  // namespace tovrel::base
