// gridcheck: what a run of gridexposure would do with every record (src/check/check_run.h).
#include <string_view>
#include <vector>

#include "check/check_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return gridexposure::check::run_gridcheck(args);
}
