#include "base/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/io.h"
#include "base/sys.h"
#include "support/run.h"

namespace tovrel::base {
namespace {

using test::TempDir;

// What `fd` holds from its start, or the errno name of the open that made it.
std::string content_or_error(const Fd& fd) {
  if (!fd.valid()) return errno == ENOENT ? "ENOENT" : "errno " + std::to_string(errno);
  auto bytes = read_all(fd.get());
  return bytes ? std::string(bytes->view()) : "read: " + bytes.error();
}

// Puts a new file with `bytes` at `path`, the old one moved aside and still alive.
void replace(const std::string& path, const std::string& bytes) {
  ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
  test::write_file(path, bytes);
}

// A second reference to the file `held` refers to, for one more reopen.
Fd another(const Fd& held) { return Fd(::fcntl(held.get(), F_DUPFD_CLOEXEC, 0)); }

// reopen with not one descriptor free: the soft limit lowered to the lowest free descriptor
// for the call, and put back after it.
Fd reopen_with_none_to_spare(Fd held, const std::string& path, int flags) {
  rlimit limit;
  const int lowest_free = ::fcntl(held.get(), F_DUPFD_CLOEXEC, 0);
  if (lowest_free < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return Fd();
  ::close(lowest_free);
  const rlim_t was = limit.rlim_cur;
  limit.rlim_cur = static_cast<rlim_t>(lowest_free);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return Fd();
  Fd fd = reopen(std::move(held), path, flags);
  const int err = errno;
  limit.rlim_cur = was;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  errno = err;
  return fd;
}

// Runs `body` in a child process, whose mount namespace hides /proc under an empty tmpfs where
// `hide_proc` says so, and answers what it returned (or how the child failed); none where no
// such namespace can be made (that needs root).
std::optional<std::string> in_child(bool hide_proc, const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (hide_proc && (::unshare(CLONE_NEWNS) != 0 ||
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                      ::mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0)) {
      ::_exit(2);
    }
    const std::string out = body();
    ::_exit(write_all(fds[1], out) == 0 ? 0 : 3);
  }
  ::close(fds[1]);
  const Fd from_child(fds[0]);
  auto out = read_all(from_child.get());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return std::nullopt;
  if (status != 0 || !out) return "child ended with status " + std::to_string(status);
  return std::string(out->view());
}

// The file opened is the one held, whatever its path names by then.
TEST(Reopen, OpensTheFileHeldNotWhatItsPathNamesNow) {
  TempDir dir;
  const std::string path = dir / "item";
  test::write_file(path, "held");
  Fd held = open_file(path, O_PATH);
  ASSERT_TRUE(held.valid());
  replace(path, "other");
  EXPECT_EQ(content_or_error(reopen(std::move(held), path, O_RDONLY)), "held");
}

// Without /proc the path is opened again, and kept only while it leads to the file held:
// another file there, even a FIFO (opened without blocking), is refused.
TEST(Reopen, WithoutProcOnlyTheFileHeldIsKept) {
  TempDir dir;
  const std::string path = dir / "item";
  const auto answer = in_child(true, [&] {
    test::write_file(path, "held");
    Fd held = open_file(path, O_PATH);
    std::string out = content_or_error(reopen(another(held), path, O_RDONLY));
    ::rename(path.c_str(), (path + ".old").c_str());
    test::write_file(path, "other");
    out += "," + content_or_error(reopen(another(held), path, O_RDONLY));
    ::unlink(path.c_str());
    ::mkfifo(path.c_str(), 0600);
    out += "," + content_or_error(reopen(std::move(held), path, O_RDONLY | O_NONBLOCK));
    return out;
  });
  if (!answer) GTEST_SKIP() << "no mount namespace of our own here (it needs root)";
  EXPECT_EQ(*answer, "held,ENOENT,ENOENT");
}

// Where the reference leaves no descriptor free, it is given up for the path, with or without
// /proc: the file held is still opened, and another file at its path is refused as without
// /proc.
TEST(Reopen, NoDescriptorToSpareTakesThePathOfTheFileHeld) {
  for (const bool hide_proc : {false, true}) {
    SCOPED_TRACE(hide_proc ? "without /proc" : "with /proc");
    TempDir dir;
    const std::string path = dir / "item";
    const auto answer = in_child(hide_proc, [&] {
      test::write_file(path, "held");
      Fd held = open_file(path, O_PATH);
      std::string out = content_or_error(reopen_with_none_to_spare(another(held), path, O_RDONLY));
      ::rename(path.c_str(), (path + ".old").c_str());
      test::write_file(path, "other");
      out += "," + content_or_error(reopen_with_none_to_spare(std::move(held), path, O_RDONLY));
      return out;
    });
    if (!answer) GTEST_SKIP() << "no mount namespace of our own here (it needs root)";
    EXPECT_EQ(*answer, "held,ENOENT");
  }
}

}  // namespace
}  // namespace tovrel::base
