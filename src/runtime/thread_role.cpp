#include "runtime/thread_role.h"

namespace gridexposure::runtime {
namespace {

// A thread works ahead exactly while its write statements are captured.
thread_local StatementCapture* capture_of_thread = nullptr;

}  // namespace

WorkingAhead::WorkingAhead(StatementCapture& capture) : previous_capture_(capture_of_thread) {
  capture_of_thread = &capture;
}

WorkingAhead::~WorkingAhead() {
  capture_of_thread = previous_capture_;
}

bool is_working_ahead_on_this_thread() {
  return capture_of_thread != nullptr;
}

StatementCapture* writes_capture_of_this_thread() {
  return capture_of_thread;
}

}  // namespace gridexposure::runtime
