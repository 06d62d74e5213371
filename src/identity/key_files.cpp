#include "identity/key_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "base/directory.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/sys.h"
#include "crypto/sha256.h"
#include "identity/messages.h"

namespace tovrel::identity {

base::Result<KeyDirectory> KeyDirectory::open(const std::string& dir) {
  if (const int err = base::make_directories(dir)) {
    return base::Error{base::with_cause(text::kMkdir, base::os_error_text(err))};
  }
  base::Fd fd = base::open_directory(dir);
  // An empty name makes the files in the working directory, whose mode is not ours to set.
  // The mode is set through the descriptor, by path where that cannot be done (no descriptor,
  // or a bare reference without /proc to set it through); a failure is of no consequence.
  if (!dir.empty() && (!fd.valid() || base::change_mode(fd.get(), 0700) != 0)) {
    (void)base::retry_on_eintr([&] { return ::chmod(dir.c_str(), 0700); });
  }
  return KeyDirectory(dir, std::move(fd));
}

base::Fd KeyDirectory::create(std::string_view name, std::uint32_t mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL;
  if (fd_.valid()) {
    base::Fd fd = base::open_at(fd_.get(), std::string(name), kFlags, static_cast<mode_t>(mode));
    if (fd.valid() || (errno != EMFILE && errno != ENFILE)) return fd;
    // The directory's own descriptor may be the one the file lacks: give it up, so that this
    // call needs no more descriptors than the path alone does.
    fd_.reset();
  }
  return base::open_file(base::join_path(path_, name), kFlags, static_cast<mode_t>(mode));
}

base::Status KeyDirectory::write(std::string_view name, std::string_view content,
                                 std::uint32_t mode) {
  const auto step = [&](std::string_view what) {
    return std::string(what) + " " + base::join_path(path_, name);
  };
  const base::Fd fd = create(name, mode);
  if (!fd.valid()) {
    return base::Error{base::with_cause(step(text::kCreate), base::os_error_text(errno))};
  }
  if (const int err = base::write_all(fd.get(), content)) {
    return base::Error{base::with_cause(step(text::kWrite), base::write_failure_text(err))};
  }
  return base::ok_status();
}

std::string key_fingerprint(std::string_view bytes) {
  return crypto::sha256_hex(bytes).substr(0, 16);
}

}  // namespace tovrel::identity
