#include "check/large_array.h"

#include <sys/mman.h>

#include <new>

namespace gridexposure::check {

void* take_large_room(std::size_t bytes) {
  void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  // Advice only: refused, the pages stay small.
  ::madvise(room, bytes, MADV_HUGEPAGE);
  return room;
}

void* grow_large_room(void* room, std::size_t bytes, std::size_t new_bytes) {
  void* grown = ::mremap(room, bytes, new_bytes, MREMAP_MAYMOVE);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  ::madvise(grown, new_bytes, MADV_HUGEPAGE);
  return grown;
}

void give_back_large_room(void* room, std::size_t bytes) noexcept {
  ::munmap(room, bytes);
}

}  // namespace gridexposure::check
