// gridcheck: what a run of gridexposure would do with every record (src/check/check_run.h).
#include <new>
#include <string_view>
#include <vector>

#include "check/check_run.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    return gridexposure::check::run_gridcheck(args);
  } catch (const std::bad_alloc&) {
    gridexposure::check::report_out_of_memory(2);
    return gridexposure::check::exit_cannot_check;
  }
}
