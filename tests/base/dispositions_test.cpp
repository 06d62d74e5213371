/*
 * Checks ignored_in_child against a table. The function decides whether a child process starts
 * with a signal ignored, using whether this process ignores it and the FoundDispositions recorded
 * at start-up. The cases show that SIGPIPE is never ignored in the child, that a changed signal
 * follows what start-up found, and that an unchanged signal follows how it is set here.
 */
#include "base/dispositions.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace tovrel::base {
namespace {

TEST(Dispositions, WhatAChildGetsOfEachSignal) {
  // `found` as start-up leaves it: changed (with what it found there) or not.
  const auto changed = [](int sig, bool found_ignored) {
    // The first mask marks the signal as changed at start-up, and the second marks that it was
    // found ignored.
    return FoundDispositions{signal_bit(sig), found_ignored ? signal_bit(sig) : 0};
  };
  // Default-constructed: no signal is marked as changed, so only ignored_here decides.
  const FoundDispositions untouched;
  const struct {
    const char* label;
    int sig;
    bool ignored_here;
    FoundDispositions found;
    bool child_ignores;
  } cases[] = {
      {"SIGPIPE: default, though the caller ignored it", SIGPIPE, true, changed(SIGPIPE, true),
       false},
      {"SIGPIPE: default, untouched and ignored here", SIGPIPE, true, untouched, false},
      {"we ignore it; the caller did not", SIGXFSZ, true, changed(SIGXFSZ, false), false},
      {"we ignore it; the caller did too", SIGXFSZ, true, changed(SIGXFSZ, true), true},
      {"we set the default; the caller ignored it", SIGCHLD, false, changed(SIGCHLD, true), true},
      {"a handler of ours where the caller ignored it", SIGSEGV, false, changed(SIGSEGV, true),
       true},
      {"a handler of ours where the caller had the default", SIGBUS, false, changed(SIGBUS, false),
       false},
      {"untouched and ignored", SIGHUP, true, untouched, true},
      {"untouched, default or a handler", SIGTERM, false, untouched, false},
      {"another signal's bits say nothing of this one", SIGUSR1, true, changed(SIGUSR2, false),
       true},
      {"signal 1", 1, false, changed(1, true), true},
      {"signal 64", 64, false, changed(64, true), true},
      {"signal 64, found at its default", 64, true, changed(64, false), false},
  };
  // Signals 1 and 64 are the lowest and highest numbers in the table, so signal_bit must cover
  // both ends.
  for (const auto& c : cases) {
    EXPECT_EQ(ignored_in_child(c.sig, c.ignored_here, c.found), c.child_ignores) << c.label;
  }
}

}  // namespace
}  // namespace tovrel::base
