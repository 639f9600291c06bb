/*
 * Runs one program as a child process with chosen arguments, environment, limits and standard
 * streams, and returns its output and wait status. run_binary() first opens what the request asks
 * for as descriptors, then gathers all that the child needs in a ChildPlan, forks, and lets
 * exec_child() put the plan into effect up to execve. The parent then drops its copies of the
 * child's ends, feeds and drains the pipes, waits, and reads back output captured in files. The
 * scratch directory and the changed SIGPIPE disposition last for the whole run and are undone when
 * it returns.
 */
#include "e2e/harness/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace gridexposure::e2e {
namespace {

namespace fs = std::filesystem;

// The reason is errno as it stands at the call, so a failing system call is reported before other
// work can change it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("run_binary: " + what + ": " + std::strerror(errno));
}

// A descriptor the harness owns, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  // The source is left at -1, so exactly one object closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    // Forgetting the number after the close keeps a later reset() or the destructor from closing
    // an unrelated descriptor that has been given the same number.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Moved to 3 or above and made close-on-exec: it can neither take a standard descriptor's place
// nor reach the program unasked.
Descriptor kept_apart(int fd, const std::string& what) {
  if (fd < 0) fail(what);
  // With descriptor 0 closed in the tests, open() may return 0; the copy is then 3 or higher, and
  // exec_child() can fill 0, 1 and 2 in turn without overwriting a source it still needs.
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  if (moved < 0) fail(what);
  return Descriptor(moved);
}

std::pair<Descriptor, Descriptor> make_pipe() {
  int ends[2];
  if (pipe(ends) != 0) fail("pipe");
  return {kept_apart(ends[0], "pipe"), kept_apart(ends[1], "pipe")};
}

int wait_for(pid_t pid) {
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  return wait_status;
}

// The parent opens these paths before the child changes directory, so a relative one has to be
// joined to the working directory here.
fs::path in_work_dir(const fs::path& path, const fs::path& work_dir) {
  return path.is_relative() && !work_dir.empty() ? work_dir / path : path;
}

// execve does no PATH search, so it is done here. A word found in no directory comes back
// unchanged.
std::string find_on_path(const std::string& word) {
  const char* path_variable = std::getenv("PATH");
  std::istringstream path(path_variable != nullptr ? path_variable : "");
  for (std::string directory; std::getline(path, directory, ':');) {
    const fs::path candidate = fs::path(directory) / word;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return word;
}

// Splits at white space only, with no quoting: "tool -q" gives the full path of tool, then "-q".
// An unset or blank variable gives no words, and the program itself is then the command.
std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  const char* wrapper = std::getenv("GRIDEXPOSURE_E2E_WRAPPER");
  if (wrapper == nullptr) return words;
  std::istringstream text(wrapper);
  for (std::string word; text >> word;) words.push_back(word);
  if (!words.empty() && words[0].find('/') == std::string::npos) {
    words[0] = find_on_path(words[0]);
  }
  return words;
}

// A copy of the program that user 65534 can reach, in the harness's directory.
fs::path reachable_copy(const fs::path& program, const ScratchDirectory& directory) {
  const fs::perms readable_and_executable = fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec;
  // mkdtemp creates the directory for its owner alone; without this another user could not reach
  // the copy inside it.
  fs::permissions(directory.path(), readable_and_executable);
  const fs::path copy = directory.path() / program.filename();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, readable_and_executable);
  return copy;
}

std::vector<std::string> environment_of(const RunRequest& request) {
  std::vector<std::string> entries;
  // Inherited entries that the request sets are left out before its own are added: PATH=/a
  // inherited and PATH=/b requested leaves just PATH=/b.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool is_overridden = std::any_of(request.env.begin(), request.env.end(),
                                           [&](const auto& set) { return set.first == name; });
    if (!is_overridden) entries.emplace_back(text);
  }
  for (const auto& [name, value] : request.env) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers refer to the strings in `words`, which must outlive them and stay unchanged. The
// null at the end is how execve finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// SIGPIPE ignored in the tests while a run goes on (a program that closes its standard input
// early must not end the test that writes to it); the program gets the tests' own disposition.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

  const struct sigaction& saved() const { return saved_; }

 private:
  struct sigaction saved_ {};
};

// Everything the child needs, made before the fork: after it only async-signal-safe calls.
struct ChildPlan {
  ChildPlan(std::vector<std::string> command, const RunRequest& request,
            const PipeSignalIgnored& signals)
      : words(std::move(command)),
        environment(environment_of(request)),
        argv(pointers_to(words)),
        envp(pointers_to(environment)),
        work_dir(request.work_dir.string()),
        pipe_signal(&signals.saved()) {}
  // A copy would have argv and envp pointing into the strings of the other plan.
  ChildPlan(const ChildPlan&) = delete;
  ChildPlan& operator=(const ChildPlan&) = delete;

  // The order of the members matters: words and environment are initialised before argv and envp,
  // which point into them.
  std::vector<std::string> words;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string work_dir;
  // Points into the PipeSignalIgnored of the run, which has to outlive the plan.
  const struct sigaction* pipe_signal;
  std::array<int, 3> standard_fds = {-1, -1, -1};  // -1: closed
  std::optional<rlim_t> address_space_bytes;
  std::optional<cpu_set_t> cores;
  bool is_unprivileged = false;
  unsigned time_limit_s = 0;
};

// The first core of those this process may run on, as a set of one.
// The first `count` cores the tests may run on (all of them when there are fewer).
cpu_set_t first_allowed_cores(unsigned count) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) fail("sched_getaffinity");
  cpu_set_t first;
  CPU_ZERO(&first);
  unsigned taken = 0;
  // With cores 2, 3 and 5 allowed and a count of 2, the set is {2, 3}.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &first);
      ++taken;
    }
  }
  if (taken == 0) fail("sched_getaffinity");
  return first;
}

// Runs in the forked child and does not return. A failed preparation ends with 126, a failed
// execve with 127. _exit skips the exit handlers and stream buffers copied from the tests, which
// would otherwise run or be written twice.
[[noreturn]] void exec_child(const ChildPlan& plan) {
  // An ignored signal stays ignored across execve, so the disposition saved before the run is put
  // back first.
  sigaction(SIGPIPE, plan.pipe_signal, nullptr);
  if (!plan.work_dir.empty() && chdir(plan.work_dir.c_str()) != 0) _exit(126);
  for (int target = 0; target < 3; ++target) {
    // dup2 also clears close-on-exec on the copy, so the standard descriptors survive execve while
    // their sources do not.
    const int source = plan.standard_fds[static_cast<std::size_t>(target)];
    if (source < 0) {
      close(target);
    } else if (dup2(source, target) < 0) {
      _exit(126);
    }
  }
  // Descriptors the tests inherited (from CTest, say) do not reach the program either.
  if (close_range(3, ~0U, 0) != 0) _exit(126);
  if (plan.address_space_bytes) {
    const struct rlimit limit = {*plan.address_space_bytes, *plan.address_space_bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (plan.cores && sched_setaffinity(0, sizeof *plan.cores, &*plan.cores) != 0) _exit(126);
  if (plan.is_unprivileged) {
    constexpr id_t nobody = 65534;
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(126);
  }
  // A pending alarm is not inherited through fork but does survive execve, so it is set here and
  // runs on in the program, which SIGALRM ends by default.
  if (plan.time_limit_s > 0) alarm(plan.time_limit_s);
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  _exit(127);
}

pid_t start(const ChildPlan& plan) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) exec_child(plan);
  return pid;
}

// The descriptors of one run: what the child gets, and the parent's ends of its pipes.
struct Plumbing {
  // An end left unopened reports -1, which exec_child() takes as a descriptor to close.
  std::array<Descriptor, 3> child_ends;
  Descriptor stdin_writer;
  // A view into the request's text, which has to stay alive until pump() is done.
  std::string_view stdin_text;
  Descriptor stdout_reader;
  Descriptor stderr_reader;
  fs::path stdout_file;  // captured through a file
  fs::path stderr_file;
  pid_t generator = -1;
};

Descriptor opened(const fs::path& path, int flags) {
  return kept_apart(open(path.c_str(), flags, 0666), "open " + path.string());
}

// `sh script` in the working directory, writing into a pipe; the read end is returned.
Descriptor start_generator(const RunRequest& request, const PipeSignalIgnored& signals,
                           pid_t& generator) {
  auto [reader, writer] = make_pipe();
  Descriptor null_input = opened("/dev/null", O_RDONLY);
  // The script path is made absolute because the child changes to the working directory before sh
  // opens it.
  ChildPlan plan({"/bin/sh", fs::absolute(request.stdin_from.path).string()}, request, signals);
  // Descriptor 2 is the tests' own standard error, so messages of the script show up there and not
  // in the result.
  plan.standard_fds = {null_input.get(), writer.get(), 2};
  generator = start(plan);
  // The parent's write end closes on return; if it stayed open, the program would never see the
  // end of its input.
  return std::move(reader);
}

void plumb_input(const RunRequest& request, const ScratchDirectory& directory,
                 const PipeSignalIgnored& signals, Plumbing& plumbing) {
  const Input& input = request.stdin_from;
  Descriptor& end = plumbing.child_ends[0];
  switch (input.kind) {
    case Input::Kind::empty:
      end = opened("/dev/null", O_RDONLY);
      break;
    case Input::Kind::path:
      end = opened(in_work_dir(input.path, request.work_dir), O_RDONLY);
      break;
    case Input::Kind::bytes: {
      const fs::path file = directory.path() / "stdin";
      // The temporary stream is flushed and closed at the end of this statement, so the file is
      // complete when it is opened for reading.
      std::ofstream(file, std::ios::binary) << input.text;
      end = opened(file, O_RDONLY);
      break;
    }
    case Input::Kind::piped_bytes: {
      auto [reader, writer] = make_pipe();
      // A blocking write could stall on a full pipe while the program itself waits for its output
      // to be drained, and neither would go on. The flag applies to the write end only; the
      // program's reads still block.
      if (fcntl(writer.get(), F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
      end = std::move(reader);
      plumbing.stdin_writer = std::move(writer);
      plumbing.stdin_text = input.text;
      break;
    }
    case Input::Kind::script:
      end = start_generator(request, signals, plumbing.generator);
      break;
    case Input::Kind::closed:
      break;
  }
}

// A captured file sets `captured_path`, a captured pipe sets `reader`; the other kinds set
// neither, and the result then holds no bytes for that stream.
void plumb_output(const RunRequest& request, const Output& output, const fs::path& capture_file,
                  Descriptor& child_end, Descriptor& reader, fs::path& captured_path) {
  constexpr int output_flags = O_WRONLY | O_CREAT | O_TRUNC;
  switch (output.kind) {
    case Output::Kind::captured_file:
      child_end = opened(capture_file, output_flags);
      captured_path = capture_file;
      break;
    case Output::Kind::captured_pipe: {
      auto [read_end, write_end] = make_pipe();
      child_end = std::move(write_end);
      reader = std::move(read_end);
      break;
    }
    case Output::Kind::path:
      child_end = opened(in_work_dir(output.path, request.work_dir), output_flags);
      break;
    case Output::Kind::closed:
      break;
  }
}

// Feeds a piped standard input and drains captured pipes until every one of them is closed.
void pump(Plumbing& plumbing, RunResult& result) {
  std::string_view text = plumbing.stdin_text;
  if (text.empty()) plumbing.stdin_writer.reset();
  for (;;) {
    std::vector<pollfd> waiting;
    if (plumbing.stdin_writer.is_open())
      waiting.push_back({plumbing.stdin_writer.get(), POLLOUT, 0});
    if (plumbing.stdout_reader.is_open())
      waiting.push_back({plumbing.stdout_reader.get(), POLLIN, 0});
    if (plumbing.stderr_reader.is_open())
      waiting.push_back({plumbing.stderr_reader.get(), POLLIN, 0});
    if (waiting.empty()) return;
    if (poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    for (const pollfd& ready : waiting) {
      // A hang-up or an error is reported without being asked for and counts as ready; the read or
      // write below then finds out which it is.
      if (ready.revents == 0) continue;
      if (ready.fd == plumbing.stdin_writer.get()) {
        // Of 100000 bytes at most 65536 are offered at first; if all are taken, 34464 remain for
        // later rounds. A short write drops only what was accepted.
        const ssize_t count =
            write(ready.fd, text.data(), std::min<std::size_t>(text.size(), 1 << 16));
        if (count > 0) text.remove_prefix(static_cast<std::size_t>(count));
        // EPIPE: the program has closed its standard input; what is left is never read.
        if (text.empty() || (count < 0 && errno != EAGAIN && errno != EINTR)) {
          plumbing.stdin_writer.reset();
        }
        continue;
      }
      const bool is_stdout = ready.fd == plumbing.stdout_reader.get();
      std::string& sink = is_stdout ? result.stdout_bytes : result.stderr_bytes;
      char bytes[1 << 16];
      // A read of 0 means that the last write end is closed, so a process the program leaves
      // behind with the descriptor open keeps the loop going.
      const ssize_t count = read(ready.fd, bytes, sizeof bytes);
      if (count > 0) {
        sink.append(bytes, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        (is_stdout ? plumbing.stdout_reader : plumbing.stderr_reader).reset();
      }
    }
  }
}

fs::path program_path(const RunRequest& request, const ScratchDirectory& directory) {
  fs::path program = request.program.find('/') == std::string::npos ? built_program(request.program)
                                                                    : fs::path(request.program);
  // Only root can switch to another user; in other cases the program runs from where it is, as the
  // current user.
  if (request.is_unprivileged && geteuid() == 0) program = reachable_copy(program, directory);
  return program;
}

}  // namespace

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::string pattern = (fs::temp_directory_path() / prefix).string() + "_XXXXXX";
  // mkdtemp replaces the X characters in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  if (std::getenv("GRIDEXPOSURE_E2E_KEEP") != nullptr) return;
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path built_program(std::string_view name) {
  const char* build = std::getenv("GRIDEXPOSURE_BUILD");
  // The environment variable wins over the directory compiled in; an empty value counts as unset.
  const fs::path directory = build != nullptr && *build != '\0' ? build : GRIDEXPOSURE_BUILD_DIR;
  return directory / name;
}

const fs::path& source_root() {
  static const fs::path root = GRIDEXPOSURE_SOURCE_DIR;
  return root;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool is_run_under_wrapper() {
  return std::getenv("GRIDEXPOSURE_E2E_WRAPPER") != nullptr;
}

int allowed_core_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return CPU_COUNT(&allowed);
}

bool RunResult::has_exited() const {
  return WIFEXITED(wait_status);
}

// -1 stands for a program that did not exit by itself, which no real exit status (0 to 255) can be
// mistaken for.
int RunResult::exit_status() const {
  return has_exited() ? WEXITSTATUS(wait_status) : -1;
}

std::string RunResult::describe() const {
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    std::string text = "killed by signal " + std::to_string(signal_number);
    if (signal_number == SIGALRM) text += " (no end within the time limit)";
    return text;
  }
  return "wait status " + std::to_string(wait_status);
}

RunResult run_binary(const RunRequest& request) {
  const ScratchDirectory directory("run_binary");
  // Declared before the plan, which points to the saved disposition, and before pump(), whose
  // writes rely on SIGPIPE being ignored.
  const PipeSignalIgnored signals;
  Plumbing plumbing;
  plumb_input(request, directory, signals, plumbing);
  plumb_output(request, request.stdout_to, directory.path() / "stdout", plumbing.child_ends[1],
               plumbing.stdout_reader, plumbing.stdout_file);
  plumb_output(request, request.stderr_to, directory.path() / "stderr", plumbing.child_ends[2],
               plumbing.stderr_reader, plumbing.stderr_file);

  std::vector<std::string> words =
      request.is_wrapped ? wrapper_words() : std::vector<std::string>{};
  words.push_back(program_path(request, directory).string());
  words.insert(words.end(), request.args.begin(), request.args.end());
  ChildPlan plan(std::move(words), request, signals);
  for (std::size_t i = 0; i < 3; ++i) plan.standard_fds[i] = plumbing.child_ends[i].get();
  plan.address_space_bytes = request.address_space_bytes;
  if (request.core_count > 0) plan.cores = first_allowed_cores(request.core_count);
  plan.is_unprivileged = request.is_unprivileged && geteuid() == 0;
  plan.time_limit_s = request.time_limit_s;
  const pid_t pid = start(plan);
  // While the parent holds a write end, the captured pipes never report their end and pump() would
  // not return.
  for (Descriptor& end : plumbing.child_ends) end.reset();

  RunResult result;
  // Draining comes before waiting: a program blocked on a full pipe cannot exit until someone
  // reads from it.
  pump(plumbing, result);
  result.wait_status = wait_for(pid);
  if (plumbing.generator > 0) wait_for(plumbing.generator);
  // Captured files are read only after the program has ended, when its output is complete.
  if (!plumbing.stdout_file.empty()) result.stdout_bytes = read_bytes(plumbing.stdout_file);
  if (!plumbing.stderr_file.empty()) result.stderr_bytes = read_bytes(plumbing.stderr_file);
  return result;
}

// Follows the shell's convention: a program killed by signal 9 gives 128 + 9 = 137.
int shell_status(const RunResult& result) {
  return result.has_exited() ? result.exit_status() : 128 + WTERMSIG(result.wait_status);
}

// Standard output comes first, then the files in the order given, so files[0] is at index 1.
std::vector<std::string> outputs_of(const RunResult& result, const fs::path& dir,
                                    const std::vector<std::string>& files) {
  std::vector<std::string> outputs = {result.stdout_bytes};
  for (const std::string& file : files) outputs.push_back(read_bytes(dir / file));
  return outputs;
}

}  // namespace gridexposure::e2e
