// Fuzz target of gridcheck on the whole-run inputs (run_input.h): check::run_gridcheck() with the
// options --averages and --runnable, then the run itself on the same files (gridcheck working
// ahead on four cores, the run on one), one after the other in this process (run_place.h). Crashes,
// as libFuzzer reports them (the input is saved):
//  - a sanitizer's report, a deadly signal, a check that does not end (libFuzzer's -timeout);
//  - an exit status other than 0 (the run would end normally) or 1 (it would stop or fail):
//    every input is readable and every file writable here, so gridcheck must always be able
//    to do its work;
//  - gridcheck's verdict differs from the run's: 0 exactly when the run ends with status 0;
//  - the audit on standard output is empty or does not end with a line end, or the summary on
//    standard error is empty;
//  - gridcheck leaves a descriptor open.
//
// A failed allocation: an input whose first byte is 0xFA takes its next two bytes (low first)
// as N, and the rest is the usual shape. gridcheck first checks it as above; then once more with
// the N-th allocation of the global allocation functions on the thread running gridcheck failing
// (counted from gridcheck's start, after the first check has set up whatever the process keeps
// between checks, so that N names the same allocation wherever the input is replayed). That
// check must end with status 2 and the summary ending "gridcheck: out of memory", or, when the
// failure cost it nothing it cannot do without (a worker thread), with the first check's status
// and audit; either way with no descriptor left open and no memory lost (LeakSanitizer).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(GRIDEXPOSURE_FUZZ_COVERAGE) && defined(GRIDEXPOSURE_FUZZ_SANITIZED)
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>
#define GRIDEXPOSURE_FUZZ_KEEPS_LARGE_BLOCKS 1
#endif

#include "check/check_run.h"
#include "driver/run.h"
#include "fuzz_check.h"
#include "run_input.h"
#include "run_place.h"

namespace {

using fuzz_run::Outcome;
namespace runtime = gridexposure::runtime;

// gridcheck works ahead of itself as on four cores, so that its threads run under
// AddressSanitizer here. The run, which only gives the verdict to compare with, runs on one core:
// its threads are fuzzed by fuzz_run_in_process and fuzz_whole_run, and on one core it needs
// neither the store's piece codes nor its workers.
constexpr unsigned ahead_cores = 4;

// The averages and runnable tables go beside the working directory, where no value file can be.
// --long is left out: it first turns every element of the store into text, a hundred times the
// work of the rest of a check of these small inputs.
const std::vector<std::string_view>& check_options(const fuzz_run::RunPlace& place) {
  static const std::string averages_path = (place.aside() / "averages.csv").string();
  static const std::string runnable_path = (place.aside() / "runnable.csv").string();
  static const std::vector<std::string_view> options = {"--averages", averages_path, "--runnable",
                                                        runnable_path};
  return options;
}

void check_verdict(const Outcome& check, const Outcome& run) {
  FUZZ_CHECK(check.status == 0 || check.status == 1, "gridcheck ended with status %d:\n%s",
             check.status, check.standard_error.c_str());
  FUZZ_CHECK((check.status == 0) == (run.status == 0),
             "gridcheck says %d, the run ends with %d\n---- gridcheck's summary\n%s\n---- the "
             "run's standard error\n%s",
             check.status, run.status, check.standard_error.c_str(), run.standard_error.c_str());
  FUZZ_CHECK(check.standard_output.ends_with("\n"),
             "the audit (%zu bytes) is empty or does not end with a line end",
             check.standard_output.size());
  FUZZ_CHECK(!check.standard_error.empty(), "gridcheck wrote no summary");
}

// The allocations left up to the one that fails, 0 when none is to fail: counted on the thread
// that runs gridcheck only, so that the count is the same at every replay and no allocation of
// the fuzzer's own threads fails.
thread_local uint64_t allocations_to_failure = 0;
bool has_allocation_failed = false;

constexpr uint8_t fault_marker = 0xFA;
constexpr std::size_t fault_header_bytes = 3;

void check_after_failure(const Outcome& faulted, const Outcome& check) {
  if (faulted.status == 2) {
    FUZZ_CHECK(faulted.standard_error.ends_with("gridcheck: out of memory\n"),
               "after a failed allocation gridcheck ended with status 2 and a summary ending "
               "otherwise:\n%s",
               faulted.standard_error.c_str());
    return;
  }
  FUZZ_CHECK(faulted.status == check.status && faulted.standard_output == check.standard_output,
             "after a failed allocation gridcheck says %d (audit of %zu bytes), without it %d "
             "(%zu bytes)\n---- its summary\n%s",
             faulted.status, faulted.standard_output.size(), check.status,
             check.standard_output.size(), faulted.standard_error.c_str());
}

#ifdef GRIDEXPOSURE_FUZZ_KEEPS_LARGE_BLOCKS
}  // namespace

// The C library's own calloc and free: this target is linked with --wrap=calloc,--wrap=free, so
// that the product's calls come to __wrap_calloc and __wrap_free below.
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void* block);

namespace {

// Large blocks freed are kept for the next allocation of exactly their size. Every check and
// every run allocates and frees the same few: the store (by calloc), its tables' 1 MiB buffers,
// the monthly headers, the record stage's chunks. AddressSanitizer maps each such block afresh,
// and unmaps it when it leaves the quarantine, so that every check would fault in and fill the
// same megabytes of new pages and of their shadow (a store of 98 value columns is 310 MB). A
// large kept block is zeroed as it is kept: its whole pages go back to the system, which hands
// out zero pages where they are next touched, so that it holds no memory meanwhile but its
// shadow. Every kept block is poisoned until it is handed out again, so that a use after its
// release is still reported; handed out to calloc, it is exactly what a fresh calloc gives.
class KeptBlocks {
 public:
  static constexpr std::size_t least_size = std::size_t{64} << 10;
  // Blocks from 1 MiB on are zeroed as they are kept; a smaller one only when calloc takes it.
  static constexpr std::size_t least_zeroed_size = std::size_t{1} << 20;
  static constexpr std::size_t most_kept = 64;
  // Blocks of 1 GiB at most are kept in all, with 128 MiB of shadow: libFuzzer's limit of the
  // process's memory is 2 GiB.
  static constexpr std::size_t most_kept_bytes = std::size_t{1} << 30;

  // A kept block of `size` bytes, zeroed when `is_zero_needed`, or nothing.
  void* take(std::size_t size, bool is_zero_needed) {
    if (size < least_size) return nullptr;
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (blocks_[i].size != size) continue;
      const Kept taken = blocks_[i];
      remove(i);
      ASAN_UNPOISON_MEMORY_REGION(taken.block, size);
      if (is_zero_needed && !taken.is_zeroed) std::memset(taken.block, 0, size);
      return taken.block;
    }
    return nullptr;
  }

  // Whether `block` is kept (else the caller frees it). Blocks kept before go to `free_block`,
  // in turn, while there are too many or too large to keep it beside them: sizes that come once
  // must not stay for ever.
  template <typename Free>
  bool keep(void* block, Free&& free_block) {
    const std::size_t size = __sanitizer_get_allocated_size(block);
    if (size < least_size || size > most_kept_bytes) return false;
    const bool is_zeroed = size >= least_zeroed_size;
    if (is_zeroed) zero(static_cast<char*>(block), size);
    ASAN_POISON_MEMORY_REGION(block, size);
    const std::lock_guard lock(mutex_);
    while (count_ == most_kept || kept_bytes_ + size > most_kept_bytes) {
      const std::size_t evicted = next_evicted_++ % count_;
      ASAN_UNPOISON_MEMORY_REGION(blocks_[evicted].block, blocks_[evicted].size);
      free_block(blocks_[evicted].block);
      remove(evicted);
    }
    blocks_[count_++] = {size, block, is_zeroed};
    kept_bytes_ += size;
    return true;
  }

 private:
  struct Kept {
    std::size_t size;
    void* block;
    bool is_zeroed;
  };

  void remove(std::size_t i) {
    kept_bytes_ -= blocks_[i].size;
    blocks_[i] = blocks_[--count_];
  }

  // The whole pages of the block go back to the system, the bytes beside them are cleared.
  static void zero(char* block, std::size_t size) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t pages_start = (start + page - 1) / page * page;
    const uintptr_t pages_end = (start + size) / page * page;
    if (pages_end <= pages_start || madvise(reinterpret_cast<void*>(pages_start),
                                            pages_end - pages_start, MADV_DONTNEED) != 0) {
      std::memset(block, 0, size);
      return;
    }
    std::memset(block, 0, pages_start - start);
    std::memset(reinterpret_cast<char*>(pages_end), 0, start + size - pages_end);
  }

  // Nothing to destroy at the end, and nothing allocated: the allocation functions use it.
  std::mutex mutex_;
  std::array<Kept, most_kept> blocks_{};
  std::size_t count_ = 0;
  std::size_t kept_bytes_ = 0;
  std::size_t next_evicted_ = 0;
};

constinit KeptBlocks kept_blocks;

void* reused_block(std::size_t size, bool is_zero_needed) {
  return kept_blocks.take(size, is_zero_needed);
}
void release(void* block) {
  if (block != nullptr && kept_blocks.keep(block, __real_free)) return;
  __real_free(block);
}

}  // namespace

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (!__builtin_mul_overflow(count, size, &bytes)) {
    if (void* block = reused_block(bytes, true)) return block;
  }
  return __real_calloc(count, size);
}
extern "C" void __wrap_free(void* block) {
  release(block);
}

namespace {
#else
void* reused_block(std::size_t, bool) {
  return nullptr;
}
void release(void* block) {
  std::free(block);
}
#endif

void* allocate(std::size_t size) {
  if (allocations_to_failure > 0 && --allocations_to_failure == 0) {
    has_allocation_failed = true;
    return nullptr;
  }
  if (void* block = reused_block(size, false)) return block;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  void* block = allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

int check(const fuzz_run::RunPlace& place, const runtime::StandardDescriptors& descriptors) {
  return gridexposure::check::run_gridcheck(check_options(place), {descriptors, ahead_cores});
}

}  // namespace

// The global allocation functions of the whole process, which the failing allocation takes its
// turn from; the aligned forms stay the sanitizer's or the library's. Every block goes through
// malloc and free, so AddressSanitizer no longer tells `delete` from `free` in this target (the
// other targets and the sanitizer build of the tests still do).
void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  release(block);
}
void operator delete[](void* block) noexcept {
  release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  release(block);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint64_t failing_allocation = 0;
  if (size >= fault_header_bytes && data[0] == fault_marker) {
    failing_allocation = 1 + (data[1] | uint64_t{data[2]} << 8);
    data += fault_header_bytes;
    size -= fault_header_bytes;
  }
  const fuzz_run::RunFiles files =
      fuzz_run::split_input({reinterpret_cast<const char*>(data), size});
  fuzz_run::RunPlace& place = fuzz_run::run_place();
  const Outcome checked = place.run(files, [&](const runtime::StandardDescriptors& descriptors) {
    return check(place, descriptors);
  });
  const Outcome run = place.run(files, [](const runtime::StandardDescriptors& descriptors) {
    return gridexposure::driver::run_gridexposure({descriptors, 1});
  });
  check_verdict(checked, run);
  if (failing_allocation == 0) return 0;

  has_allocation_failed = false;
  const Outcome faulted = place.run(files, [&](const runtime::StandardDescriptors& descriptors) {
    allocations_to_failure = failing_allocation;
    const int status = check(place, descriptors);
    allocations_to_failure = 0;
    return status;
  });
  if (has_allocation_failed) check_after_failure(faulted, checked);
  return 0;
}
