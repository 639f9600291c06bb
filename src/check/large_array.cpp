#include "check/large_array.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace gridexposure::check {
namespace {

constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

std::size_t in_huge_pages(std::size_t bytes) {
  return (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
}

}  // namespace

// A mapping a page of 2 MiB larger than asked for, cut down to the part that starts at a page of
// 2 MiB: the system gives a large page only for such a part.
void* take_large_room(std::size_t bytes) {
  const std::size_t room_bytes = in_huge_pages(bytes);
  const std::size_t mapped_bytes = room_bytes + huge_page_bytes;
  void* mapped =
      ::mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::size_t after = start + mapped_bytes - (aligned + room_bytes);
  if (after > 0) ::munmap(reinterpret_cast<void*>(aligned + room_bytes), after);
  void* room = reinterpret_cast<void*>(aligned);
  // Advice only: refused, the pages stay small.
  ::madvise(room, room_bytes, MADV_HUGEPAGE);
  return room;
}

// The pages of `room` moved, not copied, to the start of a larger room.
void* grow_large_room(void* room, std::size_t bytes, std::size_t new_bytes) {
  void* grown = take_large_room(new_bytes);
  if (::mremap(room, in_huge_pages(bytes), in_huge_pages(bytes), MREMAP_MAYMOVE | MREMAP_FIXED,
               grown) == MAP_FAILED) {
    give_back_large_room(grown, new_bytes);
    throw std::bad_alloc();
  }
  return grown;
}

void give_back_large_room(void* room, std::size_t bytes) noexcept {
  ::munmap(room, in_huge_pages(bytes));
}

}  // namespace gridexposure::check
