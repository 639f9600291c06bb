/*
 * Turns a MapInput's counts into the words of both pictures and writes each picture to a file.
 * Titles and legend are computed from the counts alone, without a Cairo context. Both write calls
 * go through write_picture, which picks the format from the path, opens a PictureFile, lets the
 * given draw function paint on its context and returns what finish() reports. No state is kept
 * here between calls: the caches that release_picture_caches frees belong to Cairo and fontconfig.
 */
#include "map/map_pictures.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cctype>
#include <string>
#include <utility>

#include "map/picture_drawings.h"
#include "map/picture_file.h"
#include "map/picture_parts.h"

namespace gridexposure::map {
namespace {

// Both titles end with this text, so a change here shows in both pictures. A file that was found
// but held no row does not add to a domain's count.
std::string months_per_domain(const MapInput& input) {
  std::string total = std::to_string(month_count);
  return std::string(grid::record_word(grid::Domain::North)) + " " +
         std::to_string(input.months_with_data(grid::Domain::North)) + "/" + total + " months, " +
         std::string(grid::record_word(grid::Domain::South)) + " " +
         std::to_string(input.months_with_data(grid::Domain::South)) + "/" + total;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for a negative value, so bytes above 127 in a path go through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Only the last dot counts, and only within the last path component: in "out.v2/map" the dot is at
// 3 and the slash at 6, so there is no extension. "a.png.svg" is an SVG.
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
  // The counts after the colon do not overlap: of 12 records, 7 placed and 2 with an empty window
  // leave 3 not placed when the run reaches them all. "placed" is shown even at zero, the later
  // kinds only when they occur.
  std::string title = grouped(input.records()) +
                      (input.records() == 1 ? " record: " : " records: ") +
                      grouped(input.placed()) + " placed";
  if (input.empty_windows() > 0) title += ", " + grouped(input.empty_windows()) + " empty window";
  if (input.not_placed() > 0) title += ", " + grouped(input.not_placed()) + " not placed";
  if (input.not_reached() > 0) title += ", " + grouped(input.not_reached()) + " not reached";
  return title + "; " + months_per_domain(input);
}

namespace {

std::string counted(std::string_view word, int64_t count) {
  return std::string(word) + ": " + grouped(count);
}

// "2 north, 1 east": the sides records beyond the picture lie on.
std::string sides_text(const BeyondFrame& beyond) {
  std::string text;
  for (auto [count, side] : {std::pair{beyond.north, "north"}, std::pair{beyond.east, "east"},
                             std::pair{beyond.south, "south"}, std::pair{beyond.west, "west"}}) {
    // A side without records adds neither text nor comma: 2 north, 0 east, 1 south gives "2 north,
    // 1 south".
    if (count == 0) continue;
    text += (text.empty() ? "" : ", ") + grouped(count) + " " + side;
  }
  return text;
}

void add_beyond_lines(std::vector<LegendLine>& lines, const BeyondFrame& beyond) {
  // total() includes the records without a position, which lie on no side: a total of 5 with 2 of
  // them leaves 3 beyond the picture. These lines carry no mark, so the caller adds them right
  // after the line they continue.
  const int64_t placed_beyond = beyond.total() - beyond.without_position;
  if (placed_beyond > 0) {
    lines.push_back({LegendMark::none, grouped(placed_beyond) + " beyond this picture:"});
    lines.push_back({LegendMark::none, sides_text(beyond)});
  }
  if (beyond.without_position > 0) {
    lines.push_back(
        {LegendMark::none, grouped(beyond.without_position) + " at a position not a number"});
  }
}

}  // namespace

std::vector<LegendLine> record_legend(const MapInput& input) {
  const OutcomeWords& words = input.words();
  std::vector<LegendLine> lines;
  lines.push_back({LegendMark::empty_window,
                   counted(words.empty_window, input.empty_windows()) + ", on their cells"});
  // These two kinds are counted apart but are still records outside the grids, so the total
  // includes them: 4 + 2 + 1 shows 7, followed by "2 of them" and "1 of them".
  const int64_t swapped = input.missed(Miss::swapped);
  const int64_t unsigned_longitude = input.missed(Miss::unsigned_longitude);
  lines.push_back({LegendMark::outside_grids,
                   counted(words.outside_grids,
                           input.missed(Miss::outside_grids) + swapped + unsigned_longitude)});
  // The swapped and unsigned kinds need no such lines: they are drawn on the grids, which lie
  // within the frame.
  add_beyond_lines(lines, input.beyond_frame(Miss::outside_grids));
  if (swapped > 0) {
    lines.push_back({LegendMark::swapped, grouped(swapped) + " of them on the grids with"});
    lines.push_back({LegendMark::none, "latitude and longitude swapped,"});
    lines.push_back({LegendMark::none, "drawn where they would lie so"});
  }
  if (unsigned_longitude > 0) {
    lines.push_back({LegendMark::unsigned_longitude,
                     grouped(unsigned_longitude) + " of them on the grids with"});
    lines.push_back({LegendMark::none, "a minus sign before the longitude,"});
    lines.push_back({LegendMark::none, "drawn where they would lie so"});
  }
  lines.push_back(
      {LegendMark::outside_accepted,
       counted(words.outside_accepted_cells, input.missed(Miss::outside_accepted_cells))});
  add_beyond_lines(lines, input.beyond_frame(Miss::outside_accepted_cells));
  lines.push_back(
      {LegendMark::no_data, counted(words.no_data_cell, input.on_cells_without_data())});
  // Stops and errors reach MapInput as bare counts, with no cell or position, so there is nothing
  // to draw for them.
  if (input.stops() > 0) {
    lines.push_back({LegendMark::none, counted(words.stop, input.stops()) + ", not drawn"});
  }
  if (input.errors() > 0) {
    lines.push_back({LegendMark::none, counted(words.error, input.errors()) + ", not drawn"});
  }
  if (input.not_reached() > 0) {
    lines.push_back({LegendMark::none,
                     "not reached by the run: " + grouped(input.not_reached()) + ", not drawn"});
  }
  return lines;
}

std::string month_title(const MapInput& input) {
  return "Monthly files " + std::to_string(grid::iyear_start) + "-01 to " +
         std::to_string(grid::iyear_end) + "-12: " + months_per_domain(input);
}

namespace {

// Layout needs width_px and height_px, and Draw must accept the context and the input; that is all
// the two pictures have to share.
template <typename Layout, typename Draw>
std::optional<std::string> write_picture(const MapInput& input, const std::string& path,
                                         const Layout& layout, Draw draw) {
  // Tested before the file is opened, because opening truncates: a path with an unknown extension
  // leaves an existing file as it was.
  std::optional<PictureFormat> format = picture_format_of(path);
  if (!format) return "cannot write " + path + ": the name ends in none of .png, .svg and .pdf";
  PictureFile file(path, *format, layout.width_px, layout.height_px);
  // The context is null when the file did not open; finish() is still called, as it holds the
  // reason.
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
  // Cairo goes first, since its font caches hold fontconfig objects that FcFini expects to be
  // released. No Cairo object may be alive here; write_picture's are gone once it returns.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace gridexposure::map
