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

// Keeps what a piece of work raises apart from the calling thread's own flags, for as long as it
// lives: the thread's flags are set aside and the work starts from `start` (none by default);
// `raised()` gives the flags since, `start` among them, to be carried where they count. When it
// goes, the thread has its own flags back, as they were: what the work raised is dropped, unless
// `keep()` was called, which keeps it on top of them.
class FloatingPointFlagsApart {
 public:
  explicit FloatingPointFlagsApart(const FloatingPointFlags& start = {});
  ~FloatingPointFlagsApart();
  FloatingPointFlagsApart(const FloatingPointFlagsApart&) = delete;
  FloatingPointFlagsApart& operator=(const FloatingPointFlagsApart&) = delete;

  FloatingPointFlags raised() const { return current_floating_point_flags(); }
  void keep() { is_kept_ = true; }

 private:
  FloatingPointFlags set_aside_;
  bool is_kept_ = false;
};

}  // namespace gridexposure::runtime
