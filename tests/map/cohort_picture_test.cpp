/*
 * Checks the cohort and month pictures from the counts behind them to the files written. Tests
 * fill a MapInput with cells, records and months, then either read its counters, title and legend
 * directly or write a picture and look at it again. PNG files are decoded and sampled at chosen
 * pixels, while SVG and PDF files are checked only for form. The pixel checks take their positions
 * from cohort_layout, the same frame the picture is expected to use, so they follow a change of
 * layout. Failures to write must come back as a message, and success as an empty optional.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <vector>

#include "map/map_geometry.h"
#include "map/map_pictures.h"
#include "picture_reader.h"

namespace gridexposure::map {
namespace {

namespace fs = std::filesystem;
constexpr grid::Domain north = grid::Domain::North;
constexpr grid::Domain south = grid::Domain::South;

// Gives a path in a directory shared by these tests, creating the directory if needed. Files stay
// there afterwards, so a test must cope with one left by an earlier run.
fs::path scratch_file(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / "tests_map";
  fs::create_directories(dir);
  return dir / name;
}

// The words are matched to outcomes by position, so their order matters. The legend test expects
// several of them letter for letter.
constexpr OutcomeWords audit_words = {
    "placed",       "empty-window", "outside-grids", "outside-accepted-cells",
    "no-data-cell", "stop",         "error"};

// A small cohort: a few cells with data, records piled on some, and records that miss.
MapInput small_cohort() {
  // The 120 lines are fully used up: 111 placed, 1 empty window, 1 on a cell without data and 7
  // missed. Adding a record here without raising the line count would break that balance, and
  // other tests rely on the exact counts.
  MapInput input;
  input.set_record_lines(120);
  input.set_outcome_words(audit_words);
  for (int32_t x : {40, 41, 42}) input.mark_cell_with_data(north, x, 50);
  input.mark_cell_with_data(south, 20, 30);
  for (int i = 0; i < 100; ++i) input.count_placed(north, 40, 50);
  input.count_placed(north, 41, 50);
  for (int i = 0; i < 10; ++i) input.count_placed(south, 20, 30);
  input.count_empty_window(north, 42, 50);
  input.count_on_cell_without_data(north, 61, 61);
  input.add_missed_position(Miss::outside_grids, 0, -225);  // the strip between the grids
  input.add_missed_position(Miss::outside_grids, 400, 0);   // east of both grids
  input.add_missed_position(Miss::outside_grids, 5000, 5000);
  input.add_missed_position(Miss::outside_grids, std::numeric_limits<double>::quiet_NaN(), 0);
  input.add_missed_position(Miss::swapped, 100, -300);
  input.add_missed_position(Miss::unsigned_longitude, 200, -300);
  // Missed positions are in kilometres. From the western edge at -225, (-210 + 225) / 4 + 1 =
  // 4.75, which is column 4, short of North's first accepted column, 7.
  input.add_missed_position(Miss::outside_accepted_cells, -210, 100);  // North column 4
  return input;
}

struct CellPoint {
  double x, y;
};
// Goes through the cell's box in kilometres to the pixel at its middle, well away from the edges,
// where a neighbouring cell's colour could be picked up.
CellPoint cell_centre_px(const PixelFrame& frame, grid::Domain domain, int32_t x, int32_t y) {
  KmBox cell = cell_km(domain, x, y);
  return {frame.px_x((cell.west + cell.east) / 2), frame.px_y((cell.south + cell.north) / 2)};
}

TEST(CohortPicture, ColoursEachCellByWhatTheRunDoesThere) {
  fs::path path = scratch_file("cohort.png");
  ASSERT_EQ(write_cohort_picture(small_cohort(), path), std::nullopt);
  PngPixels png(path);
  // The size and pixel checks below mean nothing unless the file was decoded, so the test stops
  // here if it was not.
  ASSERT_TRUE(png.is_read());
  CohortLayout layout = cohort_layout();
  EXPECT_EQ(png.width(), layout.width_px);
  EXPECT_EQ(png.height(), layout.height_px);

  struct Case {
    const char* name;
    grid::Domain domain;
    int32_t x, y;
    Rgb colour;
  };
  // Colour follows the logarithm of the count against the fullest cell, here 100 records: log 1 /
  // log 100 = 0, log 10 / log 100 = 0.5 and log 100 / log 100 = 1. Where the grids overlap,
  // North's accepted cell must hide South's unused row. Marks are expected to cover the centre of
  // their cell.
  const Case cases[] = {
      {"the most records: the light end of viridis", north, 40, 50, {253, 231, 37}},
      {"one record: the dark end of viridis", north, 41, 50, {68, 1, 84}},
      {"10 of at most 100: halfway on the logarithmic scale", south, 20, 30, viridis(0.5)},
      {"an empty window: its square on a cell with data", north, 42, 50, tone::empty_window_mark},
      {"data and no record", north, 43, 49, tone::accepted_no_data},
      {"accepted, without data", north, 60, 60, tone::accepted_no_data},
      {"North column 6 is never used", north, 6, 50, tone::never_used},
      {"North column 1 is never used", north, 1, 108, tone::never_used},
      {"South row 61 east of the North grid is never used", south, 100, 61, tone::never_used},
      {"North's cell lies over South's never-used row", north, 60, 2, tone::accepted_no_data},
      {"a record on a cell without data: its cross", north, 61, 61, tone::no_data_mark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPoint point = cell_centre_px(layout.map, c.domain, c.x, c.y);
    EXPECT_EQ(png.at(point.x, point.y), c.colour);
  }
  EXPECT_EQ(viridis(0.5), (Rgb{35, 144, 140}));  // between the 5th and 6th samples
}

TEST(CohortPicture, MarksEachKindOfRecordNotPlacedWhereItLies) {
  fs::path path = scratch_file("cohort-marks.png");
  ASSERT_EQ(write_cohort_picture(small_cohort(), path), std::nullopt);
  PngPixels png(path);
  ASSERT_TRUE(png.is_read());
  // If the layout is returned by value, binding a reference straight to its member keeps the whole
  // temporary alive until the test ends.
  const PixelFrame& frame = cohort_layout().map;
  struct Case {
    const char* name;
    double x_km, y_km;
    Rgb colour;
  };
  // The last two cases have no record near them. The one 10 km along the strip shows that the mark
  // at (0, -225) stays small and leaves the ground beside it visible.
  const Case cases[] = {
      {"outside-grids, in the strip", 0, -225, tone::outside_grids_mark},
      {"outside-grids, east of the grids", 400, 0, tone::outside_grids_mark},
      {"swapped, where it would lie so", 100, -300, tone::swapped_mark},
      {"a longitude without its sign, where it would lie with it", 200, -300,
       tone::unsigned_longitude_mark},
      {"outside-accepted-cells, on North column 4", -210, 100, tone::outside_accepted_mark},
      {"no record, on the sea west of the South grid", -150, -300, tone::background},
      {"10 km along the strip, on South's never-used rows", 10, -225, tone::never_used},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(png.at(frame.px_x(c.x_km), frame.px_y(c.y_km)), c.colour);
  }
}

TEST(MapInput, CountsWhatLiesBeyondThePictureAndIgnoresCellsBeyondTheStore) {
  MapInput input = small_cohort();
  // All 4 misses are counted, but only 2 keep a position to draw. The one at (5000, 5000) and the
  // NaN go to the beyond-frame count instead, so the two groups must add up to the total.
  EXPECT_EQ(input.missed(Miss::outside_grids), 4);
  EXPECT_EQ(input.beyond_frame(Miss::outside_grids).total(), 2) << "far away, and a NaN";
  EXPECT_EQ(input.missed_positions(Miss::outside_grids).size(), 2u);
  EXPECT_EQ(input.missed_positions(Miss::swapped).size(), 1u);
  EXPECT_EQ(input.most_placed_on_one_cell(), 100u);
  EXPECT_EQ(input.on_cells_without_data(), 1);

  struct Cell {
    grid::Domain domain;
    int32_t x, y;
  };
  // Each case is one step outside the store: a domain value that is neither North nor South,
  // column 0 or 103, row 0 or 109. Both the writes and the reads must ignore it, rather than reach
  // a neighbouring cell's counter.
  for (Cell cell : {Cell{grid::Domain{0}, 5, 5}, Cell{grid::Domain{3}, 5, 5}, Cell{north, 0, 5},
                    Cell{north, 103, 5}, Cell{south, 5, 0}, Cell{south, 5, 109}}) {
    input.count_placed(cell.domain, cell.x, cell.y);
    input.count_empty_window(cell.domain, cell.x, cell.y);
    input.mark_cell_with_data(cell.domain, cell.x, cell.y);
    input.mark_month_row(cell.domain, 2014, 1, cell.x, cell.y);
    EXPECT_EQ(input.placed_on(cell.domain, cell.x, cell.y), 0u);
    EXPECT_EQ(input.empty_windows_on(cell.domain, cell.x, cell.y), 0u);
    EXPECT_FALSE(input.has_data(cell.domain, cell.x, cell.y));
  }
  // These months lie just before, inside the years but past month 12, and just after the period
  // 2014-01 to 2016-12. The row's cell (5, 5) is within the store, so only its month can rule it
  // out.
  input.mark_month_file_found(north, 2013, 12);
  input.mark_month_file_found(north, 2014, 13);
  input.mark_month_row(north, 2017, 1, 5, 5);
  EXPECT_EQ(input.months_with_data(north), 0);
}

TEST(CohortPicture, TitleGivesTheCountsAndTheMonthsWithDataPerDomain) {
  MapInput input;
  input.set_record_lines(1000000);
  for (int i = 0; i < 987654; ++i) input.count_placed(north, 50, 50);
  for (int32_t year = 2014; year <= 2016; ++year) {
    for (int32_t month = 1; month <= 12; ++month) {
      input.mark_month_file_found(north, year, month);
      input.mark_month_row(north, year, month, 50, 50);
      input.mark_month_file_found(south, year, month);
      // South's 2015-06 file holds a header and no row; its 2016-12 file is missing.
      if (!(year == 2015 && month == 6)) input.mark_month_row(south, year, month, 10, 10);
    }
  }
  input.mark_month_row(south, 2016, 12, 11, 11);
  // Records neither placed nor otherwise counted are what the run did not reach: 1,000,000 -
  // 987,654 = 12,346. A month needs a row to count, so South's 2015-06, with its file found but no
  // row, leaves 35 of 36.
  EXPECT_EQ(cohort_title(input),
            "1,000,000 records: 987,654 placed, 12,346 not reached; North 36/36 months, "
            "South 35/36");
  EXPECT_EQ(month_title(input),
            "Monthly files 2014-01 to 2016-12: North 36/36 months, South 35/36");
}

// What a cohort's records are, as the checker reports them to the picture.
struct Tally {
  // The tables below fill these by position, so a new or moved field shifts the meaning of every
  // case.
  int64_t lines, placed, empty_windows, outside_grids, swapped, no_data, stops;
};
// Repeats each counter call as often as the tally says, and marks no month, which is why titles
// built from it end in 0/36.
MapInput tallied(const Tally& tally) {
  MapInput input;
  input.set_record_lines(tally.lines);
  input.set_outcome_words(audit_words);
  for (int64_t i = 0; i < tally.placed; ++i) input.count_placed(north, 50, 50);
  for (int64_t i = 0; i < tally.empty_windows; ++i) input.count_empty_window(north, 50, 50);
  for (int64_t i = 0; i < tally.outside_grids; ++i) {
    // Starting at 5000 km north puts every one of these beyond the picture.
    input.add_missed_position(Miss::outside_grids, 0, 5000 + static_cast<double>(i));
  }
  for (int64_t i = 0; i < tally.swapped; ++i) input.add_missed_position(Miss::swapped, 0, 0);
  for (int64_t i = 0; i < tally.no_data; ++i) input.count_on_cell_without_data(north, 9, 9);
  for (int64_t i = 0; i < tally.stops; ++i) input.count_run_ending(true);
  return input;
}

// "Placed" is the audit's placed alone: a record with an empty window is counted apart, and
// every other record the run reaches as not placed.
TEST(CohortPicture, TitleCountsPlacedAsTheAuditDoes) {
  struct Case {
    Tally tally;
    const char* counts;
  };
  // Swapped positions, cells without data and stops join the outside-grids records as not placed:
  // 1 + 1 + 1 = 3 in the case of 12. What the counts leave over is not reached: 10 - 3 - 1 = 6 in
  // the last case. Parts that are zero are left out of the title, except placed.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, "0 records: 0 placed"},
      {{1, 1, 0, 0, 0, 0, 0}, "1 record: 1 placed"},
      {{1, 0, 0, 1, 0, 0, 0}, "1 record: 0 placed, 1 not placed"},
      {{2, 1, 1, 0, 0, 0, 0}, "2 records: 1 placed, 1 empty window"},
      {{2701, 1950, 751, 0, 0, 0, 0}, "2,701 records: 1,950 placed, 751 empty window"},
      {{12, 7, 2, 1, 1, 1, 0}, "12 records: 7 placed, 2 empty window, 3 not placed"},
      {{10, 3, 0, 0, 0, 0, 1}, "10 records: 3 placed, 1 not placed, 6 not reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(cohort_title(tallied(c.tally)),
              std::string(c.counts) + "; North 0/36 months, South 0/36");
  }
}

// Each kind keeps the audit's word; those beyond the picture are counted by the side they lie.
TEST(CohortPicture, LegendNamesEachKindByTheAuditsWord) {
  using M = LegendMark;
  // The tally covers 3 + 2 + 40 + 1 + 1 = 47 of the 60 lines and the calls below add 8, leaving 5
  // not reached. Swapped and unsigned-longitude records are also counted under outside-grids: 6 +
  // 40 + 1 = 47.
  MapInput input = tallied({60, 3, 2, 0, 40, 1, 1});
  const PixelFrame frame = cohort_layout().map;
  const KmBox& km = frame.km;
  input.add_missed_position(Miss::outside_grids, 0, km.north + 10);
  input.add_missed_position(Miss::outside_grids, 0, km.north + 5000);
  // A position past two edges is counted once, for the side it overshoots more: 30 km east against
  // 10 km south is east. The next one, 1 km west against 2 km south, is south.
  input.add_missed_position(Miss::outside_grids, km.east + 30, km.south - 10);  // more east
  input.add_missed_position(Miss::outside_grids, km.west - 1, km.south - 2);    // more south
  input.add_missed_position(Miss::outside_grids, std::numeric_limits<double>::quiet_NaN(), 0);
  input.add_missed_position(Miss::outside_grids, 0, 0);  // within the picture
  input.add_missed_position(Miss::outside_accepted_cells, -210, 100);
  input.add_missed_position(Miss::unsigned_longitude, 200, -300);
  const std::vector<LegendLine> expected = {
      {M::empty_window, "empty-window: 2, on their cells"},
      {M::outside_grids, "outside-grids: 47"},
      {M::none, "4 beyond this picture:"},
      {M::none, "2 north, 1 east, 1 south"},
      {M::none, "1 at a position not a number"},
      {M::swapped, "40 of them on the grids with"},
      {M::none, "latitude and longitude swapped,"},
      {M::none, "drawn where they would lie so"},
      {M::unsigned_longitude, "1 of them on the grids with"},
      {M::none, "a minus sign before the longitude,"},
      {M::none, "drawn where they would lie so"},
      {M::outside_accepted, "outside-accepted-cells: 1"},
      {M::no_data, "no-data-cell: 1"},
      {M::none, "stop: 1, not drawn"},
      {M::none, "not reached by the run: 5, not drawn"},
  };
  const std::vector<LegendLine> legend = record_legend(input);
  // Stops on a different length, since the loop indexes both lists by the same i.
  ASSERT_EQ(legend.size(), expected.size());
  for (std::size_t i = 0; i < legend.size(); ++i) {
    EXPECT_EQ(legend[i].text, expected[i].text);
    EXPECT_EQ(legend[i].mark, expected[i].mark) << expected[i].text;
  }
}

TEST(PictureFormat, FollowsTheExtension) {
  struct Case {
    const char* path;
    std::optional<PictureFormat> format;
  };
  // Only the last extension of the file name counts, in either case. A bare png has no dot, and in
  // maps.png/map the dot belongs to the directory, so neither names a format.
  const Case cases[] = {
      {"map.png", PictureFormat::png}, {"out/MAP.PNG", PictureFormat::png},
      {"map.svg", PictureFormat::svg}, {"map.pdf", PictureFormat::pdf},
      {"map.jpg", std::nullopt},       {"png", std::nullopt},
      {"maps.png/map", std::nullopt},  {"map.png.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(picture_format_of(c.path), c.format);
  }
}

TEST(PictureFile, VectorFormatsAreWellFormed) {
  MapInput input = small_cohort();
  fs::path svg = scratch_file("cohort.svg");
  fs::path months_svg = scratch_file("months.svg");
  ASSERT_EQ(write_cohort_picture(input, svg), std::nullopt);
  ASSERT_EQ(write_month_picture(input, months_svg), std::nullopt);
  for (const fs::path& path : {svg, months_svg}) {
    SCOPED_TRACE(path);
    // This needs xmllint on the PATH: without it the shell returns a non-zero status and the test
    // fails. The quotes keep a path with spaces in one piece.
    std::string command = "xmllint --noout '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_NE(read_bytes(path).find("<svg"), std::string::npos);
  }
  fs::path pdf = scratch_file("cohort.pdf");
  ASSERT_EQ(write_cohort_picture(input, pdf), std::nullopt);
  // A PDF begins with this signature; nothing past it is checked here.
  EXPECT_EQ(read_bytes(pdf).substr(0, 5), "%PDF-");
}

TEST(PictureFile, SaysWhyAFileCannotBeWritten) {
  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {"/nonexistent-directory/map.png",
       "cannot write /nonexistent-directory/map.png: No such file or directory"},
      {"map.gif", "cannot write map.gif: the name ends in none of .png, .svg and .pdf"},
  };
  // A full disk, in each format: the PDF surface drops the stream's write error itself.
  for (const char* name : {"full.png", "full.svg", "full.pdf"}) {
    fs::path full = scratch_file(name);
    // A link left by an earlier run would make create_symlink throw. Removing it deletes the link
    // itself and not its target.
    fs::remove(full);
    // On Linux /dev/full opens normally and fails each write with "No space left on device".
    // Linking to it keeps the extension in the name, which is what selects the format.
    fs::create_symlink("/dev/full", full);
    cases.push_back({full.string(), "cannot write " + full.string() + ": No space left on device"});
  }
  // Both writers must report the same text, so a change to one message has to be made for the
  // other as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write_cohort_picture(small_cohort(), c.path), c.message);
    EXPECT_EQ(write_month_picture(small_cohort(), c.path), c.message);
  }
}

}  // namespace
}  // namespace gridexposure::map
