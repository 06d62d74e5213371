#pragma once
// The key directory on disk: exclusive creation of key files in it, fingerprints.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/fd.h"
#include "base/result.h"

namespace tovrel::identity {

inline constexpr std::string_view kPrivateKeyFile = "private_key.pem";
inline constexpr std::string_view kPublicKeyFile = "public_key.pem";
inline constexpr std::string_view kBoxKeyFile = "box_key.pem";
inline constexpr std::string_view kBoxPubFile = "box_pub.pem";

// The key directory, resolved once where a descriptor of it can be had: every file is then made
// in the directory opened, even when its path names another one afterwards. Where none can be
// had (the directory cannot be opened, or the descriptor table has no room for it beside a
// file), the files are made by path, as the path names the directory at each step.
class KeyDirectory {
 public:
  // Creates `dir` and any missing parents (mode 0777 before the umask; an existing directory,
  // also through a symbolic link, and an empty `dir`, the working directory, are fine), opens
  // it and sets its mode to 0700 (through the descriptor, by path where that fails; a failure
  // there is of no consequence). Error: "mkdir: {}".
  static base::Result<KeyDirectory> open(const std::string& dir);

  // A new file `name` holding exactly `content`: O_EXCL creation with `mode` (the umask
  // applies, nothing is changed afterwards). Errors name the file as `dir` joined with `name`:
  // "create {path}: {}", "write {path}: {}". A file whose writing failed is left as it is.
  base::Status write(std::string_view name, std::string_view content, std::uint32_t mode);

 private:
  KeyDirectory(std::string path, base::Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  // The file `name` made exclusively, through fd_ while it is held, by path otherwise; an
  // invalid Fd with errno set on failure. A descriptor table too full for the file lets fd_ go
  // and tries again by path.
  base::Fd create(std::string_view name, std::uint32_t mode);

  std::string path_;
  base::Fd fd_;  // the directory, or none: then every file is made by path
};

// The first 16 lowercase hex characters of the SHA-256 of `bytes`.
std::string key_fingerprint(std::string_view bytes);

}  // namespace tovrel::identity
