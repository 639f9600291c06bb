// Every test program of this folder ends by freeing Cairo's and fontconfig's caches, which the
// leak checker of the sanitizer build would otherwise report.
#include <gtest/gtest.h>

#include "map/map_pictures.h"

namespace gridexposure::map {
namespace {

class ReleasePictureCaches : public testing::Environment {
 public:
  void TearDown() override { release_picture_caches(); }
};

const testing::Environment* const release_at_exit =
    testing::AddGlobalTestEnvironment(new ReleasePictureCaches);

}  // namespace
}  // namespace gridexposure::map
