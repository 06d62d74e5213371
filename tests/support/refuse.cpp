/*
 * Turns textual refusal rules into a seccomp BPF program and installs it in the calling process.
 * The constructor reads each rule, "NAME:ERRNO" or "NAME/ARG/MASK/VALUE:ERRNO", through the two
 * name tables (or as numeric text) and emits a test on the call number that returns
 * SECCOMP_RET_ERRNO on a match. The program lets calls of any architecture other than x86-64
 * through and ends by allowing every call no rule matched. install sets no_new_privs before the
 * filter, as the kernel requires of a process without CAP_SYS_ADMIN.
 */
#include "support/refuse.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace tovrel::test {

namespace {

struct Named {
  std::string_view name;
  long value;
};

// The call names a rule may use, with their numbers from <sys/syscall.h>.
constexpr Named kCalls[] = {
    {"read", SYS_read},
    {"write", SYS_write},
    {"open", SYS_open},
    {"openat", SYS_openat},
    {"close", SYS_close},
    {"close_range", SYS_close_range},
    {"pipe2", SYS_pipe2},
    {"dup3", SYS_dup3},
    {"link", SYS_link},
    {"linkat", SYS_linkat},
    {"rename", SYS_rename},
    {"renameat", SYS_renameat},
    {"renameat2", SYS_renameat2},
    {"unlinkat", SYS_unlinkat},
    {"mkdirat", SYS_mkdirat},
    {"fchmod", SYS_fchmod},
    {"fchmodat", SYS_fchmodat},
    {"newfstatat", SYS_newfstatat},
    {"statx", SYS_statx},
    {"sendfile", SYS_sendfile},
    {"copy_file_range", SYS_copy_file_range},
    {"splice", SYS_splice},
    {"fcntl", SYS_fcntl},
    {"clone", SYS_clone},
    {"clone3", SYS_clone3},
    {"fork", SYS_fork},
    {"vfork", SYS_vfork},
    {"execve", SYS_execve},
    {"kill", SYS_kill},
    {"getppid", SYS_getppid},
    {"prctl", SYS_prctl},
    {"pidfd_open", SYS_pidfd_open},
    {"pidfd_send_signal", SYS_pidfd_send_signal},
    {"waitid", SYS_waitid},
    {"wait4", SYS_wait4},
    {"eventfd2", SYS_eventfd2},
    {"poll", SYS_poll},
    {"ppoll", SYS_ppoll},
    {"getrandom", SYS_getrandom},
    {"mmap", SYS_mmap},
    {"prlimit64", SYS_prlimit64},
    {"setsid", SYS_setsid},
    {"nanosleep", SYS_nanosleep},
    {"clock_nanosleep", SYS_clock_nanosleep},
    {"rt_sigaction", SYS_rt_sigaction},
    {"sigaltstack", SYS_sigaltstack},
};

constexpr Named kErrnos[] = {
    {"EPERM", EPERM},           {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EIO", EIO},
    {"EAGAIN", EAGAIN},         {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EXDEV", EXDEV},
    {"EINVAL", EINVAL},         {"EMFILE", EMFILE}, {"ENOSPC", ENOSPC}, {"ENOSYS", ENOSYS},
    {"EOPNOTSUPP", EOPNOTSUPP}, {"EISDIR", EISDIR}, {"EBADF", EBADF},   {"EFBIG", EFBIG},
};

// An exact name match wins; otherwise the text is read in base 0, so "13", "0xd" and "015" all
// give 13. The whole text must be consumed, so "13x" throws invalid_argument quoting the rule.
long lookup(std::string_view text, const Named* table, std::size_t size, const std::string& rule) {
  for (std::size_t i = 0; i < size; ++i) {
    if (table[i].name == text) return table[i].value;
  }
  try {
    std::size_t used = 0;
    const long value = std::stol(std::string(text), &used, 0);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("refusal rule: cannot read '" + std::string(text) + "' in " + rule);
}

// Reads in base 0 and accepts only values up to 0xffffffff; "-1" wraps to the largest unsigned
// long long inside stoull and so is refused too.
std::uint32_t number(std::string_view text, const std::string& rule) {
  try {
    std::size_t used = 0;
    const unsigned long long value = std::stoull(std::string(text), &used, 0);
    if (used == text.size() && value <= 0xffffffffULL) return static_cast<std::uint32_t>(value);
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("refusal rule: not a 32-bit number '" + std::string(text) + "' in " +
                              rule);
}

// Jump offsets count instructions to skip after the jump itself; a statement carries zero for
// both.
sock_filter statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
  return {code, jt, jf, k};
}

constexpr std::uint32_t kNrOffset = offsetof(seccomp_data, nr);

}  // namespace

SyscallFilter::SyscallFilter(const std::vector<std::string>& rules) {
  rules_empty_ = rules.empty();
  // Other architectures' calls (none here) pass untouched.
  program_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  // On x86-64 the allow below is skipped; any other architecture falls into it.
  program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  program_.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  // From here the accumulator holds the call number for each rule's first test.
  program_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNrOffset));
  for (const std::string& rule : rules) {
    // The errno follows the last colon.
    const std::size_t colon = rule.rfind(':');
    if (colon == std::string::npos)
      throw std::invalid_argument("refusal rule: no ':ERRNO' in " + rule);
    const long err =
        lookup(std::string_view(rule).substr(colon + 1), kErrnos, std::size(kErrnos), rule);
    const std::string head = rule.substr(0, colon);
    std::vector<std::string> parts;
    // "openat/2/3/1" splits into four parts; a head without '/' gives one.
    for (std::size_t start = 0;;) {
      const std::size_t slash = head.find('/', start);
      parts.push_back(head.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (parts.size() != 1 && parts.size() != 4) {
      throw std::invalid_argument("refusal rule: want NAME or NAME/ARG/MASK/VALUE in " + rule);
    }
    const auto nr = static_cast<std::uint32_t>(lookup(parts[0], kCalls, std::size(kCalls), rule));
    // The kernel fails the call with this errno, kept to the low 16 bits SECCOMP_RET_DATA holds.
    const std::uint32_t refuse =
        SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(err) & SECCOMP_RET_DATA);
    if (parts.size() == 1) {
      // On a match fall into the refusal; otherwise skip it to the next rule.
      program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 1));
      program_.push_back(statement(BPF_RET | BPF_K, refuse));
      continue;
    }
    const std::uint32_t arg = number(parts[1], rule);
    if (arg > 5) throw std::invalid_argument("refusal rule: argument index over 5 in " + rule);
    const std::uint32_t mask = number(parts[2], rule);
    const std::uint32_t value = number(parts[3], rule);
    // Not this call: skip the five that test its argument (A still holds the number).
    program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 5));
    // Each argument takes 8 bytes, so argument 2 lies 16 bytes into args; on little-endian x86-64
    // this word is its low half.
    program_.push_back(
        statement(BPF_LD | BPF_W | BPF_ABS,
                  static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg)));
    program_.push_back(statement(BPF_ALU | BPF_AND | BPF_K, mask));
    // For example, mask 3 and value 1 on openat's flags match an open for writing only.
    program_.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    program_.push_back(statement(BPF_RET | BPF_K, refuse));
    // The AND overwrote the accumulator; a value that did not match lands here, and the next rule
    // needs the number back.
    program_.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kNrOffset));
  }
  program_.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

bool SyscallFilter::install() const {
  // Without rules nothing is installed, and no_new_privs stays unset too.
  if (rules_empty_) return true;
  sock_fprog prog{static_cast<unsigned short>(program_.size()),
                  const_cast<sock_filter*>(program_.data())};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

}  // namespace tovrel::test
