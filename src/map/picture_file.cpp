/*
 * Carries a Cairo drawing into a stdio file and keeps the first cause of failure for finish(). SVG
 * and PDF surfaces send their bytes through write_bytes as Cairo produces them, while a PNG is
 * drawn in memory and encoded in finish(). Errors are held in open_errno_, write_errno_ and
 * Cairo's own status. The order is construct, draw on context(), then finish() once; the
 * destructor releases whatever is left.
 */
#include "map/picture_file.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <cerrno>
#include <cstring>

namespace gridexposure::map {

PictureFile::PictureFile(const std::string& path, PictureFormat format, int width, int height)
    : path_(path), format_(format) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    // Kept at once, since later library calls may change errno before finish() reads it.
    open_errno_ = errno;
    return;
  }
  switch (format) {
    case PictureFormat::png:
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      break;
    case PictureFormat::svg:
      // Cairo keeps `this` for its callbacks, so the object must stay at its address while the
      // surface lives.
      surface_ = cairo_svg_surface_create_for_stream(write_bytes, this, width, height);
      cairo_svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PX);
      break;
    case PictureFormat::pdf:
      surface_ = cairo_pdf_surface_create_for_stream(write_bytes, this, width, height);
      break;
  }
  // cairo_create returns a context in an error state rather than null when the surface failed, so
  // finish() finds that error in its status.
  context_ = cairo_create(surface_);
}

PictureFile::~PictureFile() {
  release();
}

void PictureFile::release() {
  // The file closes last: destroying an unfinished SVG or PDF surface can still call write_bytes.
  if (context_ != nullptr) cairo_destroy(context_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  if (file_ != nullptr) std::fclose(file_);
  context_ = nullptr;
  surface_ = nullptr;
  file_ = nullptr;
}

cairo_status_t PictureFile::write_bytes(void* closure, const unsigned char* data, unsigned length) {
  auto* self = static_cast<PictureFile*>(closure);
  if (std::fwrite(data, 1, length, self->file_) == length) return CAIRO_STATUS_SUCCESS;
  // Never stored as zero, because zero means that no write failed.
  self->write_errno_ = errno != 0 ? errno : EIO;
  return CAIRO_STATUS_WRITE_ERROR;
}

// A failed write counts whether or not Cairo passes it on: its PDF surface drops some of them.
std::optional<std::string> PictureFile::failure(cairo_status_t status) const {
  if (status == CAIRO_STATUS_SUCCESS && write_errno_ == 0) return std::nullopt;
  if (status == CAIRO_STATUS_NO_MEMORY && write_errno_ == 0) return "out of memory";
  const char* reason =
      write_errno_ != 0 ? std::strerror(write_errno_) : cairo_status_to_string(status);
  return "cannot write " + path_ + ": " + reason;
}

std::optional<std::string> PictureFile::finish() {
  if (file_ == nullptr && open_errno_ == ENOMEM) return "out of memory";
  if (file_ == nullptr) return "cannot write " + path_ + ": " + std::strerror(open_errno_);
  // Read before the context is destroyed, as drawing errors are held there.
  cairo_status_t status = cairo_status(context_);
  cairo_destroy(context_);
  context_ = nullptr;
  if (status == CAIRO_STATUS_SUCCESS && format_ == PictureFormat::png) {
    // Cleared so that an ENOMEM seen below does not stem from an earlier call.
    errno = 0;
    status = cairo_surface_write_to_png_stream(surface_, write_bytes, this);
    // Cairo gives the PNG library's every failure as a PNG error, one for want of memory too:
    // the refused allocation's errno tells that one.
    if (status == CAIRO_STATUS_PNG_ERROR && write_errno_ == 0 && errno == ENOMEM) {
      status = CAIRO_STATUS_NO_MEMORY;
    }
  }
  // Writes out the rest of an SVG or PDF through file_, which therefore is cleared only
  // afterwards.
  cairo_surface_finish(surface_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  std::optional<std::string> problem = failure(status);
  std::FILE* file = file_;
  // Ownership passes to the local pointer, so release() cannot close the file again.
  file_ = nullptr;
  errno = 0;
  bool is_flushed = std::fflush(file) == 0;
  // Saved before fclose can overwrite it; the file is closed even when the flush failed.
  int flush_errno = errno;
  bool is_closed = std::fclose(file) == 0;
  if (!problem && !(is_flushed && is_closed)) {
    problem = "cannot write " + path_ + ": " + std::strerror(flush_errno != 0 ? flush_errno : EIO);
  }
  return problem;
}

}  // namespace gridexposure::map
