/*
 * Mounts a size-capped tmpfs in the constructor, keeping a refusal as error text rather than
 * throwing, and unmounts it in the destructor.
 */
#include "e2e/harness/small_disk.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace gridexposure::e2e {

std::uintmax_t allocated_bytes(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  // st_blocks counts 512-byte units whatever the file system's block size: 8 give 4096 bytes.
  return static_cast<std::uintmax_t>(status.st_blocks) * 512;
}

SmallDisk::SmallDisk(const std::filesystem::path& where, const std::string& size) : where_(where) {
  std::filesystem::create_directory(where_);
  const std::string options = "size=" + size;
  is_mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!is_mounted_) error_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Only a mount made here is undone; the folder itself stays.
  if (is_mounted_) ::umount(where_.c_str());
}

}  // namespace gridexposure::e2e
