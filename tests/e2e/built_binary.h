// What the tests that run the built gridexposure share: where it is, and reading back a file it
// wrote, byte for byte.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace gridexposure::e2e {

inline const std::filesystem::path gridexposure_binary =
    std::filesystem::path(GRIDEXPOSURE_BUILD_DIR) / "gridexposure";

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace gridexposure::e2e
