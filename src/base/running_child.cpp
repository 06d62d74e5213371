#include "base/running_child.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdint>

#include "base/sys.h"

namespace tovrel::base {

namespace {

// The pid in the high half, the pidfd plus one in the low half; 0 when no child runs. One
// word, so that a reader on another thread never sees the pid of one record with the pidfd
// of another.
std::atomic<std::uint64_t> g_running{0};

}  // namespace

void set_running_child(pid_t pid, int pidfd) noexcept {
  const std::uint64_t word = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pid)) << 32) |
                             static_cast<std::uint32_t>(pidfd + 1);
  g_running.store(word, std::memory_order_release);
}

void clear_running_child() noexcept { g_running.store(0, std::memory_order_release); }

std::optional<int> kill_and_reap(pid_t pid, int pidfd) noexcept {
  const bool sent = send_signal(pid, pidfd, SIGKILL) == 0;
  // Only a child of ours can be reaped: a pid reused meanwhile (the child reaped by the thread
  // that waits for it) is left alone.
  int status = 0;
  if (reap_child(pid, &status, sent ? 0 : WNOHANG) == pid) return status;
  return std::nullopt;
}

void end_running_child() noexcept {
  const std::uint64_t word = g_running.exchange(0, std::memory_order_acq_rel);
  if (word == 0) return;
  (void)kill_and_reap(static_cast<pid_t>(word >> 32), static_cast<int>(word & 0xFFFFFFFFu) - 1);
}

}  // namespace tovrel::base
