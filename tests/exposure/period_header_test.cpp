/*
 * Checks how a period file's header line becomes column numbers. Each header passes through a
 * scratch file and a LineReader into read_period_header, and the PeriodColumns that comes back is
 * compared with numbers worked out by hand. Columns count from 1, and 0 says that the header has
 * no such column.
 */
#include "exposure/period_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace gridexposure::exposure {
namespace {

PeriodColumns columns_of(const std::string& header_line) {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("period_header_" + std::to_string(getpid()));
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader opens it. The CRLF ending must change neither the columns nor the field
  // count.
  std::ofstream(path, std::ios::binary) << header_line << "\r\n";
  runtime::LineReader reader;
  EXPECT_TRUE(reader.open(5, path.string()));
  PeriodColumns columns = read_period_header(reader);
  std::filesystem::remove(path);
  return columns;
}

// A tag matches anywhere in a field, in its exact case: birth.year.in counts as year.in, but
// Latitude gives no latitude. One field serves one tag, so GridX_latitude gives x alone. Where
// several fields match, the last wins: id,idnumber,idnumber2 gives id column 3.
TEST(PeriodHeader, GivesEachFieldTheFirstTagItContains) {
  struct Case {
    const char* header;
    PeriodColumns expected;
  };
  // Fields: x, y, year_in, year_out, month_in, month_out, id, bb, lat, lon, field count.
  const Case cases[] = {
      {"idnumber,year.in,month.in,year.out,month.out,latitude,longitude",
       {0, 0, 2, 4, 3, 5, 1, 0, 6, 7, 7}},
      {"GridX,GridY,which.bb,idnumber,year.in,year.out,month.in,month.out",
       {1, 2, 5, 6, 7, 8, 4, 3, 0, 0, 8}},
      {"latitude_deg,longitude,birth.year.in,year.out,month.in,month.out,my idnumber",
       {0, 0, 3, 4, 5, 6, 7, 0, 1, 2, 7}},
      {"id,idnumber,idnumber2,year.in,year.out,month.in,month.out,latitude,longitude",
       {0, 0, 4, 5, 6, 7, 3, 0, 8, 9, 9}},
      {"GridX_latitude,GridY,idnumber.which.bb,year.in,year.out,month.in,month.out,which.bb",
       {1, 2, 4, 5, 6, 7, 3, 8, 0, 0, 8}},
      {"name,Latitude,GridX,GridY,which.bb,idnumber,year.in,year.out,month.in,month.out,notes",
       {3, 4, 7, 8, 9, 10, 6, 5, 0, 0, 11}},
      {"GridX,GridY,which.bb,latitude,longitude,idnumber,year.in,year.out,month.in,month.out",
       {1, 2, 7, 8, 9, 10, 6, 3, 4, 5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    PeriodColumns got = columns_of(c.header);
    const PeriodColumns& e = c.expected;
    EXPECT_EQ(got.icol_x, e.icol_x);
    EXPECT_EQ(got.icol_y, e.icol_y);
    EXPECT_EQ(got.icol_year_in, e.icol_year_in);
    EXPECT_EQ(got.icol_year_out, e.icol_year_out);
    EXPECT_EQ(got.icol_month_in, e.icol_month_in);
    EXPECT_EQ(got.icol_month_out, e.icol_month_out);
    EXPECT_EQ(got.icol_id, e.icol_id);
    EXPECT_EQ(got.icol_bb, e.icol_bb);
    EXPECT_EQ(got.icol_lat, e.icol_lat);
    EXPECT_EQ(got.icol_lon, e.icol_lon);
    EXPECT_EQ(got.field_count, e.field_count);
  }
}

// The second header has a latitude but no longitude, so its records go by their grid columns.
TEST(PeriodHeader, PlacesByCoordinatesOnlyWhenBothColumnsExist) {
  EXPECT_TRUE(columns_of("idnumber,year.in,month.in,year.out,month.out,latitude,longitude")
                  .is_by_location());
  EXPECT_FALSE(
      columns_of("latitude,GridX,GridY,which.bb,idnumber,year.in,year.out,month.in,month.out")
          .is_by_location());
}

}  // namespace
}  // namespace gridexposure::exposure
