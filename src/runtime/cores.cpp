/*
 * Counts the cores this process may use by asking for its affinity mask first, then the hardware,
 * and settling on 1 when neither gives a number.
 */
#include "runtime/cores.h"

#include <sched.h>

#include <thread>

#include "runtime/run_context.h"

namespace gridexposure::runtime {

unsigned usable_core_count() {
  return current_run().cores();
}

unsigned cores_of_this_process() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace gridexposure::runtime
