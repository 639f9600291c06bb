// gridproj's entry point: the process's arguments and standard streams handed to run_gridproj().
#include <iostream>
#include <string_view>
#include <vector>

#include "driver/gridproj.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return gridexposure::driver::run_gridproj(args, std::cin, std::cout, std::cerr);
}
