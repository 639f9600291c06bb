/*
 * Reads the soft address-space limit of the process and fits its threads to it. One path divides
 * what the limit leaves beyond current use into a count of workers; the other lowers what glibc
 * reserves for each thread. Both read the limit afresh and leave things as they are when there is
 * none.
 */
#include "runtime/address_space.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace gridexposure::runtime {
namespace {

// What glibc reserves for each malloc arena beyond the main one, on a 64-bit system.
constexpr std::size_t arena_reservation = std::size_t{64} << 20;
constexpr std::size_t arena_share_of_limit = 8;

// The address space the process has mapped, from /proc/self/statm; nullopt when unreadable.
std::optional<std::size_t> address_space_in_use() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return std::nullopt;
  unsigned long pages = 0;
  const bool is_read = std::fscanf(file, "%lu", &pages) == 1;
  std::fclose(file);
  if (!is_read) return std::nullopt;
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::size_t> address_space_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(limit.rlim_cur);
}

unsigned workers_within_address_space(unsigned wanted, std::size_t per_worker, std::size_t kept) {
  const std::optional<std::size_t> limit = address_space_limit();
  if (!limit || wanted == 0) return wanted;
  const std::optional<std::size_t> in_use = address_space_in_use();
  if (!in_use) return wanted;
  // Compared before subtracting, since an unsigned difference below zero would wrap to a huge
  // size.
  const std::size_t left = *limit > *in_use ? *limit - *in_use : 0;
  if (left <= kept) return 0;
  // `per_worker` must not be zero. With 3 GiB left, 1 GiB kept and 512 MiB per worker, at most 4
  // fit.
  return static_cast<unsigned>(std::min<std::size_t>(wanted, (left - kept) / per_worker));
}

void fit_threads_to_address_space_limit() {
  const std::optional<std::size_t> limit = address_space_limit();
  if (!limit) return;
  // A 4 GiB limit gives 8 arenas. Below 512 MiB the quotient is 0, which glibc takes as no
  // explicit cap, hence the floor of 1.
  const std::size_t arenas =
      std::max<std::size_t>(1, *limit / (arena_share_of_limit * arena_reservation));
  ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::size_t>(arenas, 1 << 20)));
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) != 0) return;
  std::size_t stack_size = 0;
  // Only ever lowers the default: a smaller stack size stays.
  if (::pthread_attr_getstacksize(&attributes, &stack_size) == 0 &&
      stack_size > limited_thread_stack &&
      ::pthread_attr_setstacksize(&attributes, limited_thread_stack) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
}

}  // namespace gridexposure::runtime
