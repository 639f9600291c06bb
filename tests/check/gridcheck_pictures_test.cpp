// gridcheck's --map and --map-months: gridcheck called in process on a small cohort in a scratch
// directory (the built tool where a file size limit is set), its pictures read back, and the
// pixels at the centres of known cells checked (never whole images: fonts differ between
// machines).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/gridcheck_in_process.h"
#include "e2e/harness/run_binary.h"
#include "grid/grid_model.h"
#include "map/map_colours.h"
#include "map/map_geometry.h"
#include "map/picture_reader.h"
#include "projection/projection.h"

namespace gridexposure::map {
namespace {

namespace fs = std::filesystem;
using e2e::Input;
using e2e::RunRequest;
using e2e::RunResult;
constexpr grid::Domain north = grid::Domain::North;
constexpr grid::Domain south = grid::Domain::South;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Three monthly files: North 2014-01 holds four cells, North 2014-02 only one of them (a partial
// file), South 2014-01 one cell; the other 69 are missing.
void write_monthly_files(const fs::path& dir) {
  write_file(dir / "PM_Zuvo_NORTHCA4KM.201401.csv",
             "x,y,pm25\n36,94,10.5\n37,94,11\n38,94,12\n40,60,8\n");
  write_file(dir / "PM_Zuvo_NORTHCA4KM.201402.csv", "x,y,pm25\n36,94,9.5\n");
  write_file(dir / "PM_Zuvo_SOUTHCA4KM.201401.csv", "x,y,pm25\n65,38,20\n");
}

const std::string cell_header =
    "idnumber,year.in,month.in,year.out,month.out,GridX,GridY,which.bb\n";

// Records by grid cell: three on North (36, 94), one on South (65, 38), one whose window misses
// 2014-2016 on North (38, 94), one on North (61, 61), which no file holds, and one on North
// column 2, which no record is ever placed on.
const std::string cell_table = cell_header +
                               "1,2014,1,2014,2,36,94,North\n"
                               "2,2014,1,2014,1,36,94,North\n"
                               "3,2014,2,2014,2,36,94,North\n"
                               "4,2014,1,2014,1,65,38,South\n"
                               "5,2005,1,2012,12,38,94,North\n"
                               "6,2014,1,2014,1,61,61,North\n"
                               "7,2014,1,2014,1,2,80,North\n";

class GridcheckPictures : public ::testing::Test {
 protected:
  void SetUp() override { write_monthly_files(dir_.path()); }

  RunResult run(const std::vector<std::string>& args, const std::string& table) const {
    RunRequest request;
    request.args = args;
    request.work_dir = dir_.path();
    request.stdin_from = Input::bytes(table);
    return check_test::run_gridcheck_here(request);
  }

  fs::path path(const std::string& name) const { return dir_.path() / name; }

 private:
  e2e::ScratchDirectory dir_{"gridcheck_pictures"};
};

struct CellColour {
  const char* name;
  grid::Domain domain;
  int32_t x, y;
  Rgb colour;
};

Rgb at_cell_centre(const PngPixels& png, const PixelFrame& frame, grid::Domain domain, int32_t x,
                   int32_t y) {
  const KmBox cell = cell_km(domain, x, y);
  return png.at(frame.px_x((cell.west + cell.east) / 2), frame.px_y((cell.south + cell.north) / 2));
}

TEST_F(GridcheckPictures, TheMapColoursEachCellByWhatTheRunDoesThere) {
  const RunResult result = run({"--map", "map.png"}, cell_table);
  ASSERT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  const PngPixels png(path("map.png"));
  ASSERT_TRUE(png.is_read());
  const CohortLayout layout = cohort_layout();
  ASSERT_EQ(png.width(), layout.width_px);

  const CellColour cases[] = {
      {"three records, the most on a cell: the light end of the scale", north, 36, 94, viridis(1)},
      {"one record: the dark end", south, 65, 38, viridis(0)},
      {"a window outside 2014-2016: the empty window's mark, not a count", north, 38, 94,
       tone::empty_window_mark},
      {"data and no record", north, 37, 94, tone::data_no_records},
      {"a partial file's cell has data too", north, 40, 60, tone::data_no_records},
      {"accepted, without data, no record", north, 60, 60, tone::accepted_no_data},
      {"a record on a cell without data: its mark", north, 61, 61, tone::no_data_mark},
      {"North column 3: never used", north, 3, 50, tone::never_used},
      {"a named cell in North column 2: the outside-accepted-cells mark", north, 2, 80,
       tone::outside_accepted_mark},
  };
  for (const CellColour& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(at_cell_centre(png, layout.map, c.domain, c.x, c.y), c.colour);
  }
}

// The run stops at line 4 (a window past 2016): the records after it, on into the next chunk of
// records, are placed nowhere, so they neither brighten a cell nor mark one.
TEST_F(GridcheckPictures, RecordsAfterTheRunsEndAreNotDrawn) {
  std::string table = cell_header +
                      "1,2014,1,2014,2,36,94,North\n"
                      "2,2014,1,2014,1,36,94,North\n"
                      "3,2014,1,2014,1,65,38,South\n"
                      "4,2017,1,2017,2,37,94,North\n"
                      "5,2014,1,2014,1,61,61,North\n"
                      "6,2014,1,2014,1,2,80,North\n";
  for (int i = 0; i < 1000; ++i) table += "7,2014,1,2014,1,65,38,South\n";
  const RunResult result = run({"--map", "map.png"}, table);
  ASSERT_EQ(result.exit_status(), 1) << result.stderr_bytes;
  const PngPixels png(path("map.png"));
  ASSERT_TRUE(png.is_read());
  const CohortLayout layout = cohort_layout();
  const CellColour cases[] = {
      {"two records before the end: the most on a cell", north, 36, 94, viridis(1)},
      {"one record before the end, a thousand after: the dark end", south, 65, 38, viridis(0)},
      {"the record the run stops at", north, 37, 94, tone::data_no_records},
      {"a cell without data, its record after the end", north, 61, 61, tone::accepted_no_data},
      {"a cell never used, its record after the end", north, 2, 80, tone::never_used},
  };
  for (const CellColour& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(at_cell_centre(png, layout.map, c.domain, c.x, c.y), c.colour);
  }
}

TEST_F(GridcheckPictures, RecordsByLocationAreDrawnAtTheirProjectedPositions) {
  // A point of the strip between the grids, 225 km south of the projection's origin.
  const double strip_x_km = 0;
  const double strip_y_km = -225;
  float strip_lat = 0;
  float strip_lon = 0;
  projection::lam2ll(grid::grid_projection, strip_x_km * grid::metres_per_km,
                     strip_y_km * grid::metres_per_km, strip_lat, strip_lon);
  const std::string table =
      "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n"
      "1,2014,1,2014,1,38.5,-121.5\n"
      "2,2014,1,2014,1," +
      std::to_string(strip_lat) + "," + std::to_string(strip_lon) + "\n";
  const RunResult result = run({"--map", "map.png"}, table);
  ASSERT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  const PngPixels png(path("map.png"));
  ASSERT_TRUE(png.is_read());
  const PixelFrame frame = cohort_layout().map;
  EXPECT_EQ(at_cell_centre(png, frame, north, 36, 94), viridis(1));
  EXPECT_EQ(png.at(frame.px_x(strip_x_km), frame.px_y(strip_y_km)), tone::outside_grids_mark);
}

// A record whose latitude and longitude are swapped lies outside the grids; swapped back it lies
// on North (36, 94), where its own mark is drawn, apart from the other records outside the grids.
// So does a record whose longitude lacks its minus sign, where it would lie with one.
TEST_F(GridcheckPictures, ARecordWithAnObviousSlipIsDrawnWhereItWouldLieWithout) {
  const std::string table =
      "idnumber,year.in,month.in,year.out,month.out,latitude,longitude\n"
      "1,2014,1,2014,1,-121.5,38.5\n"
      "2,2014,1,2014,1,33.5,-122\n"
      "3,2014,1,2014,1,34,118\n";
  const RunResult result = run({"--map", "map.png"}, table);
  ASSERT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  const PngPixels png(path("map.png"));
  ASSERT_TRUE(png.is_read());
  const PixelFrame frame = cohort_layout().map;
  double x_m = 0;
  double y_m = 0;
  projection::ll2lam(grid::grid_projection, 38.5f, -121.5f, x_m, y_m);
  EXPECT_EQ(png.at(frame.px_x(x_m / 1000), frame.px_y(y_m / 1000)), tone::swapped_mark);
  projection::ll2lam(grid::grid_projection, 33.5f, -122.0f, x_m, y_m);
  EXPECT_EQ(png.at(frame.px_x(x_m / 1000), frame.px_y(y_m / 1000)), tone::outside_grids_mark)
      << "on the sea, not swapped";
  projection::ll2lam(grid::grid_projection, 34.0f, -118.0f, x_m, y_m);
  EXPECT_EQ(png.at(frame.px_x(x_m / 1000), frame.px_y(y_m / 1000)), tone::unsigned_longitude_mark);
}

TEST_F(GridcheckPictures, TheMonthPictureShowsMissingAndPartialFiles) {
  const RunResult result = run({"--map-months", "months.png"}, cell_table);
  ASSERT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  const PngPixels png(path("months.png"));
  ASSERT_TRUE(png.is_read());
  const MonthLayout layout = month_layout();
  ASSERT_EQ(png.width(), layout.width_px);

  struct Case {
    const char* name;
    int32_t month_index;
    CellColour cell;
  };
  const Case cases[] = {
      {"2014-01 North holds the cell", 0, {"", north, 40, 60, tone::month_row}},
      {"2014-02 North is partial", 1, {"", north, 40, 60, tone::month_no_row}},
      {"2014-02 North holds its one row", 1, {"", north, 36, 94, tone::month_row}},
      {"2014-03 North is missing", 2, {"", north, 40, 60, tone::month_file_missing}},
      {"2014-01 South holds the cell", 0, {"", south, 65, 38, tone::month_row}},
      {"2016-12 South is missing", 35, {"", south, 65, 38, tone::month_file_missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(at_cell_centre(png, layout.panel(c.month_index), c.cell.domain, c.cell.x, c.cell.y),
              c.cell.colour);
  }
}

TEST_F(GridcheckPictures, SvgAndPdfFollowTheFileNames) {
  const RunResult result = run({"--map", "map.svg", "--map-months", "months.PDF"}, cell_table);
  ASSERT_EQ(result.exit_status(), 0) << result.stderr_bytes;
  RunRequest xmllint;
  xmllint.program = "/usr/bin/xmllint";
  xmllint.args = {"--noout", path("map.svg").string()};
  xmllint.is_wrapped = false;
  const RunResult lint = e2e::run_binary(xmllint);
  EXPECT_EQ(lint.exit_status(), 0) << lint.stderr_bytes;
  EXPECT_NE(e2e::read_bytes(path("map.svg")).find("<svg"), std::string::npos);
  EXPECT_EQ(e2e::read_bytes(path("months.PDF")).substr(0, 5), "%PDF-");
}

TEST_F(GridcheckPictures, APictureThatCannotBeHadEndsWithStatusTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {"an unknown format",
       {"--map", "map.gif"},
       "gridcheck: --map FILE must end in .png, .svg or .pdf"},
      {"no extension",
       {"--map-months=months"},
       "gridcheck: --map-months FILE must end in .png, .svg or .pdf"},
      {"given twice", {"--map", "a.png", "--map", "b.png"}, "gridcheck: --map is given twice"},
      {"a missing directory",
       {"--map", "no-such-dir/map.png"},
       "gridcheck: cannot write no-such-dir/map.png: No such file or directory"},
      {"a full disk",
       {"--map", "full.pdf"},
       "gridcheck: cannot write full.pdf: No space left on device"},
  };
  fs::create_symlink("/dev/full", path("full.pdf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run(c.args, cell_table);
    EXPECT_EQ(result.exit_status(), 2);
    EXPECT_NE(result.stderr_bytes.find(c.message), std::string::npos) << result.stderr_bytes;
  }
}

// A disk that fills part-way through a picture, as a file size limit (in 512-byte blocks): every
// format must say so and end with status 2, not leave a cut-off file behind a status 0. Cairo's
// PDF surface drops some failed writes itself, depending on where in the file they fall. The
// limit is the process's: the built tool is run under it.
TEST_F(GridcheckPictures, APictureCutOffPartWayEndsWithStatusTwo) {
  ASSERT_TRUE(fs::exists(e2e::built_program("gridcheck"))) << e2e::built_program("gridcheck");
  for (const char* blocks : {"2", "8", "32"}) {
    for (const char* option : {"--map", "--map-months"}) {
      for (const char* name : {"cut.png", "cut.svg", "cut.pdf"}) {
        SCOPED_TRACE(std::string(blocks) + " blocks, " + option + " " + name);
        RunRequest request;
        request.program = "/bin/sh";
        request.args = {"-c",
                        std::string("trap '' XFSZ; ulimit -f ") + blocks + "; exec \"$0\" \"$@\"",
                        e2e::built_program("gridcheck").string(), option, name};
        request.is_wrapped = false;
        request.work_dir = path("");
        request.stdin_from = Input::bytes(cell_table);
        const RunResult result = e2e::run_binary(request);
        EXPECT_EQ(result.exit_status(), 2);
        const std::string message =
            std::string("gridcheck: cannot write ") + name + ": File too large";
        EXPECT_NE(result.stderr_bytes.find(message), std::string::npos) << result.stderr_bytes;
      }
    }
  }
}

}  // namespace
}  // namespace gridexposure::map
