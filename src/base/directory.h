#pragma once
// A directory, or a file looked at before it is opened, held by a descriptor, and the calls
// that work through it: names made in a held directory land in the directory opened, and a
// held file is opened as the very file looked at, whatever their paths come to name afterwards
// (a directory swapped for a symbolic link half-way redirects nothing, and neither does a file
// swapped for another).

#include <sys/types.h>

#include <string>

#include "base/fd.h"

namespace tovrel::base {

// Opens the directory at `path` ("" is the working directory), following symbolic links: for
// reading where this process may, else as a bare reference (O_PATH), which needs no permission
// on the directory itself. An invalid Fd with errno set on failure (ENOTDIR when it is no
// directory).
Fd open_directory(const std::string& path);

// fchmod(2) of the directory `fd` opened by open_directory, a bare reference included (set
// through its /proc/self/fd entry, which names the very directory): 0 or errno.
int change_mode(int fd, mode_t mode);

// openat(2) of `name` in the directory `dir`, kEveryOpen added and EINTR retried;
// an invalid Fd with errno set on failure.
Fd open_at(int dir, const std::string& name, int flags, mode_t mode = 0);

// Opens with `flags`, as open_file does, the very file that `held` refers to: a descriptor (a
// bare O_PATH reference will do) that was opened to `path`; it is closed by the time this
// returns. The open goes through the descriptor's /proc/self/fd entry, so that whatever `path`
// names by now plays no part. Where /proc is not mounted, `path` itself is opened again and
// kept only while it is still the same file (device and inode); another file found there is
// closed at once and fails with ENOENT, so `flags` should make its open harmless (O_NONBLOCK,
// lest a FIFO put there block it). The same is done where no descriptor is left for the open
// (EMFILE, ENFILE), with `held` closed first: one descriptor free before `held` was taken is
// enough. An invalid Fd with errno set on failure.
Fd reopen(Fd held, const std::string& path, int flags);

}  // namespace tovrel::base
