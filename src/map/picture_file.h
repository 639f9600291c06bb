// A Cairo surface of the requested format that streams into one file, and its error on finish.
#pragma once

#include <cairo.h>

#include <cstdio>
#include <optional>
#include <string>

#include "map/map_pictures.h"

namespace gridexposure::map {

class PictureFile {
 public:
  // Opens `path` for writing and a surface of `format` of that size (pixels, or points for PDF).
  // On failure context() is null and finish() says why.
  PictureFile(const std::string& path, PictureFormat format, int width, int height);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  cairo_t* context() const { return context_; }
  // Completes the picture and closes the file; returns why it could not be written, if so.
  std::optional<std::string> finish();

 private:
  static cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned length);
  std::optional<std::string> failure(cairo_status_t status) const;
  void release();

  std::string path_;
  PictureFormat format_;
  std::FILE* file_ = nullptr;
  int open_errno_ = 0;
  int write_errno_ = 0;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* context_ = nullptr;
};

}  // namespace gridexposure::map
