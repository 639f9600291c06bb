// The floating-point exception flags of the calling thread, as a value that can be carried to
// another thread: a record worked on ahead of the run raises its flags there, and the run raises
// them again on its own thread, so that the exception note of a stop is the same.
#pragma once

namespace gridexposure::runtime {

struct FloatingPointFlags {
  int raised = 0;  // FE_* bits
  bool is_denormal = false;

  FloatingPointFlags& operator|=(const FloatingPointFlags& other) {
    raised |= other.raised;
    is_denormal = is_denormal || other.is_denormal;
    return *this;
  }
};

FloatingPointFlags current_floating_point_flags();
void clear_floating_point_flags();
void raise_floating_point_flags(const FloatingPointFlags& flags);

}  // namespace gridexposure::runtime
