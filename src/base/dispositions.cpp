#include "base/dispositions.h"

#include <errno.h>
#include <string.h>

namespace tovrel::base {

namespace {

// Written on the main thread at start-up, before any other thread or child exists.
FoundDispositions g_found;

}  // namespace

int set_own_action(int sig, const struct sigaction& action) {
  struct sigaction before;
  if (::sigaction(sig, &action, &before) != 0) return errno;
  if (!(g_found.changed & signal_bit(sig))) {
    g_found.changed |= signal_bit(sig);
    if (before.sa_handler == SIG_IGN) g_found.ignored |= signal_bit(sig);
  }
  return 0;
}

int set_own_disposition(int sig, sighandler_t disposition) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  return set_own_action(sig, action);
}

FoundDispositions found_dispositions() noexcept { return g_found; }

}  // namespace tovrel::base
