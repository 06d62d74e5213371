#include "base/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/path.h"
#include "base/sys.h"

namespace tovrel::base {

namespace {

// Whether an open failed for want of a descriptor: this process's (EMFILE) or the system's
// (ENFILE).
bool out_of_descriptors(int err) { return err == EMFILE || err == ENFILE; }

}  // namespace

Fd open_directory(const std::string& path) {
  const std::string name = path.empty() ? "." : path;
  Fd fd = open_file(name, O_RDONLY | O_DIRECTORY);
  if (!fd.valid() && errno == EACCES) fd = open_file(name, O_PATH | O_DIRECTORY);
  return fd;
}

int change_mode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return 0;
  if (errno != EBADF) return errno;
  // A bare reference takes no fchmod; its /proc entry resolves to the directory itself, not
  // to whatever its path names now.
  return ::chmod(descriptor_path(fd).c_str(), mode) == 0 ? 0 : errno;
}

Fd open_at(int dir, const std::string& name, int flags, mode_t mode) {
  return Fd(retry_on_eintr([&] { return ::openat(dir, name.c_str(), flags | kEveryOpen, mode); }));
}

Fd reopen(Fd held, const std::string& path, int flags) {
  Fd fd = open_file(descriptor_path(held.get()), flags);
  if (fd.valid() || (errno != ENOENT && !out_of_descriptors(errno))) return fd;
  // No /proc, or no descriptor to spare for its entry: the path once more, and what it leads
  // to now only if it is the file held.
  struct stat looked, opened;
  if (::fstat(held.get(), &looked) != 0) return Fd();
  fd = open_file(path, flags);
  if (!fd.valid() && out_of_descriptors(errno)) {
    // The reference holds the descriptor this open needs. Kept, it pins the file, whose inode
    // number no other file can then take; given up, a file put at the path in that moment
    // could take it. That narrow chance is preferred to an intact file reported missing.
    held.reset();
    fd = open_file(path, flags);
  }
  if (!fd.valid()) return fd;
  if (::fstat(fd.get(), &opened) != 0) return Fd();
  if (opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
    fd.reset();
    errno = ENOENT;
  }
  return fd;
}

}  // namespace tovrel::base
