// The main of a fuzz target built without libFuzzer: runs each given input through the target
// once, so that the ordinary test suite replays the saved inputs with the product's compiler.
//
//   fuzz_NAME PATH...
//
// A PATH is an input file, or a directory whose regular files (in name order; hidden files
// skipped) are each one input. Each input is handed over as a heap block of exactly its size,
// as libFuzzer does, so that a sanitizer build catches a read one byte past it. A failing
// property aborts inside the target; the replay itself exits 0 after the last input, 2 when a
// path cannot be read or no input was found.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
// Only some targets set something up once; libFuzzer calls it when it is defined.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

constexpr int unreadable_status = 2;

bool is_hidden(const fs::path& path) {
  return path.filename().string().starts_with('.');
}

// The input files a path names, or nothing when it names nothing readable.
std::vector<fs::path> inputs_of(const fs::path& path) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    if (fs::is_regular_file(path, error)) return {path};
    return {};
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file() && !is_hidden(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool replay(const fs::path& input) {
  std::ifstream in(input, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const auto block = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.get());
  std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(block.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<fs::path> inputs = inputs_of(argv[i]);
    if (inputs.empty()) {
      std::fprintf(stderr, "%s: no input found at %s\n", argv[0], argv[i]);
      return unreadable_status;
    }
    for (const fs::path& input : inputs) {
      if (!replay(input)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
        return unreadable_status;
      }
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "usage: %s PATH...   (input files or directories of them)\n", argv[0]);
    return unreadable_status;
  }
  std::fprintf(stderr, "replayed %zu inputs, every check held\n", replayed);
  return 0;
}
