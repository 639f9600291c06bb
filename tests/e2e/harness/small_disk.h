// A small tmpfs mounted on a folder for as long as it lives: a disk that takes part of what is
// written and then refuses more. Mounting needs root; a test without it skips itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace gridexposure::e2e {

// The disk space a file holds, in bytes: its blocks, which may exceed its size.
std::uintmax_t allocated_bytes(const std::filesystem::path& path);

class SmallDisk {
 public:
  // Mounts a tmpfs of `size` ("1m", "80m") on `where`, which is made first.
  SmallDisk(const std::filesystem::path& where, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool is_mounted() const { return is_mounted_; }
  // Why the mount failed, when it did.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path where_;
  bool is_mounted_ = false;
  std::string error_;
};

}  // namespace gridexposure::e2e
