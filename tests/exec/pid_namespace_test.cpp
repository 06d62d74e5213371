// tovrel whose children go to a PID namespace it is not in (started by `nsenter -p --no-fork`,
// or by a program that joined a container's namespace with setns): the child cannot see its
// parent there, and runs all the same, still tied to tovrel's end.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "base/fd.h"
#include "helpers.h"
#include "support/run.h"

namespace tovrel::exec::testing {
namespace {

// A PID namespace made for one test, with its first process (its init), which waits until the
// namespace is destroyed. The init's end ends every process still in the namespace.
class PidNamespace {
 public:
  PidNamespace() {
    int hold[2], report[2];
    if (pipe2(hold, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    hold_ = base::Fd(hold[1]);
    const base::Fd hold_end(hold[0]);
    if (pipe2(report, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    const base::Fd report_end(report[0]);
    keeper_ = fork();
    if (keeper_ == 0) {
      // The keeper stays where it is; its children go to the new namespace, and the first of
      // them is its init there. It reports the init's pid (or why there is none), then waits.
      close(hold[1]);
      Report r;
      if (unshare(CLONE_NEWPID) != 0) {
        r.error = errno;
      } else if ((r.init = fork()) == 0) {
        char c;
        while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
      } else if (r.init < 0) {
        r.error = errno;
      }
      (void)!write(report[1], &r, sizeof r);
      if (r.init > 0) waitpid(r.init, nullptr, 0);
      _exit(0);
    }
    const int fork_error = errno;
    close(report[1]);
    if (keeper_ < 0) {
      error_ = fork_error;
      return;
    }
    Report r;
    ssize_t got;
    while ((got = read(report_end.get(), &r, sizeof r)) < 0 && errno == EINTR) {
    }
    error_ = got != sizeof r ? EIO : r.error;
    init_ = r.init;
  }

  ~PidNamespace() {
    hold_.reset();
    if (keeper_ > 0) waitpid(keeper_, nullptr, 0);
  }

  PidNamespace(const PidNamespace&) = delete;
  PidNamespace& operator=(const PidNamespace&) = delete;

  int error() const { return error_; }  // 0, or why no namespace could be made
  pid_t init() const { return init_; }  // as this process numbers it

 private:
  struct Report {
    int error = 0;
    pid_t init = -1;
  };
  base::Fd hold_;  // the init ends once this closes
  pid_t keeper_ = -1;
  pid_t init_ = -1;
  int error_ = 0;
};

TEST(ExecPidNamespace, TheChildRunsWhereItCannotSeeTovrel) {
  const PidNamespace ns;
  if (ns.error() != 0) {
    GTEST_SKIP() << "no PID namespace can be made here: " << strerror(ns.error());
  }
  test::RunOptions o;
  o.pid_namespace_of = ns.init();
  const test::RunResult r = test::run({"exec", "run", "--cmd", "echo", "--arg", "hi"}, o);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_duration(r.out), run_json(0, "", "hi\n", true));
}

// What a named pipe, opened for reading without waiting for a writer, gives until a writer has
// come and gone. Each wait is bounded by `ms`, only to keep a fault from hanging the test.
std::string read_until_end(int fd, int ms) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return got;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string pid_namespace_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", ec);
}

TEST(ExecPidNamespace, TheChildStillEndsWithTovrel) {
  const PidNamespace ns;
  if (ns.error() != 0) {
    GTEST_SKIP() << "no PID namespace can be made here: " << strerror(ns.error());
  }
  test::TempDir dir;
  const std::string fifo = dir / "pids";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const base::Fd reader(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid()) << strerror(errno);
  // The child reads its own pid and its parent's from our /proc, which numbers them as we do
  // (its $$ is its pid in the namespace).
  const std::string script =
      "read pid comm state parent rest < /proc/self/stat; echo \"$pid $parent\" > \"$0\"; "
      "exec sleep 60";
  test::RunOptions o;
  o.pid_namespace_of = ns.init();
  o.timeout_seconds = 10;  // where tovrel is never killed below
  test::RunResult r;
  std::jthread run([&] {
    r = test::run({"exec", "run", "--cmd", "sh", "--arg", "-c", "--arg", script, "--arg", fifo}, o);
    // A writer that comes and goes: the reader sees the end, whether or not the child wrote.
    close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  });
  std::istringstream pids(read_until_end(reader.get(), 5'000));
  pid_t child = 0, tovrel = 0;
  pids >> child >> tovrel;
  if (child <= 0) {
    run.join();
    FAIL() << "the child never ran; tovrel answered " << r.out << r.err;
  }
  EXPECT_EQ(pid_namespace_of(child), pid_namespace_of(ns.init()));
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(pidfd, 0) << strerror(errno);
  const base::Fd pidfd_owner(pidfd);
  ASSERT_TRUE(std::filesystem::equivalent("/proc/" + std::to_string(tovrel) + "/exe", TOVREL_BIN))
      << "the child's parent is not tovrel";

  ASSERT_EQ(kill(tovrel, SIGKILL), 0);
  run.join();
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "");
  // Readable once the child has ended; the bound only keeps a failure from hanging the test.
  pollfd p{pidfd, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5'000), 1) << "the child runs on";
  syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);  // where it ran on
  // Ours to reap where the test adopts orphans (spawn_kill_test.cpp); else not ours at all.
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace tovrel::exec::testing
