// gridcheck's two pictures of a cohort on the grids, drawn with Cairo from a MapInput.
//
// The cohort picture shows both grids in their projected positions, North up, every cell drawn:
// records placed on a cell in the colour of their count (viridis, logarithmic, legend with the
// counts at its ends), accepted cells with data and no record in one light tone, accepted cells
// without data in another, the cells no record is ever placed on in grey. Over the cells lie the
// parallels and meridians of every whole degree, labelled on the west and south edges, the coast
// and the state borders, and a few cities (geography.h). Each kind of record the run does not
// place has a mark of its own, named by the audit's word: outside the grids a red dot where it
// falls within the frame (the grids and 40 km around them), or a purple diamond where it lies
// with latitude and longitude swapped when that is on the grids, or a brown triangle where it
// lies with a minus sign before its longitude when that is on the grids; on a cell never used an
// orange
// dot; on a cell without data a black cross; a placed record whose window is empty a grey
// square on its cell. The month picture has one panel per
// month, 2014-01 to 2016-12, each cell shaded by whether that month's file held a row for it,
// and a missing file's grid in a colour of its own. Both carry a title line (cohort_title,
// month_title) and a legend, set in DejaVu Sans through fontconfig. Geometry: map_geometry.h;
// colours: map_colours.h.
//
// The format follows the file name's extension: ".png", ".svg" or ".pdf" (any letter case). A
// file is written whole or the call says why not: "cannot write PATH: REASON", REASON being the
// system's text for the failed open or write, or Cairo's. The file is created or overwritten.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "map/map_input.h"

namespace gridexposure::map {

enum class PictureFormat { png, svg, pdf };
std::optional<PictureFormat> picture_format_of(std::string_view path);

// "12 records: 7 placed, 2 empty window, 3 not placed; North 3/36 months, South 3/36" (months
// whose file held a row); the empty windows and the records not placed only when there are any,
// followed by ", 4 not reached" when the run ends before the last record.
std::string cohort_title(const MapInput& input);

// The legend's lines for the records, each with the mark drawn before it (none for a line that
// goes on from the one above, or for a kind that is not drawn).
enum class LegendMark {
  none,
  empty_window,
  outside_grids,
  swapped,
  unsigned_longitude,
  outside_accepted,
  no_data
};
struct LegendLine {
  LegendMark mark;
  std::string text;
  bool operator==(const LegendLine&) const = default;
};
std::vector<LegendLine> record_legend(const MapInput& input);
// "Monthly files 2014-01 to 2016-12: North 3/36 months, South 3/36".
std::string month_title(const MapInput& input);

// Each returns nothing when the file is written, otherwise why it is not.
std::optional<std::string> write_cohort_picture(const MapInput& input, const std::string& path);
std::optional<std::string> write_month_picture(const MapInput& input, const std::string& path);

// Frees the font and surface caches Cairo and fontconfig keep for the life of the process, so
// that a leak checker sees only what the process itself still holds. Call it once, after the last
// picture.
void release_picture_caches();

}  // namespace gridexposure::map
