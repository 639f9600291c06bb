// gridexposure: assigns gridded monthly concentrations to period records. It takes no options
// and ignores its arguments: the monthly files come from the working directory, the period table
// from standard input (see the manual page).
#include "driver/run.h"

int main() {
  return gridexposure::driver::run_gridexposure();
}
