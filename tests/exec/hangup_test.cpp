// A tovrel that leads its session and holds its terminal, as a lone command under `ssh -t`
// does: when the terminal hangs up, the kernel sends SIGHUP to the session's leader alone, so
// the child hears of it only from tovrel.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "helpers.h"

namespace tovrel::exec::testing {
namespace {

// A pipe whose ends close with it.
struct OwnedPipe {
  int read = -1;
  int write = -1;
  OwnedPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~OwnedPipe() {
    close_write();
    if (read >= 0) close(read);
  }
  OwnedPipe(const OwnedPipe&) = delete;
  OwnedPipe& operator=(const OwnedPipe&) = delete;
  void close_write() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// What `fd` holds now, without waiting for more.
std::string read_available(int fd) {
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string text;
  char buffer[512];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Reads from `fd` until a line has come, end of file, or `limit_ms` has passed; what came.
std::string read_line(int fd, int limit_ms) {
  const double until = monotonic_seconds() + limit_ms / 1000.0;
  std::string text;
  while (text.find('\n') == std::string::npos) {
    const int left = static_cast<int>((until - monotonic_seconds()) * 1000);
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) break;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    text += c;
  }
  return text;
}

// Waits for `pid` to end, for at most `limit_ms`; its wait status, or none when it ran on
// (it is killed and reaped then).
std::optional<int> wait_for_end(pid_t pid, int limit_ms) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const bool ended = poll(&p, 1, limit_ms) == 1;
    close(pidfd);
    if (!ended) kill(pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return std::nullopt;
  return status;
}

TEST(ExecHangup, ATerminalHangupReachesTheChildOfASessionLeader) {
  // The child notes a HUP on the marks pipe (its descriptor 3, which tovrel's child inherits)
  // and ends; it waits in `wait`, which a trapped signal interrupts at once.
  const std::string script =
      "trap 'kill $!; echo HUP >&3; exit 0' HUP; sleep 10 & echo ready >&3; wait";
  for (const std::string command : {"run", "stream"}) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);
    }
    const std::string tty = ptsname(terminal);
    OwnedPipe out, err, marks;
    ASSERT_TRUE(out.read >= 0 && err.read >= 0 && marks.read >= 0) << strerror(errno);
    BinaryArgv argv({"exec", command, "--cmd", "sh", "--arg", "-c", "--arg", script});

    const pid_t tovrel = fork();
    if (tovrel == 0) {
      // As a remote shell starts a lone command: signals at their defaults, none blocked, a
      // session of its own whose first terminal, opened now, becomes its controlling one.
      take_signals_as_a_shell_gives_them();
      setsid();
      const int fd = open(tty.c_str(), O_RDWR);
      // Every source is above 2, so no dup2 overwrites one that a later one needs.
      if (fd < 0 || dup2(fd, 0) < 0 || dup2(out.write, 1) < 0 || dup2(err.write, 2) < 0 ||
          dup2(marks.write, 3) < 0) {
        _exit(127);
      }
      execv(TOVREL_BIN, argv.pointers.data());
      _exit(127);
    }
    ASSERT_GT(tovrel, 0) << strerror(errno);
    out.close_write();
    err.close_write();
    marks.close_write();

    const std::string ready = read_line(marks.read, 10'000);
    if (ready != "ready\n") {
      close(terminal);
      (void)wait_for_end(tovrel, 0);
      FAIL() << command << ": the child never started: " << ready << read_available(err.read);
    }
    close(terminal);  // the last descriptor of the terminal's other side: it hangs up
    // tovrel answers within a few milliseconds; the bound only keeps a hang from taking long.
    const std::optional<int> status = wait_for_end(tovrel, 5'000);
    ASSERT_TRUE(status) << command << ": tovrel still ran after 5 s";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP)
        << command << ": status " << *status;
    // Written before the child ended, and so before tovrel did: here by now or never.
    EXPECT_EQ(read_available(marks.read), "HUP\n") << command << ": the child never got the HUP";
    EXPECT_EQ(read_available(out.read), "") << command;
    EXPECT_EQ(read_available(err.read), "") << command;
  }
}

}  // namespace
}  // namespace tovrel::exec::testing
