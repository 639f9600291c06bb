// A file of given bytes in the temporary directory for a reader to open, removed at the end; its
// name is unique within the process and among processes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gridexposure::testing_files {

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("scratch_" + std::to_string(getpid()) + "_" + std::to_string(counter_++));
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Every byte of `file` (none when it is missing).
inline std::string file_contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace gridexposure::testing_files
