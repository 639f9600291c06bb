/*
 * Draws one month picture from a hand-marked input and reads single pixels back from the PNG. The
 * marks say which month files were found and which cells have a row in them; the drawing turns
 * these into tones, and the layout that gives the expected picture size also gives the panel in
 * which each cell is looked up. The marks must all be made before the picture is written.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "map/map_geometry.h"
#include "map/map_pictures.h"
#include "picture_reader.h"

namespace gridexposure::map {
namespace {

namespace fs = std::filesystem;
constexpr grid::Domain north = grid::Domain::North;
constexpr grid::Domain south = grid::Domain::South;

TEST(MonthPicture, ShadesEachPanelsCellsByItsMonthsFile) {
  MapInput input;
  // 2014-01: North has a row for (40, 50) and none for (42, 51); South's file is missing.
  input.mark_month_file_found(north, 2014, 1);
  input.mark_month_row(north, 2014, 1, 40, 50);
  // 2014-02: both files, South holding (20, 30) only.
  input.mark_month_file_found(north, 2014, 2);
  input.mark_month_row(north, 2014, 2, 42, 51);
  input.mark_month_file_found(south, 2014, 2);
  input.mark_month_row(south, 2014, 2, 20, 30);
  // 2016-12: South only.
  input.mark_month_file_found(south, 2016, 12);
  input.mark_month_row(south, 2016, 12, 20, 30);

  fs::path dir = fs::path(testing::TempDir()) / "tests_map";
  fs::create_directories(dir);
  fs::path path = dir / "months.png";
  // An empty optional means the picture was written; anything else ends the test here, before a
  // missing or stale file could be read.
  ASSERT_EQ(write_month_picture(input, path), std::nullopt);
  PngPixels png(path);
  ASSERT_TRUE(png.is_read());
  MonthLayout layout = month_layout();
  EXPECT_EQ(png.width(), layout.width_px);
  EXPECT_EQ(png.height(), layout.height_px);

  struct Case {
    const char* name;
    int32_t month_index;
    grid::Domain domain;
    int32_t x, y;
    Rgb colour;
  };
  // Months count from 2014-01 as 0, so 2015-06 is 12 + 5 = 17 and 2016-12 is 24 + 11 = 35. Nothing
  // was marked for month 17.
  const Case cases[] = {
      {"2014-01 North holds the cell", 0, north, 40, 50, tone::month_row},
      {"2014-01 North lacks the cell", 0, north, 42, 51, tone::month_no_row},
      {"2014-01 South is missing", 0, south, 20, 30, tone::month_file_missing},
      {"2014-02 North holds another cell", 1, north, 42, 51, tone::month_row},
      {"2014-02 North lacks the first", 1, north, 40, 50, tone::month_no_row},
      {"2014-02 South holds its cell", 1, south, 20, 30, tone::month_row},
      {"2014-02 South lacks its neighbour", 1, south, 21, 30, tone::month_no_row},
      {"2015-06 North is missing", 17, north, 40, 50, tone::month_file_missing},
      {"2016-12 South holds the cell", 35, south, 20, 30, tone::month_row},
      {"2016-12 North is missing", 35, north, 40, 50, tone::month_file_missing},
      {"North column 3 is never used", 1, north, 3, 50, tone::never_used},
      {"South row 100 east of North is never used", 1, south, 90, 100, tone::never_used},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelFrame panel = layout.panel(c.month_index);
    KmBox cell = cell_km(c.domain, c.x, c.y);
    // The cell's middle is sampled, away from its edges, where a neighbour's tone could blend in
    // or rounding could pick the next pixel.
    EXPECT_EQ(
        png.at(panel.px_x((cell.west + cell.east) / 2), panel.px_y((cell.south + cell.north) / 2)),
        c.colour);
  }
}

}  // namespace
}  // namespace gridexposure::map
