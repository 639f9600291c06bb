// Fuzz target of gridcheck on the whole-run inputs (run_input.h): check::run_gridcheck() with the
// options --averages and --runnable, then the run itself on the same files, both working ahead on four cores,
// one after the other in this process (run_place.h). Crashes, as libFuzzer reports them (the
// input is saved):
//  - a sanitizer's report, a deadly signal, a check that does not end (libFuzzer's -timeout);
//  - an exit status other than 0 (the run would end normally) or 1 (it would stop or fail):
//    every input is readable and every file writable here, so gridcheck must always be able
//    to do its work;
//  - gridcheck's verdict differs from the run's: 0 exactly when the run ends with status 0;
//  - the audit on standard output is empty or does not end with a line end, or the summary on
//    standard error is empty;
//  - gridcheck leaves a descriptor open.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"
#include "driver/run.h"
#include "fuzz_check.h"
#include "run_input.h"
#include "run_place.h"

namespace {

using fuzz_run::Outcome;
namespace runtime = gridexposure::runtime;

// gridcheck and the run work ahead of themselves as on four cores (the run in chunks of three
// records, as fuzz_run_in_process's first run does), so that their threads run under
// AddressSanitizer here.
constexpr unsigned ahead_cores = 4;
constexpr std::size_t ahead_records_per_chunk = 3;

// The averages and runnable tables go beside the working directory, where no value file can be.
// --long is left out: it first turns every element of the store into text, a hundred times the
// work of the rest of a check of these small inputs.
const std::vector<std::string_view>& check_options(const fuzz_run::RunPlace& place) {
  static const std::string averages_path = (place.aside() / "averages.csv").string();
  static const std::string runnable_path = (place.aside() / "runnable.csv").string();
  static const std::vector<std::string_view> options = {"--averages", averages_path,
                                                        "--runnable", runnable_path};
  return options;
}

void check_verdict(const Outcome& check, const Outcome& run) {
  FUZZ_CHECK(check.status == 0 || check.status == 1, "gridcheck ended with status %d:\n%s",
             check.status, check.standard_error.c_str());
  FUZZ_CHECK((check.status == 0) == (run.status == 0),
             "gridcheck says %d, the run ends with %d\n---- gridcheck's summary\n%s\n---- the "
             "run's standard error\n%s",
             check.status, run.status, check.standard_error.c_str(), run.standard_error.c_str());
  FUZZ_CHECK(check.standard_output.ends_with("\n"),
             "the audit (%zu bytes) is empty or does not end with a line end",
             check.standard_output.size());
  FUZZ_CHECK(!check.standard_error.empty(), "gridcheck wrote no summary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz_run::RunFiles files =
      fuzz_run::split_input({reinterpret_cast<const char*>(data), size});
  fuzz_run::RunPlace& place = fuzz_run::run_place();
  const Outcome check = place.run(files, [&](const runtime::StandardDescriptors& descriptors) {
    return gridexposure::check::run_gridcheck(check_options(place), {descriptors, ahead_cores});
  });
  const Outcome run = place.run(files, [](const runtime::StandardDescriptors& descriptors) {
    return gridexposure::driver::run_gridexposure(
        {descriptors, ahead_cores, ahead_records_per_chunk});
  });
  check_verdict(check, run);
  return 0;
}
