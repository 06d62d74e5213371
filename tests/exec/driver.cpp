/*
 * Starts the built tovrel binary as a child process for tests and collects what it does.
 * start_exec_cli forks it with standard output on a pipe and standard input and error on
 * /dev/null; the caller reads the returned descriptor, then wait_exec_cli closes it and reaps the
 * child. run_with_nonblocking_pipes gives the child non-blocking standard input and output pipes
 * shrunk to one page. It then polls, feeding input and draining output 512 bytes a turn until both
 * output pipes reach end of file, and reaps the child. BinaryArgv keeps the argument strings alive
 * alongside the pointer array execv reads.
 */
#include "driver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tovrel::exec::testing {

BinaryArgv::BinaryArgv(const std::vector<std::string>& args) : strings{TOVREL_BIN} {
  strings.insert(strings.end(), args.begin(), args.end());
  // Pointers are taken only once every string is in place, as growing the vector could move the
  // strings; the trailing null ends the list for execv.
  for (auto& a : strings) pointers.push_back(a.data());
  pointers.push_back(nullptr);
}

void take_signals_as_a_shell_gives_them() {
  // The child started afterwards inherits the default action for these signals and an empty mask.
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

AsyncRun start_exec_cli(const std::vector<std::string>& args) {
  int out[2];
  if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
  BinaryArgv argv(args);
  const pid_t pid = fork();
  if (pid == 0) {
    // O_CLOEXEC closes this descriptor at execv; the dup2 copies lack the flag and stay open.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(null, 2);
    execv(TOVREL_BIN, argv.pointers.data());
    // 127 reports an execv failure.
    _exit(127);
  }
  // Dropping the parent's write end lets reads see end of file once the child exits.
  close(out[1]);
  return AsyncRun{pid, out[0]};
}

int wait_exec_cli(const AsyncRun& run) {
  close(run.stdout_fd);
  int status = 0;
  while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

constexpr int kPipePage = 4096;
// How much of the command's output is taken, and how much input is given, per turn.
constexpr std::size_t kSlowStep = 512;

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // F_SETPIPE_SZ sizes the whole pipe, so a child writing more than a page at once meets a full
  // pipe.
  fcntl(fds[0], F_SETPIPE_SZ, kPipePage);
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

test::RunResult run_with_nonblocking_pipes(const std::vector<std::string>& args,
                                           const std::optional<std::string>& stdin_data) {
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  set_nonblocking(in[0]);
  set_nonblocking(out[1]);
  BinaryArgv argv(args);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(stdin_data ? in[0] : open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(TOVREL_BIN, argv.pointers.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // poll ignores a negative descriptor, so a closed input is skipped.
  if (!stdin_data) {
    close(in[1]);
    in[1] = -1;
  }
  test::RunResult result;
  std::string_view to_send = stdin_data ? std::string_view(*stdin_data) : std::string_view();
  char buf[kSlowStep];
  while (out[0] >= 0 || err[0] >= 0) {
    pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (poll(p, 3, -1) < 0 && errno != EINTR) throw std::runtime_error("poll");
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        close(p[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
    if (p[2].revents) {
      const ssize_t n = write(in[1], to_send.data(), std::min(to_send.size(), kSlowStep));
      if (n > 0) to_send.remove_prefix(static_cast<std::size_t>(n));
      // A failed write, or all input sent, closes the pipe so the child reads end of file.
      if (n < 0 || to_send.empty()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace tovrel::exec::testing
