// The child of exec run and exec stream in the moments a demanding caller meets: a signal that
// lands while the child is being started, a caller that ignores signals (SIGCHLD among them),
// and a child that tovrel may not signal.

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <initializer_list>

#include "base/io.h"
#include "exec/child_run.h"
#include "exec/forwarders.h"
#include "exec/signal_relay.h"
#include "exec/wait.h"
#include "helpers.h"
#include "support/sanitizers.h"

namespace tovrel::exec::testing {
namespace {

// Sends `sig` to this process with `code` as its si_code: SI_USER as kill(2) gives it,
// SI_KERNEL as the kernel gives a terminal's ^C (a process may send itself any code). The
// handler has run when it returns, since a signal sent to ourselves is delivered at once.
bool send_to_self(int sig, int code) {
  siginfo_t info{};
  info.si_signo = sig;
  info.si_code = code;
  info.si_pid = getpid();
  info.si_uid = getuid();
  return syscall(SYS_rt_sigqueueinfo, getpid(), sig, &info) == 0;
}

TEST(ExecLifetime, ASignalCaughtWhileTheChildStartsIsActedOnAtOnce) {
  // The relay's handler has run before the child started, as for a signal that lands during
  // the start, before the signals are held: nothing is left pending to wake the wait. The wait
  // must pass it on all the same, so that the child ends by it at once, and not by the kill
  // after the grace; it does so in exec run's wait (capturing) as in exec stream's (forwarder
  // threads). Even one the kernel sent (a ^C on the terminal) reached us alone: the child did
  // not exist yet.
  const struct {
    int sig;
    int code;
  } cases[] = {{SIGTERM, SI_USER}, {SIGTERM, SI_KERNEL}, {SIGINT, SI_KERNEL}};
  for (const auto& c : cases) {
    for (const bool stream : {false, true}) {
      const std::string label = std::string(stream ? "stream " : "run ") + sigabbrev_np(c.sig) +
                                (c.code == SI_KERNEL ? " from the kernel" : " from a process");
      SignalRelay relay;
      ASSERT_TRUE(send_to_self(c.sig, c.code)) << label << ": " << strerror(errno);
      ChildArgs args;
      args.cmd = "sleep";
      args.args = {"60"};
      ProcessCommand command = child_command(args, false);
      auto spawned = command_spawn(command);
      ASSERT_TRUE(std::holds_alternative<ChildProcess>(spawned)) << label;
      ChildProcess& child = std::get<ChildProcess>(spawned);
      relay.hold();
      // A few seconds: the kill after the grace comes well before.
      ChildWatch watch(child, TimeoutDuration{5, 0}, &relay);
      base::InputBytes out, err;
      IoThreads io;
      for (Fd* pipe : {&child.stdout_pipe, &child.stderr_pipe}) {
        if (!stream) {
          watch.capture(std::move(*pipe), pipe == &child.stdout_pipe ? &out : &err);
          continue;
        }
        io.start([fd = std::make_shared<Fd>(std::move(*pipe))](const StopEvent& stop) {
          std::array<char, 512> buffer;
          forward_pipe(std::move(*fd), stop, buffer, [](std::string_view) {});
        });
      }
      const WaitOutcome outcome = watch.wait();
      io.finish(kPipeDrainGrace);
      const auto* exited = std::get_if<ChildExited>(&outcome);
      if (!exited) {
        ADD_FAILURE() << label << ": the child was killed, after the grace or at the timeout";
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(exited->status) && WTERMSIG(exited->status) == c.sig)
          << label << ": status " << exited->status;
      EXPECT_EQ(relay.first(), c.sig) << label;
    }
  }
}

// The mask of ignored signals that /proc/PID/status shows (on its SigIgn line) for a process
// that ignores `signals`.
std::string sig_ign_line(std::initializer_list<int> signals) {
  unsigned long long mask = 0;
  for (const int sig : signals) mask |= 1ull << (sig - 1);
  char line[64];
  std::snprintf(line, sizeof line, "%016llx\n", mask);
  return line;
}

// Runs `exec run` and then `exec stream` of `child` (a --cmd and its --arg words) with
// `ignored` set to ignored in the caller, and checks the child's exit code and output.
void expect_as_any_caller(const std::string& label, std::initializer_list<int> ignored,
                          const std::vector<std::string>& child, int code, const std::string& out) {
  test::RunOptions o;
  o.ignored_signals = std::vector<int>(ignored);
  for (const std::string command : {"run", "stream"}) {
    std::vector<std::string> args{"exec", command};
    args.insert(args.end(), child.begin(), child.end());
    const test::RunResult r = test::run(args, o);
    const std::string where = label + ", exec " + command;
    EXPECT_EQ(r.err, "") << where;
    if (command == "run") {
      EXPECT_EQ(r.status, 0) << where;
      EXPECT_EQ(without_duration(r.out), run_json(code, "", out, code == 0)) << where;
    } else {
      EXPECT_EQ(r.status, code) << where;
      EXPECT_EQ(r.out, out) << where;
    }
  }
}

TEST(ExecLifetime, ACallerThatIgnoresSigchldGetsTheChildsStatus) {
  // An ignored SIGCHLD would have the kernel reap the child before tovrel can learn its status.
  expect_as_any_caller("SIGCHLD ignored", {SIGCHLD},
                       {"--cmd", "sh", "--arg", "-c", "--arg", "echo hi; exit 3"}, 3, "hi\n");
}

TEST(ExecLifetime, TheChildGetsTheDispositionsItsCallerGaveTovrel) {
  // What the caller ignores, the child ignores, whatever tovrel does with those signals for
  // itself; SIGPIPE alone reaches the child at its default action. The child is sed, which
  // sets no disposition of its own (grep handles SIGSEGV).
  const struct {
    const char* label;
    std::initializer_list<int> ignored;
    std::string child_ignores;
  } cases[] = {
      {"nothing ignored", {}, sig_ign_line({})},
      {"SIGPIPE ignored", {SIGPIPE}, sig_ign_line({})},
      {"under nohup, in the background",
       {SIGHUP, SIGINT, SIGQUIT},
       sig_ign_line({SIGHUP, SIGINT, SIGQUIT})},
      {"what tovrel changes for itself, and others",
       {SIGPIPE, SIGXFSZ, SIGCHLD, SIGTERM, SIGUSR1},
       sig_ign_line({SIGXFSZ, SIGCHLD, SIGTERM, SIGUSR1})},
#ifndef TOVREL_SANITIZED
      // A sanitizer's runtime handles these before tovrel starts, and so hides what it found.
      {"the fault signals tovrel handles", {SIGSEGV, SIGBUS}, sig_ign_line({SIGSEGV, SIGBUS})},
#endif
  };
  for (const auto& c : cases) {
    expect_as_any_caller(
        c.label, c.ignored,
        {"--cmd", "sed", "--arg", "-n", "--arg", "s/^SigIgn:\\t//p", "--arg", "/proc/self/status"},
        0, c.child_ignores);
  }
}

TEST(ExecLifetime, AChildThatMayNotBeSignalledNeverStretchesTheTimeout) {
  const std::optional<unsigned> user = test::other_user();
  if (!user) {
    GTEST_SKIP() << "needs root: the child is a set-user-ID root program that another user runs";
  }
  // take_root, run as another user, makes itself root: tovrel may not kill it after the
  // timeout. It waits for a signal from the test, so it still runs when tovrel answers unless
  // tovrel waited for it (for ever, then).
  test::TempDir dir;
  const std::string program = dir / "take_root";
  std::filesystem::copy_file(TOVREL_TAKE_ROOT, program);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(program.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(program.c_str(), 04755), 0);
  test::RunOptions o;
  o.uid = *user;
  const std::string timed_out = "Command timed out after 0.5 seconds\n";
  for (const std::string command : {"run", "stream"}) {
    const test::RunResult r = test::run({"exec", command, "--cmd", program, "--timeout", "0.5"}, o);
    // The pid the child printed, which exec run puts in its result's stdout.
    const std::size_t digits = command == "run" ? r.out.find("\"stdout\":\"") + 10 : 0;
    if (r.out.find("no root: ") != std::string::npos) {
      GTEST_SKIP() << "take_root cannot become root here: " << r.out;
    }
    const pid_t child = static_cast<pid_t>(std::atol(r.out.c_str() + digits));
    ASSERT_GT(child, 0) << command << ": " << r.out;
    const std::string pid_line = std::to_string(child) + "\n";
    if (command == "run") {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(without_duration(r.out), run_json(-1, timed_out, pid_line, false));
    } else {
      EXPECT_EQ(r.status, 124);
      EXPECT_EQ(r.out, pid_line);
      EXPECT_EQ(r.err, timed_out);
    }
    EXPECT_EQ(kill(child, 0), 0) << command << ": the child had ended before tovrel answered";
    // Ours to end and reap: the exec tests adopt the orphans (spawn_kill_test.cpp).
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
}

}  // namespace
}  // namespace tovrel::exec::testing
