// A library the fault-injection sweep preloads into a tool (LD_PRELOAD): from the moment the
// tool's main() starts, it counts the tool's allocations (malloc and its kin, which operator new,
// the C library and Cairo use) and its writes (write, writev, pwrite, fwrite), and makes one of
// them fail, "N successes, then a failure":
//
//   GRIDEXPOSURE_FAIL_ALLOCATION=N   the N-th allocation returns null (errno ENOMEM)
//   GRIDEXPOSURE_FAIL_WRITE=N        the N-th write returns -1 (errno ENOSPC, a full disk)
//   GRIDEXPOSURE_FAULT_COUNTS=FILE   at the end, "ALLOCATIONS WRITES FAILED" goes to FILE, FAILED
//                                    1 when the failure was met
//
// Every call before and after the failing one goes through. Each function hands on to the next
// definition (the C library's, or a sanitizer's): the library itself is built without one.
//
// The picture libraries' own allocations are neither counted nor failed: the drawing library,
// its rasterizer and the font libraries each end the process on some failed allocations of their
// own (a null handed on, a null copied) or draw less without a word, whatever their caller does.
// An allocation counts as theirs when it is asked for from their code, or made inside the font
// matching, whose entry points Cairo calls are wrapped to mark the thread while they run.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
// AddressSanitizer's allocator, there when the tool is built with it.
[[gnu::weak]] void* __interceptor_malloc(std::size_t);
[[gnu::weak]] void* __interceptor_calloc(std::size_t, std::size_t);
[[gnu::weak]] void* __interceptor_realloc(void*, std::size_t);
[[gnu::weak]] void __interceptor_free(void*);
[[gnu::weak]] void* __interceptor_memalign(std::size_t, std::size_t);
// The C library's own.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

std::atomic<bool> is_armed{false};
thread_local int sparing_depth = 0;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> writes{0};
std::atomic<bool> has_failed{false};
uint64_t failing_allocation = 0;
uint64_t failing_write = 0;

// The code of the picture libraries, found once the tool's main() starts.
struct CodeRange {
  uintptr_t start;
  uintptr_t end;
};
constexpr std::size_t most_spared_ranges = 64;
CodeRange spared_ranges[most_spared_ranges];
std::size_t spared_range_count = 0;
constexpr const char* spared_libraries[] = {"libcairo",    "libpixman",     "libpng",
                                            "libfreetype", "libfontconfig", "libz.",
                                            "libbrotli",   "libexpat"};

int note_spared_library(dl_phdr_info* info, std::size_t, void*) {
  bool is_spared = false;
  for (const char* name : spared_libraries) {
    is_spared = is_spared || (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, name));
  }
  if (!is_spared) return 0;
  for (int i = 0; i < info->dlpi_phnum && spared_range_count < most_spared_ranges; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    spared_ranges[spared_range_count++] = {start, start + header.p_memsz};
  }
  return 0;
}

bool is_spared_caller(const void* caller) {
  const auto address = reinterpret_cast<uintptr_t>(caller);
  for (std::size_t i = 0; i < spared_range_count; ++i) {
    if (address >= spared_ranges[i].start && address < spared_ranges[i].end) return true;
  }
  return false;
}

// Whether this call, the next of its kind, is the one to fail.
bool is_failing(std::atomic<uint64_t>& count, uint64_t failing, const void* caller = nullptr) {
  if (!is_armed.load(std::memory_order_relaxed) || sparing_depth > 0) return false;
  if (caller != nullptr && is_spared_caller(caller)) return false;
  const uint64_t number = count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number != failing) return false;
  has_failed.store(true);
  return true;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using Fwrite = std::size_t (*)(const void*, std::size_t, std::size_t, FILE*);
using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(),
                          void (*)(), void*);

// The allocator handed on to: AddressSanitizer's when the tool has it, else the C library's.
// Both are named directly, so that no lookup (which itself allocates) is needed in an allocation.
void* next_malloc(std::size_t size) {
  return __interceptor_malloc != nullptr ? __interceptor_malloc(size) : __libc_malloc(size);
}
void* next_calloc(std::size_t count, std::size_t size) {
  return __interceptor_calloc != nullptr ? __interceptor_calloc(count, size)
                                         : __libc_calloc(count, size);
}
void* next_realloc(void* block, std::size_t size) {
  return __interceptor_realloc != nullptr ? __interceptor_realloc(block, size)
                                          : __libc_realloc(block, size);
}
void next_free(void* block) {
  if (__interceptor_free != nullptr) return __interceptor_free(block);
  __libc_free(block);
}
void* next_memalign(std::size_t alignment, std::size_t size) {
  return __interceptor_memalign != nullptr ? __interceptor_memalign(alignment, size)
                                           : __libc_memalign(alignment, size);
}

uint64_t number_of(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

void write_counts() {
  const char* path = std::getenv("GRIDEXPOSURE_FAULT_COUNTS");
  if (path == nullptr) return;
  is_armed.store(false);
  char text[64];
  const int length = std::snprintf(
      text, sizeof text, "%llu %llu %d\n", static_cast<unsigned long long>(allocations.load()),
      static_cast<unsigned long long>(writes.load()), has_failed.load() ? 1 : 0);
  const int fd = static_cast<int>(
      ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd < 0) return;
  ::syscall(SYS_write, fd, text, static_cast<std::size_t>(length));
  ::syscall(SYS_close, fd);
}

int (*tool_main)(int, char**, char**) = nullptr;

int armed_main(int argc, char** argv, char** environment) {
  failing_allocation = number_of("GRIDEXPOSURE_FAIL_ALLOCATION");
  failing_write = number_of("GRIDEXPOSURE_FAIL_WRITE");
  std::atexit(write_counts);
  ::dl_iterate_phdr(note_spared_library, nullptr);
  is_armed.store(true);
  return tool_main(argc, argv, environment);
}

// Runs the next definition of `name` with the thread's allocations spared.
template <typename Function, typename... Arguments>
auto spared(const char* name, Arguments... arguments) {
  const auto function = next<Function>(name);
  ++sparing_depth;
  auto result = function(arguments...);
  --sparing_depth;
  return result;
}

}  // namespace

extern "C" {

// The tool's main() runs armed; what the C and C++ libraries do before it is not counted.
int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  tool_main = main;
  return next<StartMain>("__libc_start_main")(armed_main, argc, argv, init, fini, rtld_fini,
                                              stack_end);
}

void* malloc(std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_realloc(block, size);
}

void free(void* block) {
  next_free(block);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) return ENOMEM;
  void* aligned = next_memalign(alignment, size);
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) {
    errno = ENOMEM;
    return nullptr;
  }
  return next_memalign(alignment, size);
}

// Copies of strings made for the picture libraries are theirs too.
char* strdup(const char* text) {
  static const auto next_strdup = next<char* (*)(const char*)>("strdup");
  const bool is_spared = is_spared_caller(__builtin_return_address(0));
  sparing_depth += is_spared ? 1 : 0;
  char* copy = next_strdup(text);
  sparing_depth -= is_spared ? 1 : 0;
  return copy;
}

char* strndup(const char* text, std::size_t most) {
  static const auto next_strndup = next<char* (*)(const char*, std::size_t)>("strndup");
  const bool is_spared = is_spared_caller(__builtin_return_address(0));
  sparing_depth += is_spared ? 1 : 0;
  char* copy = next_strndup(text, most);
  sparing_depth -= is_spared ? 1 : 0;
  return copy;
}

ssize_t write(int fd, const void* bytes, std::size_t count) {
  if (is_failing(writes, failing_write)) {
    errno = ENOSPC;
    return -1;
  }
  return ::syscall(SYS_write, fd, bytes, count);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (is_failing(writes, failing_write)) {
    errno = ENOSPC;
    return -1;
  }
  return ::syscall(SYS_writev, fd, parts, count);
}

ssize_t pwrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  if (is_failing(writes, failing_write)) {
    errno = ENOSPC;
    return -1;
  }
  return ::syscall(SYS_pwrite64, fd, bytes, count, offset);
}

std::size_t fwrite(const void* bytes, std::size_t size, std::size_t count, FILE* file) {
  static const Fwrite next_fwrite = next<Fwrite>("fwrite");
  if (is_failing(writes, failing_write)) {
    errno = ENOSPC;
    return 0;
  }
  return next_fwrite(bytes, size, count, file);
}

// A thread's attributes, which AddressSanitizer asks for as each thread starts and cannot do
// without: its allocations are the sanitizer's, not the tool's.
int pthread_getattr_np(pthread_t thread, pthread_attr_t* attributes) {
  return spared<int (*)(pthread_t, pthread_attr_t*)>("pthread_getattr_np", thread, attributes);
}

// The font library's entry points that allocate for the font matching, run spared.
void* FcConfigGetCurrent() {
  return spared<void* (*)()>("FcConfigGetCurrent");
}
int FcInitBringUptoDate() {
  return spared<int (*)()>("FcInitBringUptoDate");
}
int FcConfigSubstitute(void* config, void* pattern, int kind) {
  return spared<int (*)(void*, void*, int)>("FcConfigSubstitute", config, pattern, kind);
}
void FcDefaultSubstitute(void* pattern) {
  const auto function = next<void (*)(void*)>("FcDefaultSubstitute");
  ++sparing_depth;
  function(pattern);
  --sparing_depth;
}
void* FcFontMatch(void* config, void* pattern, void* result) {
  return spared<void* (*)(void*, void*, void*)>("FcFontMatch", config, pattern, result);
}
void* FcPatternDuplicate(const void* pattern) {
  return spared<void* (*)(const void*)>("FcPatternDuplicate", pattern);
}

}  // extern "C"

// The global allocation functions, so that C++ allocations count the same with or without a
// sanitizer (whose own would otherwise take them): each hands on to the allocator above.
namespace {

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (is_failing(allocations, failing_allocation, __builtin_return_address(0))) return nullptr;
  if (size == 0) size = 1;
  return alignment > alignof(std::max_align_t) ? next_memalign(alignment, size) : next_malloc(size);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment = 0) {
  void* block = allocate(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  next_free(block);
}
void operator delete[](void* block) noexcept {
  next_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  next_free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  next_free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
  next_free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
  next_free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  next_free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  next_free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  next_free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  next_free(block);
}
