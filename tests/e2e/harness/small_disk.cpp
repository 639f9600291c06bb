#include "e2e/harness/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace gridexposure::e2e {

SmallDisk::SmallDisk(const std::filesystem::path& where, const std::string& size) : where_(where) {
  std::filesystem::create_directory(where_);
  const std::string options = "size=" + size;
  is_mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!is_mounted_) error_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (is_mounted_) ::umount(where_.c_str());
}

}  // namespace gridexposure::e2e
