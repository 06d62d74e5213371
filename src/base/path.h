#pragma once
// Paths built from a directory and names, the one place that decides where a '/' goes; and the
// path that names the file behind a descriptor.

#include <string>
#include <string_view>

namespace tovrel::base {

// Appends `name` to `path` with one '/' between, none when `path` is empty or already ends in
// '/'. Nothing is normalised: "a//" + "b" is "a//b", "/" + "b" is "/b".
inline void append_path(std::string& path, std::string_view name) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
}

// `name` in `dir`, joined as append_path does: the name alone when `dir` is empty.
inline std::string join_path(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
  append_path(out, name);
  return out;
}

// The /proc/self/fd entry of descriptor `fd`. Opened or linked, it reaches the very file the
// descriptor holds (an unnamed one too, or one whose path now leads elsewhere), not whatever
// its old path names; it exists only where /proc is mounted.
inline std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace tovrel::base
