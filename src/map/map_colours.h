// The colours of the pictures. Record counts are shown on viridis, a perceptually uniform scale
// from dark purple (fewest) to yellow (most), taken here as its ten standard samples joined
// linearly; the count's position on the scale is logarithmic, 1 at the dark end and the largest
// count of any cell at the light end, since a cohort piles up in a few cities. The tones of the
// cells without records and the marks lie off that scale, so that none can be read as a count.
#pragma once

#include <cstdint>

namespace gridexposure::map {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colour at position t of the scale, t from 0 to 1 (clamped).
Rgb viridis(double t);
// Where a count of at least 1 lies on the scale whose light end is `most` (1 when most is 1).
double count_position(uint32_t count, uint32_t most);

namespace tone {
inline constexpr Rgb background = {255, 255, 255};
inline constexpr Rgb text = {30, 30, 30};
inline constexpr Rgb grid_outline = {90, 90, 90};
// Cohort picture: accepted cells with data and no record, accepted cells without data, and the
// cells of the store that no record is ever placed on (North columns 1 to 6, South rows 61 on).
inline constexpr Rgb data_no_records = {208, 225, 242};
inline constexpr Rgb accepted_no_data = {246, 234, 216};
inline constexpr Rgb never_used = {190, 190, 190};
// Records outside the grids; outside the grids and on them with latitude and longitude swapped,
// or with a minus sign before the longitude; on a cell that is never used; on a cell without
// data; placed with an empty window.
inline constexpr Rgb outside_grids_mark = {228, 26, 28};
inline constexpr Rgb swapped_mark = {152, 78, 163};
inline constexpr Rgb unsigned_longitude_mark = {166, 86, 40};
inline constexpr Rgb outside_accepted_mark = {255, 127, 0};
inline constexpr Rgb no_data_mark = {0, 0, 0};
inline constexpr Rgb empty_window_mark = {110, 110, 110};
// Geography: the lines of whole degrees and their labels, the coast and borders, the cities.
inline constexpr Rgb graticule = {140, 140, 140};
inline constexpr Rgb graticule_text = {80, 80, 80};
inline constexpr Rgb coast = {50, 50, 50};
inline constexpr Rgb halo = {255, 255, 255};
// Month picture: the month's file held a row for the cell; it held none; the file is missing.
inline constexpr Rgb month_row = {59, 117, 175};
inline constexpr Rgb month_no_row = accepted_no_data;
inline constexpr Rgb month_file_missing = {235, 140, 130};
}  // namespace tone

}  // namespace gridexposure::map
