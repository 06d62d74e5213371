#pragma once
// TERM, INT and HUP sent to us while we run a child (exec run, exec stream): caught from
// before the child starts, so that none can end us and leave it running; handed to the wait
// for the child (ChildWatch), which passes each on (unless the child got it too, see
// CaughtSignal) and gives the child kSignalGrace to end; and, once the child is gone, the end
// of this process by the first of them, as their default action would have ended it. A signal
// that was ignored when we started stays ignored.

#include <signal.h>

#include <optional>

namespace tovrel::exec {

// A signal caught since the last look.
struct CaughtSignal {
  int sig;
  // The child got it too: the kernel sent it (a terminal's ^C to its foreground process group)
  // once the child existed. Not so for one caught before hold(), when the child may not have
  // existed yet, nor for a hangup where we lead the session: the kernel sends that to the
  // session's leader alone.
  bool reached_child;
};

// One at a time per process: the handlers are process-wide.
class SignalRelay {
 public:
  // Catches the signals from here on.
  SignalRelay();
  // Gives the signals back as they were, if finish() has not.
  ~SignalRelay();
  SignalRelay(const SignalRelay&) = delete;
  SignalRelay& operator=(const SignalRelay&) = delete;

  // Holds the signals back on the calling thread, and on the threads it starts from here on,
  // except in a wait that lets them in (waiting_mask). Call it once the child has started: the
  // child starts with the signal mask it finds. A signal caught until then is taken as one the
  // child did not get, whoever sent it.
  void hold();
  // The signal mask for a ppoll that lets the signals in; null before hold().
  const sigset_t* waiting_mask() const { return held_ ? &before_ : nullptr; }

  // The signal caught since the last call, if any. Of several caught between two calls, the
  // first.
  std::optional<CaughtSignal> take();
  // The first signal ever taken.
  std::optional<int> first() const { return first_; }

  // Gives the signals back as they were; then a signal caught (taken or not) ends the process
  // by that signal. Call it once the child is gone.
  void finish();

 private:
  void restore();

  struct sigaction previous_[3];
  bool caught_[3] = {false, false, false};  // a handler of ours was installed
  sigset_t before_;                         // the mask before hold()
  bool held_ = false;
  bool restored_ = false;
  bool leads_session_ = false;  // a terminal's hangup comes to us alone
  std::optional<int> first_;
};

}  // namespace tovrel::exec
