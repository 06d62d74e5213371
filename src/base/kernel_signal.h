#pragma once
// The kernel's own view of signal actions on x86-64, for rt_sigaction and rt_sigprocmask made
// directly: between vfork and exec, where no wrapper of the C library may run, and for the C
// library's own signals (32 and 33), which its sigaction refuses to touch. Header only, so
// that a test's helper process can use it without linking anything.

#include <cstddef>
#include <cstdint>

namespace tovrel::base {

// Signals 1 to 64, as the kernel numbers them.
inline constexpr int kSignalCount = 64;
// The size of the kernel's signal set (8 bytes, not the C library's 128), which both calls
// take as their last argument.
inline constexpr std::size_t kKernelSigsetSize = 8;

inline constexpr std::uintptr_t kKernelDefault = 0;  // SIG_DFL
inline constexpr std::uintptr_t kKernelIgnore = 1;   // SIG_IGN

// The kernel's struct sigaction (not the C library's, whose mask comes before its flags).
struct KernelSigaction {
  std::uintptr_t handler = kKernelDefault;  // kKernelDefault, kKernelIgnore or an address
  unsigned long flags = 0;
  std::uintptr_t restorer = 0;
  std::uint64_t mask = 0;  // bit sig - 1 for each signal blocked while the handler runs
};

}  // namespace tovrel::base
