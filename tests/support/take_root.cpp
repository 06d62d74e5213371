// take_root: made set-user-ID root by a test, run by another user. It makes itself root
// through and through (real, effective and saved ids), so that the user who started it may no
// longer signal it; prints its pid on standard output and then waits for a signal from root.
// Where it cannot become root (not set-user-ID, a file system mounted nosuid, no_new_privs),
// it prints "no root: " and the reason, and exits with 2.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

int main() {
  if (setresuid(0, 0, 0) != 0) {
    std::printf("no root: %s\n", strerror(errno));
    return 2;
  }
  std::printf("%d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  for (;;) pause();
}
