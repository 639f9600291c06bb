// Descriptors of the files a run opens.
//
// No file the run opens takes descriptor 0, 1 or 2. A run started with a standard stream closed
// (`<&-`, `>&-`, as some schedulers and daemons start programs) would otherwise read its period
// table from the first monthly file, or write its progress lines and averages into a value file.
// With the standard descriptors left alone, a closed standard input is a read the operating system
// refuses and a closed standard output a refused write, each a fatal error naming its stream.
#pragma once

#include <sys/types.h>

namespace gridexposure::runtime {

// Descriptors at or above this one are the only ones a file of the run is opened on.
inline constexpr int lowest_file_descriptor = 3;

// As open(2) with O_CLOEXEC, but the descriptor is 3 or above. Gives -1 with errno set on failure.
int open_above_standard_streams(const char* path, int flags, mode_t mode = 0);

}  // namespace gridexposure::runtime
