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

fs::path scratch_file(const std::string& name) {
  fs::path dir = fs::path(testing::TempDir()) / "tests_map";
  fs::create_directories(dir);
  return dir / name;
}

// A small cohort: a few cells with data, records piled on some, and records that miss.
MapInput small_cohort() {
  MapInput input;
  input.set_record_counts(120, 111);
  for (int32_t x : {40, 41, 42}) input.mark_cell_with_data(north, x, 50);
  input.mark_cell_with_data(south, 20, 30);
  for (int i = 0; i < 100; ++i) input.count_placed(north, 40, 50);
  input.count_placed(north, 41, 50);
  for (int i = 0; i < 10; ++i) input.count_placed(south, 20, 30);
  input.count_on_cell_without_data(north, 61, 61);
  input.add_unplaced_position(0, -225);  // the strip between the grids
  input.add_unplaced_position(400, 0);   // east of both grids
  input.add_unplaced_position(5000, 5000);
  input.add_unplaced_position(std::numeric_limits<double>::quiet_NaN(), 0);
  return input;
}

struct CellPoint {
  double x, y;
};
CellPoint cell_centre_px(const PixelFrame& frame, grid::Domain domain, int32_t x, int32_t y) {
  KmBox cell = cell_km(domain, x, y);
  return {frame.px_x((cell.west + cell.east) / 2), frame.px_y((cell.south + cell.north) / 2)};
}

TEST(CohortPicture, ColoursEachCellByWhatTheRunDoesThere) {
  fs::path path = scratch_file("cohort.png");
  ASSERT_EQ(write_cohort_picture(small_cohort(), path), std::nullopt);
  PngPixels png(path);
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
  const Case cases[] = {
      {"the most records: the light end of viridis", north, 40, 50, {253, 231, 37}},
      {"one record: the dark end of viridis", north, 41, 50, {68, 1, 84}},
      {"10 of at most 100: halfway on the logarithmic scale", south, 20, 30, viridis(0.5)},
      {"data and no record", north, 42, 50, tone::data_no_records},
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

TEST(CohortPicture, MarksRecordsOutsideTheAcceptedCellsWhereTheyLie) {
  fs::path path = scratch_file("cohort-marks.png");
  ASSERT_EQ(write_cohort_picture(small_cohort(), path), std::nullopt);
  PngPixels png(path);
  ASSERT_TRUE(png.is_read());
  const PixelFrame& frame = cohort_layout().map;
  EXPECT_EQ(png.at(frame.px_x(0), frame.px_y(-225)), tone::unplaced_mark) << "the strip";
  EXPECT_EQ(png.at(frame.px_x(400), frame.px_y(0)), tone::unplaced_mark) << "east of the grids";
  EXPECT_EQ(png.at(frame.px_x(400), frame.px_y(-100)), tone::background) << "no record there";
  EXPECT_EQ(png.at(frame.px_x(10), frame.px_y(-225)), tone::never_used)
      << "10 km along the strip, which lies on South's never-used rows";
}

TEST(MapInput, CountsWhatLiesBeyondThePictureAndIgnoresCellsBeyondTheStore) {
  MapInput input = small_cohort();
  EXPECT_EQ(input.unplaced_count(), 4);
  EXPECT_EQ(input.unplaced_beyond_frame(), 2) << "far away, and a NaN";
  EXPECT_EQ(input.unplaced_positions().size(), 2u);
  EXPECT_EQ(input.most_placed_on_one_cell(), 100u);
  EXPECT_EQ(input.on_cells_without_data(), 1);

  struct Cell {
    grid::Domain domain;
    int32_t x, y;
  };
  for (Cell cell : {Cell{grid::Domain{0}, 5, 5}, Cell{grid::Domain{3}, 5, 5}, Cell{north, 0, 5},
                    Cell{north, 103, 5}, Cell{south, 5, 0}, Cell{south, 5, 109}}) {
    input.count_placed(cell.domain, cell.x, cell.y);
    input.mark_cell_with_data(cell.domain, cell.x, cell.y);
    input.mark_month_row(cell.domain, 2014, 1, cell.x, cell.y);
    EXPECT_EQ(input.placed_on(cell.domain, cell.x, cell.y), 0u);
    EXPECT_FALSE(input.has_data(cell.domain, cell.x, cell.y));
  }
  input.mark_month_file_found(north, 2013, 12);
  input.mark_month_file_found(north, 2014, 13);
  input.mark_month_row(north, 2017, 1, 5, 5);
  EXPECT_EQ(input.months_with_data(north), 0);
}

TEST(CohortPicture, TitleGivesTheCountsAndTheMonthsWithDataPerDomain) {
  MapInput input;
  input.set_record_counts(1000000, 987654);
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
  EXPECT_EQ(cohort_title(input),
            "1,000,000 records, 987,654 placed; North 36/36 months, South 35/36");
  EXPECT_EQ(month_title(input),
            "Monthly files 2014-01 to 2016-12: North 36/36 months, South 35/36");
}

TEST(CohortPicture, TitleSaysRecordForOneRecordAndRecordsOtherwise) {
  struct Case {
    int64_t records, placed;
    const char* counts;
  };
  const Case cases[] = {
      {0, 0, "0 records, 0 placed"},
      {1, 1, "1 record, 1 placed"},
      {1, 0, "1 record, 0 placed"},
      {2, 1, "2 records, 1 placed"},
      {1001, 1000, "1,001 records, 1,000 placed"},
  };
  for (const Case& c : cases) {
    MapInput input;
    input.set_record_counts(c.records, c.placed);
    EXPECT_EQ(cohort_title(input), std::string(c.counts) + "; North 0/36 months, South 0/36");
  }
}

TEST(PictureFormat, FollowsTheExtension) {
  struct Case {
    const char* path;
    std::optional<PictureFormat> format;
  };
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
    std::string command = "xmllint --noout '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_NE(read_bytes(path).find("<svg"), std::string::npos);
  }
  fs::path pdf = scratch_file("cohort.pdf");
  ASSERT_EQ(write_cohort_picture(input, pdf), std::nullopt);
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
    fs::remove(full);
    fs::create_symlink("/dev/full", full);
    cases.push_back({full.string(), "cannot write " + full.string() + ": No space left on device"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(write_cohort_picture(small_cohort(), c.path), c.message);
    EXPECT_EQ(write_month_picture(small_cohort(), c.path), c.message);
  }
}

}  // namespace
}  // namespace gridexposure::map
