#include "runtime/space_taken_ahead.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

namespace gridexposure::runtime {
namespace {

// Each slot holds a descriptor plus one, 0 when free: plain atomics, zero from the start, read
// without a lock by the handler.
constexpr std::size_t most_watched_files = 64;
std::array<std::atomic<int>, most_watched_files> watched_files{};
std::atomic<int> writes_taking_space{0};
std::atomic<bool> is_ending{false};

constexpr std::array<int, 3> ending_signals = {SIGINT, SIGTERM, SIGHUP};

sigset_t ending_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
  return set;
}

// Waits, a millisecond at a time and for two seconds at most, until no write-out that took its
// space is under way: a thread in one has the ending signals blocked, so it is not this one.
void wait_for_writes_taking_space() {
  constexpr int most_waits = 2000;
  const timespec one_millisecond{0, 1000000};
  for (int i = 0; i < most_waits && writes_taking_space.load() > 0; ++i) {
    ::nanosleep(&one_millisecond, nullptr);
  }
}

void give_back_and_end(int signal_number) {
  is_ending.store(true);
  wait_for_writes_taking_space();
  for (std::atomic<int>& slot : watched_files) {
    const int watched = slot.load();
    if (watched != 0) give_back_space_beyond_end(watched - 1);
  }
  // The handler is reset on entry (SA_RESETHAND): raised again, the signal ends the process
  // with its own status as soon as this handler returns.
  ::raise(signal_number);
}

void handle_ending_signals() {
  for (const int signal_number : ending_signals) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = give_back_and_end;
    action.sa_mask = ending_signal_set();
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void watch_space_taken_ahead(int fd) {
  static std::once_flag is_handled;
  std::call_once(is_handled, handle_ending_signals);
  for (std::atomic<int>& slot : watched_files) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
}

void forget_space_taken_ahead(int fd) {
  for (std::atomic<int>& slot : watched_files) {
    int watched = fd + 1;
    if (slot.compare_exchange_strong(watched, 0)) return;
  }
}

WriteTakingSpace::WriteTakingSpace() {
  const sigset_t blocked = ending_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
  writes_taking_space.fetch_add(1);
  may_take_space_ = !is_ending.load();
}

WriteTakingSpace::~WriteTakingSpace() {
  writes_taking_space.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void give_back_space_beyond_end(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0) static_cast<void>(::ftruncate(fd, status.st_size));
}

}  // namespace gridexposure::runtime
