// gridcheck called in this process (check::run_gridcheck) as its program runs, for the tests that
// gain nothing from a fork: the same request as run_binary (e2e/harness/run_binary.h), the same
// result, less the program's start.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"
#include "e2e/harness/run_binary.h"

namespace gridexposure::check_test {

namespace fs = std::filesystem;

namespace in_process {

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error("gridcheck in process: " + what + ": " + std::strerror(errno));
}

inline int opened(int fd, const std::string& what) {
  if (fd < 0) fail(what);
  return fd;
}

// A regular file in memory holding `bytes`, read from its start.
inline int memory_file_of(const std::string& bytes) {
  const int fd = opened(memfd_create("gridcheck_stream", MFD_CLOEXEC), "memfd_create");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) fail("writing standard input");
    done += static_cast<std::size_t>(written);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) fail("lseek");
  return fd;
}

inline std::string bytes_of(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail("fstat");
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count =
        ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (count <= 0) fail("reading back a standard stream");
    done += static_cast<std::size_t>(count);
  }
  return bytes;
}

inline int input_of(const e2e::Input& input) {
  switch (input.kind) {
    case e2e::Input::Kind::empty:
      return opened(::open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
    case e2e::Input::Kind::bytes:
      return memory_file_of(input.text);
    case e2e::Input::Kind::path:
      return opened(::open(input.path.c_str(), O_RDONLY | O_CLOEXEC), input.path.string());
    default:
      throw std::logic_error("a pipe, a script or a closed standard input needs a process");
  }
}

inline int output_of(const e2e::Output& output) {
  switch (output.kind) {
    case e2e::Output::Kind::captured_file:
      return opened(memfd_create("gridcheck_stream", MFD_CLOEXEC), "memfd_create");
    case e2e::Output::Kind::path:
      return opened(::open(output.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                    output.path.string());
    default:
      throw std::logic_error("a pipe or a closed standard stream needs a process");
  }
}

// A large block freed by one check would raise the C library's threshold for blocks of their own,
// and the next check's store would be cleared by memset instead of taken as fresh zero pages, as
// a process of its own takes it. A threshold set once stays where it is.
inline void keep_large_blocks_fresh() {
  static const bool is_set = ::mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
  static_cast<void>(is_set);
}

// The lowest descriptor not open: a check that leaves one open raises it.
inline int lowest_free_descriptor() {
  const int fd = opened(::open("/dev/null", O_RDONLY | O_CLOEXEC), "/dev/null");
  ::close(fd);
  return fd;
}

// Makes `dir` the working directory for as long as it lives.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : before_(fs::current_path()) {
    if (!dir.empty()) fs::current_path(dir);
  }
  ~InDirectory() { fs::current_path(before_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path before_;
};

}  // namespace in_process

// gridcheck called in this process, as its program runs: `request`'s arguments in its working
// directory, standard input from /dev/null, bytes in a regular file or a path, standard output
// and error to captured regular files or paths, on `core_count` cores (0: all). Where a fork
// adds nothing, this is the program less its start. A request for what only a process of its own
// gives (an environment, a limit, another user, a pipe, a closed descriptor) is refused. Every
// descriptor gridcheck opens must be closed when it returns.
inline e2e::RunResult run_gridcheck_here(const e2e::RunRequest& request) {
  if (!request.env.empty() || request.address_space_bytes || request.is_unprivileged) {
    throw std::logic_error("an environment, a limit or another user needs a process");
  }
  in_process::keep_large_blocks_fresh();
  const in_process::InDirectory in_dir(request.work_dir);
  const int free_before = in_process::lowest_free_descriptor();
  runtime::RunSettings settings;
  settings.cores = request.core_count;
  settings.descriptors = {in_process::input_of(request.stdin_from),
                          in_process::output_of(request.stdout_to),
                          in_process::output_of(request.stderr_to)};
  std::vector<std::string_view> args(request.args.begin(), request.args.end());
  const int status = check::run_gridcheck(args, settings);
  e2e::RunResult result{W_EXITCODE(status, 0), {}, {}};
  const runtime::StandardDescriptors& fds = settings.descriptors;
  if (request.stdout_to.kind == e2e::Output::Kind::captured_file) {
    result.stdout_bytes = in_process::bytes_of(fds.output);
  }
  if (request.stderr_to.kind == e2e::Output::Kind::captured_file) {
    result.stderr_bytes = in_process::bytes_of(fds.error);
  }
  for (const int fd : {fds.input, fds.output, fds.error}) ::close(fd);
  EXPECT_EQ(in_process::lowest_free_descriptor(), free_before)
      << "gridcheck left a descriptor open";
  return result;
}

}  // namespace gridexposure::check_test
