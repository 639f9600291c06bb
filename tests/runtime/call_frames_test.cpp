/*
 * Checks how call stacks are turned into readable text, first the shortening of a demangled
 * signature to its routine name, then a listing of the live stack. The listing is taken through
 * two nested helpers whose frames must both exist, so its first two lines are known in advance.
 * Each helper appends an empty string on the way out, and the test strips those two before looking
 * at the frames.
 */
#include "runtime/call_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridexposure::runtime {
namespace {

TEST(RoutineName, KeepsTheQualifiedNameOnly) {
  struct Case {
    const char* demangled;
    const char* name;
  };
  // Cutting at the first parenthesis or space would not do: "(anonymous namespace)" and a lambda's
  // parameters belong to the name, a return type may contain spaces inside its angle brackets, and
  // operator<< has brackets that never close.
  const Case cases[] = {
      {"gridexposure::store::load_row(gridexposure::runtime::LineReader const&, "
       "std::basic_string_view<char, std::char_traits<char> >)",
       "gridexposure::store::load_row"},
      {"gridexposure::runtime::(anonymous namespace)::write_call_frames()",
       "gridexposure::runtime::(anonymous namespace)::write_call_frames"},
      {"gridexposure::runtime::LineReader::activity_of_line[abi:cxx11](unsigned long) const",
       "gridexposure::runtime::LineReader::activity_of_line"},
      {"void gridexposure::text::write<int>(int&) [clone .cold]", "gridexposure::text::write<int>"},
      {"std::vector<int, std::allocator<int> > ns::make<int>(unsigned long)", "ns::make<int>"},
      {"ns::Worker::run()::{lambda(int)#1}::operator()(int) const",
       "ns::Worker::run()::{lambda(int)#1}::operator()"},
      {"ns::operator<<(std::ostream&, ns::Cell const&)", "ns::operator<<"},
      {"main", "main"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routine_name(c.demangled), c.name) << c.demangled;
  }
}

// Two routines the compiler may neither inline nor end with a jump into the next call, so that
// both keep their frames.
[[gnu::noinline]] std::vector<std::string> listing_from_inner() {
  std::vector<std::string> lines = call_frame_lines();
  // Work after the call keeps it from being a tail call; noinline alone would not preserve this
  // frame.
  lines.emplace_back();
  return lines;
}

[[gnu::noinline]] std::vector<std::string> listing_from_outer() {
  std::vector<std::string> lines = listing_from_inner();
  lines.emplace_back();
  return lines;
}

TEST(CallFrameLines, NamesEachFrameOnALineOfItsOwnInnermostFirst) {
  std::vector<std::string> lines = listing_from_outer();
  lines.resize(lines.size() - 2);
  // Two helpers plus at least one caller.
  ASSERT_GE(lines.size(), 3u);
  // The expected text includes the enclosing namespaces, so moving or renaming a helper means
  // changing it here.
  EXPECT_EQ(lines[0], "#0  gridexposure::runtime::(anonymous namespace)::listing_from_inner");
  EXPECT_EQ(lines[1], "#1  gridexposure::runtime::(anonymous namespace)::listing_from_outer");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::string number = "#";
    number += std::to_string(i);
    number += ' ';
    ASSERT_TRUE(lines[i].starts_with(number)) << "frames are numbered from 0 in order";
    // Skips however many spaces pad the number.
    const std::size_t name = lines[i].find_first_not_of(' ', number.size());
    ASSERT_NE(name, std::string::npos) << "each frame has a name";
    EXPECT_EQ(lines[i].find("0x"), std::string::npos) << "no code addresses";
    EXPECT_EQ(lines[i].find("__libc_start"), std::string::npos) << "nothing before the entry";
    EXPECT_NE(lines[i].substr(name), "_start");
  }
}

}  // namespace
}  // namespace gridexposure::runtime
