#include "runtime/parked_threads.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <memory>
#include <thread>

namespace gridexposure::runtime {
namespace {

// The thread parked last takes the next work. That work finds the floating-point environment of
// the thread handing it over, as a thread just started would, not what the work before it left
// on the thread; and its callable is gone by the time it is joined.
TEST(ParkedThread, TakesTheNextWorkInTheEnvironmentOfTheThreadHandingItOver) {
  std::thread::id first_thread;
  ParkedThread first([&] {
    first_thread = std::this_thread::get_id();
    std::fesetround(FE_DOWNWARD);
    std::feraiseexcept(FE_OVERFLOW | FE_DIVBYZERO);
  });
  first.join();

  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(FE_UPWARD);
  std::feraiseexcept(FE_INEXACT);
  std::thread::id second_thread;
  int rounding = -1;
  int raised = -1;
  auto held = std::make_shared<int>(0);
  ParkedThread second([&, held] {
    second_thread = std::this_thread::get_id();
    rounding = std::fegetround();
    raised = std::fetestexcept(FE_ALL_EXCEPT);
  });
  second.join();
  std::fesetround(FE_TONEAREST);
  std::feclearexcept(FE_ALL_EXCEPT);

  EXPECT_EQ(second_thread, first_thread) << "the parked thread is taken again";
  EXPECT_NE(second_thread, std::this_thread::get_id());
  EXPECT_EQ(rounding, FE_UPWARD);
  EXPECT_EQ(raised, FE_INEXACT);
  EXPECT_EQ(held.use_count(), 1) << "the work's callable is gone once it is joined";
}

// Threads working side by side each take a thread of their own.
TEST(ParkedThread, WorkHandedOverTogetherRunsOnThreadsOfItsOwn) {
  std::thread::id threads[3];
  {
    ParkedThread a([&] { threads[0] = std::this_thread::get_id(); });
    ParkedThread b([&] { threads[1] = std::this_thread::get_id(); });
    ParkedThread c([&] { threads[2] = std::this_thread::get_id(); });
    a.join();
    b.join();
    c.join();
  }
  EXPECT_NE(threads[0], threads[1]);
  EXPECT_NE(threads[1], threads[2]);
  EXPECT_NE(threads[0], threads[2]);
}

// The parent's parked threads are not in a forked child: work handed over there must still run.
TEST(ParkedThread, AForkedChildRunsItsWorkOnAThreadOfItsOwn) {
  ParkedThread before([] {});
  before.join();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ran = false;
    ParkedThread in_child([&] { ran = true; });
    in_child.join();
    _exit(ran ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child's work never ran";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace gridexposure::runtime
