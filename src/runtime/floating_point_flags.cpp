/*
 * Saves, clears and raises the calling thread's floating-point flags, with the x86
 * denormal-operand flag handled beside the standard ones through the SSE control register.
 */
#include "runtime/floating_point_flags.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace gridexposure::runtime {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned denormal_operand_bit = 0x02;
#endif

}  // namespace

FloatingPointFlags current_floating_point_flags() {
  FloatingPointFlags flags;
  flags.raised = std::fetestexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  flags.is_denormal = (_mm_getcsr() & denormal_operand_bit) != 0;
#endif
  return flags;
}

void clear_floating_point_flags() {
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__x86_64__) || defined(__i386__)
  _mm_setcsr(_mm_getcsr() & ~denormal_operand_bit);
#endif
}

void raise_floating_point_flags(const FloatingPointFlags& flags) {
  // Raising adds to the flags already up and clears none, so callers that want an exact state
  // clear first.
  if (flags.raised != 0) std::feraiseexcept(flags.raised);
#if defined(__x86_64__) || defined(__i386__)
  if (flags.is_denormal) _mm_setcsr(_mm_getcsr() | denormal_operand_bit);
#endif
}

FloatingPointFlagsApart::FloatingPointFlagsApart(const FloatingPointFlags& start)
    : set_aside_(current_floating_point_flags()) {
  clear_floating_point_flags();
  raise_floating_point_flags(start);
}

FloatingPointFlagsApart::~FloatingPointFlagsApart() {
  // If the thread had overflow up and the work raised inexact, the thread ends with overflow
  // alone, or with both after `keep()`.
  if (!is_kept_) clear_floating_point_flags();
  raise_floating_point_flags(set_aside_);
}

}  // namespace gridexposure::runtime
