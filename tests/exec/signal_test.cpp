// Signals sent to tovrel alone while it runs a child: the child never outlives it. A TERM, INT
// or HUP is passed on; a child that does not end on it is killed after a grace of a second;
// then tovrel ends by that same signal. Any other end of tovrel takes the child with it.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "helpers.h"
#include "support/refuse.h"

namespace tovrel::exec::testing {
namespace {

using test::TempDir;

// Starts tovrel with `args`, with TERM, INT and HUP at their defaults and unblocked (as a
// caller's shell would start it in the foreground). Without `terminal` it is a process of the
// test's group and its standard streams are the null device; with one, it leads a session of
// its own whose terminal (and standard streams) is the pseudo-terminal `terminal` is the other
// side of. The system calls `refuse` names are refused to it (support/refuse.h).
pid_t start_tovrel(const std::vector<std::string>& args, int terminal = -1,
                   const std::vector<std::string>& refuse = {}) {
  const test::SyscallFilter filter(refuse);
  const std::string tty = terminal >= 0 ? ptsname(terminal) : "/dev/null";
  BinaryArgv argv(args);
  const pid_t pid = fork();
  if (pid == 0) {
    take_signals_as_a_shell_gives_them();
    if (terminal >= 0) setsid();
    const int fd = open(tty.c_str(), O_RDWR);  // a session leader's first terminal is its own
    for (int target = 0; target < 3; ++target) dup2(fd, target);
    if (fd > 2) close(fd);
    if (!filter.install()) _exit(126);
    execv(TOVREL_BIN, argv.pointers.data());
    _exit(127);
  }
  return pid;
}

// The wait status of `pid`.
int wait_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The pid the child writes into the named pipe at `path`, read once it has written it.
pid_t read_pid(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

bool gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ExecSignals, TheChildNeverOutlivesTovrel) {
  // A container's seccomp profile may answer EPERM for pidfd_send_signal, a call newer than
  // the profile: our own child is then signalled by its id.
  const std::vector<std::string> no_pidfd_signal{"pidfd_send_signal:EPERM"};
  const struct {
    const char* command;
    int sig;
    bool child_ignores;
    std::vector<std::string> refuse = {};
  } cases[] = {
      {"run", SIGTERM, false},
      {"run", SIGINT, false},
      {"run", SIGHUP, false},
      {"run", SIGTERM, true},
      {"run", SIGINT, true},
      {"run", SIGHUP, true},
      {"stream", SIGTERM, false},
      {"stream", SIGINT, false},
      {"stream", SIGHUP, false},
      {"stream", SIGTERM, true},
      {"stream", SIGINT, true},
      {"stream", SIGHUP, true},
      {"run", SIGTERM, false, no_pidfd_signal},
      {"stream", SIGINT, false, no_pidfd_signal},
      {"run", SIGHUP, true, no_pidfd_signal},
      {"stream", SIGTERM, true, no_pidfd_signal},
  };
  TempDir dir;
  struct Started {
    pid_t tovrel;
    pid_t child;
  };
  std::vector<Started> started;
  // All at once, so that the graces of the children that linger run side by side.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string fifo = dir / ("pid" + std::to_string(i));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string ignore = cases[i].child_ignores ? "trap '' TERM INT HUP; " : "";
    started.push_back(
        {start_tovrel({"exec", cases[i].command, "--cmd", "sh", "--arg", "-c", "--arg",
                       ignore + "echo $$ > \"$0\"; exec sleep 60", "--arg", fifo},
                      -1, cases[i].refuse),
         0});
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    started[i].child = read_pid(dir / ("pid" + std::to_string(i)));
    ASSERT_GT(started[i].child, 0);
    ASSERT_EQ(kill(started[i].tovrel, cases[i].sig), 0);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string label = std::string(c.command) + " " + strsignal(c.sig) +
                              (c.child_ignores ? ", the child ignores it" : "") +
                              (c.refuse.empty() ? "" : ", " + c.refuse[0]);
    const int status = wait_status(started[i].tovrel);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << label << ": status " << status;
    // Reaped by tovrel before it ended: not even a zombie is left.
    EXPECT_TRUE(gone(started[i].child)) << label;
  }
}

// Whether a live process (not a zombie, whose environment is gone) carries `mark` in its
// environment.
bool any_process_carries(const std::string& mark) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string environ = test::read_file(std::string("/proc/") + entry->d_name + "/environ");
    found = found || environ.find(mark) != std::string::npos;
  }
  closedir(proc);
  return found;
}

TEST(ExecSignals, HoweverTovrelEndsItsChildEndsToo) {
  // Signals that end tovrel at once, with no chance to end its child itself: the child gets
  // SIGKILL from the kernel when tovrel ends. The child carries a mark in its environment.
  const struct {
    const char* command;
    int sig;
  } cases[] = {{"run", SIGKILL}, {"run", SIGUSR1}, {"stream", SIGKILL}, {"stream", SIGUSR1}};
  TempDir dir;
  const std::string mark = "TOVREL_TEST_MARK=" + dir.path();
  for (const auto& c : cases) {
    const std::string label = std::string(c.command) + " " + sigabbrev_np(c.sig);
    const std::string fifo = dir / ("pid-" + label);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t tovrel =
        start_tovrel({"exec", c.command, "--env", mark, "--cmd", "sh", "--arg", "-c", "--arg",
                      "echo $$ > \"$0\"; exec sleep 60", "--arg", fifo});
    const pid_t child = read_pid(fifo);
    ASSERT_GT(child, 0) << label;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0) << label << ": " << strerror(errno);
    ASSERT_EQ(kill(tovrel, c.sig), 0) << label;
    const int status = wait_status(tovrel);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << label << ": " << status;
    // Readable once the child has ended, which the kernel does as tovrel ends; the bound only
    // keeps a failure from hanging.
    pollfd p{pidfd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5'000), 1) << label << ": the child runs on";
    close(pidfd);
    // Nothing tovrel started runs on either, before the clean-up below ends what did.
    EXPECT_FALSE(any_process_carries(mark)) << label;
    kill(child, SIGKILL);  // where it ran on
    // Adopted by the exec tests (spawn_kill_test.cpp), so ours to reap.
    waitpid(child, nullptr, 0);
  }
}

TEST(ExecSignals, WhatTheKernelSentIsNotPassedOn) {
  // tovrel leads a session whose terminal sends it SIGINT on a ^C; its child is put in a
  // session of its own (setsid keeps its pid), so that an INT it gets can only be one that
  // tovrel passed on. It notes each and goes on: only the kill after the grace ends it.
  const std::string script =
      "trap 'echo INT >> \"$0.log\"' INT; echo $$ > \"$0\"; while :; do sleep 0.05; done";
  for (const bool from_terminal : {true, false}) {
    const char* label = from_terminal ? "^C on the terminal" : "kill -INT";
    TempDir dir;
    const std::string fifo = dir / "pid";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);
    }
    const pid_t tovrel = start_tovrel({"exec", "run", "--cmd", "setsid", "--arg", "sh", "--arg",
                                       "-c", "--arg", script, "--arg", fifo},
                                      terminal);
    const pid_t child = read_pid(fifo);
    ASSERT_GT(child, 0) << label;
    if (from_terminal) {
      ASSERT_EQ(write(terminal, "\x03", 1), 1) << label;
    } else {
      ASSERT_EQ(kill(tovrel, SIGINT), 0) << label;
    }
    const int status = wait_status(tovrel);
    close(terminal);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << label << ": " << status;
    EXPECT_TRUE(gone(child)) << label;
    const std::string log =
        access((fifo + ".log").c_str(), F_OK) == 0 ? test::read_file(fifo + ".log") : std::string();
    EXPECT_EQ(log, from_terminal ? "" : "INT\n") << label;
  }
}

}  // namespace
}  // namespace tovrel::exec::testing
