#include "runtime/floating_point_flags.h"

#include <gtest/gtest.h>

#include <cfenv>

namespace gridexposure::runtime {
namespace {

// The thread's own flags are set aside while a piece of work raises its own, which start from the
// flags given; the work's flags are dropped when the guard goes, unless kept.
TEST(FloatingPointFlagsApart, KeepsTheWorksFlagsApartFromTheThreads) {
  const struct {
    const char* name;
    int start;
    int raised_inside;
    bool is_kept;
    int expected_raised;
    int expected_after;
  } cases[] = {
      {"dropped", 0, FE_DIVBYZERO, false, FE_DIVBYZERO, FE_INEXACT},
      {"kept", 0, FE_DIVBYZERO, true, FE_DIVBYZERO, FE_INEXACT | FE_DIVBYZERO},
      {"from a start", FE_OVERFLOW, FE_DIVBYZERO, false, FE_OVERFLOW | FE_DIVBYZERO, FE_INEXACT},
      {"nothing raised", 0, 0, true, 0, FE_INEXACT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_floating_point_flags();
    std::feraiseexcept(FE_INEXACT);
    {
      FloatingPointFlagsApart apart(FloatingPointFlags{c.start, false});
      EXPECT_EQ(apart.raised().raised, c.start) << "the thread's own flags are set aside";
      if (c.raised_inside != 0) std::feraiseexcept(c.raised_inside);
      EXPECT_EQ(apart.raised().raised, c.expected_raised);
      if (c.is_kept) apart.keep();
    }
    EXPECT_EQ(current_floating_point_flags().raised, c.expected_after);
  }
  clear_floating_point_flags();
}

}  // namespace
}  // namespace gridexposure::runtime
