// The threads under an address-space limit (`ulimit -v`, a batch job's virtual-memory limit),
// which counts what is reserved as well as what is used. Left alone, the C library gives each
// thread that allocates a malloc arena of its own, reserving 64 MiB, and each thread a stack as
// large as the stack limit (8 MiB by default): on many cores the reservations alone would take
// hundreds of MB, and a run would fail at random under limits far above its need.
#pragma once

#include <cstddef>
#include <optional>

namespace gridexposure::runtime {

// The address-space limit of the process, when it has one.
std::optional<std::size_t> address_space_limit();

// How many of `wanted` worker threads fit in the address space left under the limit, when each
// takes `per_worker` bytes and the work left keeps `kept` bytes more whether or not it has
// workers: `wanted` without a limit (or without a way to see what is in use), 0 when even one
// would not fit, so that a limited run works alone instead of failing.
unsigned workers_within_address_space(unsigned wanted, std::size_t per_worker, std::size_t kept);

// What a worker thread takes before its work: its stack under a limit.
inline constexpr std::size_t limited_thread_stack = std::size_t{1} << 20;

// Under a limit, caps the malloc arenas so that their reservations take at most an eighth of it
// (a single arena, the main one, up to 1 GiB), and gives the threads started from now on stacks
// of 1 MiB, eight times what the deepest of them needs. Without a limit, changes nothing.
void fit_threads_to_address_space_limit();

}  // namespace gridexposure::runtime
