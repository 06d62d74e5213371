/*
 * Zeroes secret bytes with explicit_bzero, and sizes strings so their bytes live in one heap
 * buffer that can be wiped.
 */
#include "base/wipe.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace tovrel::base {

void wipe(void* data, std::size_t size) noexcept {
  if (size != 0) ::explicit_bzero(data, size);
}

void wipe(std::string& s) noexcept {
  wipe(s.data(), s.capacity());
  s.clear();
}

void reserve_on_heap(std::string& s, std::size_t n) {
  // An empty string's capacity is its inline storage, so reserving one byte more forces a heap
  // buffer.
  static const std::size_t kInline = std::string().capacity();
  s.reserve(std::max(n, kInline + 1));
}

void reserve_wiping(std::string& s, std::size_t n) {
  if (n <= s.capacity()) return;
  std::string bigger;
  bigger.reserve(std::max(n, 2 * s.capacity()));
  bigger.assign(s);
  wipe(s);
  s = std::move(bigger);
}

}  // namespace tovrel::base
