#include "map/map_pictures.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cctype>
#include <string>

#include "map/picture_drawings.h"
#include "map/picture_file.h"
#include "map/picture_parts.h"

namespace gridexposure::map {
namespace {

std::string months_per_domain(const MapInput& input) {
  std::string total = std::to_string(month_count);
  return std::string(grid::record_word(grid::Domain::North)) + " " +
         std::to_string(input.months_with_data(grid::Domain::North)) + "/" + total + " months, " +
         std::string(grid::record_word(grid::Domain::South)) + " " +
         std::to_string(input.months_with_data(grid::Domain::South)) + "/" + total;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<PictureFormat> picture_format_of(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string extension = lower_case(path.substr(dot));
  if (extension == ".png") return PictureFormat::png;
  if (extension == ".svg") return PictureFormat::svg;
  if (extension == ".pdf") return PictureFormat::pdf;
  return std::nullopt;
}

std::string cohort_title(const MapInput& input) {
  const char* noun = input.records() == 1 ? " record, " : " records, ";
  return grouped(input.records()) + noun + grouped(input.placed()) + " placed; " +
         months_per_domain(input);
}

std::string month_title(const MapInput& input) {
  return "Monthly files " + std::to_string(grid::iyear_start) + "-01 to " +
         std::to_string(grid::iyear_end) + "-12: " + months_per_domain(input);
}

namespace {

template <typename Layout, typename Draw>
std::optional<std::string> write_picture(const MapInput& input, const std::string& path,
                                         const Layout& layout, Draw draw) {
  std::optional<PictureFormat> format = picture_format_of(path);
  if (!format) return "cannot write " + path + ": the name ends in none of .png, .svg and .pdf";
  PictureFile file(path, *format, layout.width_px, layout.height_px);
  if (file.context() != nullptr) draw(file.context(), input);
  return file.finish();
}

}  // namespace

std::optional<std::string> write_cohort_picture(const MapInput& input, const std::string& path) {
  return write_picture(input, path, cohort_layout(), draw_cohort_picture);
}

std::optional<std::string> write_month_picture(const MapInput& input, const std::string& path) {
  return write_picture(input, path, month_layout(), draw_month_picture);
}

void release_picture_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace gridexposure::map
