#pragma once
// The child this process runs and waits for (exec run, exec stream), known process-wide: an
// end of the process that does not pass through the child's owner (an internal failure, out
// of memory, from any thread) ends the child first, so that it never outlives us. And the one
// way a child of ours is ended, for that end and for its owner alike.

#include <sys/types.h>

#include <optional>

namespace tovrel::base {

// Records the child of `pid`, with its pidfd (-1 without one), replacing any other.
void set_running_child(pid_t pid, int pidfd) noexcept;

// Forgets the child. Call it as soon as the child is reaped, before its pid can be reused.
void clear_running_child() noexcept;

// Ends our child `pid` (held by `pidfd`, -1 for none): SIGKILL through send_signal, then a
// blocking reap. A child that may not be signalled (one that took other credentials, as a
// set-user-ID program does) is not waited for, since nothing bounds its run: it is reaped only
// if it has ended already, and otherwise runs on. Its wait status when it was reaped.
// Allocates nothing and makes system calls only.
std::optional<int> kill_and_reap(pid_t pid, int pidfd) noexcept;

// Ends the recorded child, if any, by kill_and_reap. Allocates nothing and makes system calls
// only, so it may run wherever the process ends.
void end_running_child() noexcept;

}  // namespace tovrel::base
