#include "runtime/run_context.h"

#include "runtime/cores.h"

namespace gridexposure::runtime {
namespace {

// Set only by the run's own thread, before it starts any other thread and after it has joined
// them all.
RunContext* entered_run = nullptr;

RunContext& process_context() {
  static RunContext context{RunSettings{}};
  return context;
}

}  // namespace

RunContext::RunContext(const RunSettings& settings)
    : descriptors_(settings.descriptors),
      cores_(settings.cores > 0 ? settings.cores : cores_of_this_process()),
      records_per_chunk_(settings.records_per_chunk),
      streams_(settings.descriptors.output) {}

RunContext& current_run() {
  return entered_run != nullptr ? *entered_run : process_context();
}

CurrentRun::CurrentRun(RunContext& context) : previous_(entered_run) {
  entered_run = &context;
}

CurrentRun::~CurrentRun() {
  entered_run = previous_;
}

}  // namespace gridexposure::runtime
