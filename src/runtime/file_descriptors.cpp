#include "runtime/file_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gridexposure::runtime {

int open_above_standard_streams(const char* path, int flags, mode_t mode) {
  int fd = ::open(path, flags | O_CLOEXEC, mode);
  if (fd < 0 || fd >= lowest_file_descriptor) return fd;
  // A standard descriptor was free: move the file off it and leave the standard one closed.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest_file_descriptor);
  int error_number = errno;
  ::close(fd);
  errno = error_number;
  return moved;
}

}  // namespace gridexposure::runtime
