#include "base/directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/path.h"
#include "base/sys.h"

namespace tovrel::base {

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
  return Fd(retry_on_eintr(
      [&] { return ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode); }));
}

}  // namespace tovrel::base
