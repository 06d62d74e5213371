#pragma once
// Runs the built tovrel binary (or any program) as a subprocess and captures what it did.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovrel::test {

struct RunResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, if any
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

struct RunOptions {
  std::optional<std::string> stdin_data;  // none: stdin is /dev/null
  std::optional<std::string> argv0;       // none: the program path
  std::string program = TOVREL_BIN;
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env_set;  // added to (or replacing in) the environment
  std::vector<std::string> env_unset;
  bool close_stdout = false;               // start with descriptor 1 closed
  bool stdout_reader_gone = false;         // stdout is a pipe whose reader has closed
  std::optional<std::string> stderr_path;  // stderr is this file, opened for writing
  bool stderr_reader_gone = false;         // stderr is a pipe whose reader has closed
  double timeout_seconds = 60;             // killed with SIGKILL after this
  std::vector<std::string> refuse;         // system calls refused in the child (refuse.h)
  std::optional<unsigned> uid;             // run as this user and group (needs root)
  // The PID namespace the program's children go to: that of this process (setns, as
  // `nsenter -t PID -p --no-fork` does; needs root). The program itself stays in ours.
  std::optional<pid_t> pid_namespace_of;
  // The signal dispositions handed over, as a caller sets them before its exec: these signals
  // ignored and every other at its default (the test's own, which its runner may have set,
  // do not leak through). None: as the test's own.
  std::optional<std::vector<int>> ignored_signals;
  // RLIMIT_FSIZE in bytes (ulimit -f), set in the child before its exec.
  std::optional<unsigned long> file_size_limit;
  // RLIMIT_NOFILE (ulimit -n), set in the child before its exec. Only descriptors 0-2 are
  // handed over then, so that the program finds the limit less three free.
  std::optional<unsigned long> open_files_limit;
};

// A user other than root to run a permission case as, when the tests run as root (where every
// permission is granted); none when they do not run as root.
std::optional<unsigned> other_user();

// Runs `program` with `args` (argv[1..]) and waits for it.
RunResult run(const std::vector<std::string>& args, const RunOptions& options = {});

// Shorthand: runs tovrel with `args` and `stdin_data`.
RunResult tovrel(const std::vector<std::string>& args, std::optional<std::string> stdin_data = {});

// A fresh empty directory under the system's temporary directory, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);

// The raw text of the string member `key` in a compact JSON line (escapes left as they are),
// or "" where there is none.
std::string string_member(const std::string& json_line, const std::string& key);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace tovrel::test
