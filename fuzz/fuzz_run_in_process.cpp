// Fuzz target of a whole run inside this process: monthly files and a period table from the input
// (run_input.h), each input run twice by driver::run_gridexposure(), one run after another in the
// same process (run_place.h), with no process to start per input.
//
// Standard output is a memory file, a regular file, so the record stage writes in the
// background. The first run works ahead of itself on four cores, in chunks of
// three records (loading and records on worker threads, whatever the machine has); the second
// has one core, and does every file and record in turn. Crashes, as libFuzzer reports them (the
// input is saved):
//  - a sanitizer's report, a deadly signal, a run that does not end (libFuzzer's -timeout);
//  - an exit status outside 0..3, or one that does not go with standard error: status 0 exactly
//    when nothing was reported;
//  - the two runs differ in exit status, standard output, standard error up to its call frames
//    (which name the routines of each way), or any file they leave, byte for byte;
//  - a file the run left (value files, and monthly files a value file was named as), or
//    standard output, is neither empty nor ends with CR LF;
//  - a run leaves a descriptor open.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/run.h"
#include "fuzz_check.h"
#include "run_input.h"
#include "run_place.h"

namespace {

using fuzz_run::Outcome;
namespace runtime = gridexposure::runtime;

constexpr unsigned ahead_cores = 4;
constexpr std::size_t ahead_records_per_chunk = 3;

constexpr std::string_view backtrace_heading = "Error termination. Backtrace:\n";

std::string_view without_call_frames(std::string_view report) {
  const std::size_t heading = report.find(backtrace_heading);
  return heading == std::string_view::npos ? report
                                           : report.substr(0, heading + backtrace_heading.size());
}

void check_one(const fuzz_run::RunFiles& files, const Outcome& outcome, const char* way) {
  FUZZ_CHECK(outcome.status >= 0 && outcome.status <= 3, "%s: exit status %d", way, outcome.status);
  FUZZ_CHECK((outcome.status == 0) == outcome.standard_error.empty(),
             "%s: exit status %d with %zu bytes on standard error:\n%s", way, outcome.status,
             outcome.standard_error.size(), outcome.standard_error.c_str());
  FUZZ_CHECK(fuzz_run::ends_with_complete_line(outcome.standard_output),
             "%s: standard output (%zu bytes) does not end with a complete line", way,
             outcome.standard_output.size());
  for (const auto& [name, content] : outcome.files) {
    if (fuzz_run::is_monthly_file_as_written(files, name, content)) continue;
    FUZZ_CHECK(fuzz_run::ends_with_complete_line(content),
               "%s: file '%s' (%zu bytes) does not end with a complete line", way, name.c_str(),
               content.size());
  }
}

// The first file whose bytes differ between the two runs, or that only one of them left.
std::string first_differing_file(const Outcome& a, const Outcome& b) {
  for (const auto& [name, content] : a.files) {
    auto found = b.files.find(name);
    if (found == b.files.end() || found->second != content) return name;
  }
  for (const auto& [name, content] : b.files) {
    if (!a.files.contains(name)) return name;
  }
  return {};
}

void check_same(const Outcome& ahead, const Outcome& in_turn) {
  FUZZ_CHECK(ahead.status == in_turn.status, "exit status %d working ahead, %d in turn",
             ahead.status, in_turn.status);
  FUZZ_CHECK(ahead.standard_output == in_turn.standard_output,
             "standard output differs:\n---- working ahead\n%s\n---- in turn\n%s",
             ahead.standard_output.c_str(), in_turn.standard_output.c_str());
  const std::string_view ahead_report = without_call_frames(ahead.standard_error);
  const std::string_view in_turn_report = without_call_frames(in_turn.standard_error);
  FUZZ_CHECK(ahead_report == in_turn_report,
             "standard error differs:\n---- working ahead\n%.*s\n---- in turn\n%.*s",
             static_cast<int>(ahead_report.size()), ahead_report.data(),
             static_cast<int>(in_turn_report.size()), in_turn_report.data());
  const std::string name = first_differing_file(ahead, in_turn);
  FUZZ_CHECK(name.empty(), "file '%s' differs between working ahead and in turn", name.c_str());
}

}  // namespace

// A block the size of the store (3 MiB and more) comes fresh from the system in every run, as in
// a process that runs once: glibc would otherwise raise its mmap threshold after the first run's
// store is freed and give later runs heap memory that calloc must clear byte by byte. Smaller
// blocks, the writer's batches among them, come from the heap, which is kept between runs rather
// than handed back and asked for again at every run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz_run::RunFiles files =
      fuzz_run::split_input({reinterpret_cast<const char*>(data), size});
  fuzz_run::RunPlace& place = fuzz_run::run_place();
  const Outcome ahead = place.run(files, [](const runtime::StandardDescriptors& descriptors) {
    return gridexposure::driver::run_gridexposure(
        {descriptors, ahead_cores, ahead_records_per_chunk});
  });
  check_one(files, ahead, "working ahead");
  const Outcome in_turn = place.run(files, [](const runtime::StandardDescriptors& descriptors) {
    return gridexposure::driver::run_gridexposure({descriptors, 1});
  });
  check_one(files, in_turn, "in turn");
  check_same(ahead, in_turn);
  return 0;
}
