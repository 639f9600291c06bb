// The geography under the cohort picture: its tables against the run's own placement, the degree
// labels, and the graticule and its labels found in the drawn picture where the projection puts
// them.
#include "map/geography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "exposure/placement.h"
#include "map/map_pictures.h"
#include "picture_reader.h"

namespace gridexposure::map {
namespace {

namespace fs = std::filesystem;

TEST(Geography, EveryCityLiesOnTheGridsAsTheRunPlacesIt) {
  for (const ReferencePlace& place : reference_places()) {
    SCOPED_TRACE(std::string(place.name));
    EXPECT_TRUE(exposure::place_by_location(static_cast<float>(place.at.lat_deg),
                                            static_cast<float>(place.at.lon_deg)));
  }
}

TEST(Geography, TheCoastAndBordersCloseOnThemselves) {
  const auto outline = coast_and_borders();
  ASSERT_GT(outline.size(), 2u);
  EXPECT_EQ(outline.front().lat_deg, outline.back().lat_deg);
  EXPECT_EQ(outline.front().lon_deg, outline.back().lon_deg);
  const std::vector<KmPosition> line = projected_line(outline);
  for (std::size_t i = 1; i < line.size(); ++i) {
    // Every step short enough to be drawn straight: 0.05 degrees of each is under 8 km.
    EXPECT_LT(std::hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y), 8.0) << i;
  }
}

TEST(Geography, ProjectsAsTheRunDoes) {
  const KmPosition origin = project_km({37, -120.5});
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  const KmPosition sacramento = project_km({38.5, -121.5});
  const exposure::LocationPlacement run = exposure::place_location(38.5f, -121.5f);
  EXPECT_EQ(sacramento.x, run.x_km);
  EXPECT_EQ(sacramento.y, run.y_km);
}

TEST(Geography, DegreeLabelsNameTheHemisphere) {
  struct Case {
    bool is_parallel;
    int degrees;
    const char* label;
  };
  const Case cases[] = {
      {true, 35, "35\u00b0N"},     {true, -10, "10\u00b0S"}, {true, 0, "0\u00b0"},
      {false, -118, "118\u00b0W"}, {false, 5, "5\u00b0E"},   {false, 0, "0\u00b0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(degree_label({c.is_parallel, c.degrees, {}}), c.label);
  }
}

TEST(Geography, EachLineIsLabelledWhereItMeetsItsEdge) {
  const KmBox frame = cohort_layout().map.km;
  int parallels = 0;
  int meridians = 0;
  for (const GraticuleLine& line : graticule_lines(frame)) {
    const std::optional<EdgeCrossing> at = label_crossing(line, frame);
    if (!at) continue;
    SCOPED_TRACE(degree_label(line));
    // The crossing lies on the line: the latitude or longitude there is the line's.
    float lat = 0;
    float lon = 0;
    projection::lam2ll(grid::grid_projection, at->x * grid::metres_per_km,
                       at->y * grid::metres_per_km, lat, lon);
    if (line.is_parallel) {
      ++parallels;
      EXPECT_EQ(at->x, frame.west);
      EXPECT_NEAR(lat, line.degrees, 1e-3);
    } else {
      ++meridians;
      EXPECT_EQ(at->y, frame.south);
      EXPECT_NEAR(lon, line.degrees, 1e-3);
    }
  }
  // The frame spans about 32.4 to 39.7 degrees north and 123.4 to 115.6 west.
  EXPECT_EQ(parallels, 7) << "33 to 39 north";
  EXPECT_EQ(meridians, 7) << "123 to 117 west";
}

// The picture of a cohort without records, read back where the projection puts each line. Each
// test draws its own file: CTest runs the tests of one suite in processes side by side.
class GraticulePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = fs::path(testing::TempDir()) / "tests_map";
    fs::create_directories(dir);
    path_ =
        dir / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png");
    ASSERT_EQ(write_cohort_picture(MapInput(), path_.string()), std::nullopt);
  }
  fs::path path_;
};

bool is_graticule(Rgb colour) {
  return colour == tone::graticule;
}

bool is_ink(Rgb colour) {
  return colour.r < 160 && colour.g < 160 && colour.b < 160;
}

TEST_F(GraticulePicture, DrawsEveryWholeDegreeWhereTheProjectionPutsIt) {
  const PngPixels png(path_);
  ASSERT_TRUE(png.is_read());
  const PixelFrame frame = cohort_layout().map;
  struct Case {
    const char* name;
    LatLon at;
    bool is_parallel;
  };
  const Case cases[] = {
      {"122 W over the sea", {33.5, -122}, false},
      {"119.5 W is no line", {36.5, -119.5}, false},
      {"119 W over North's cells", {36.5, -119}, false},
      {"117 W south of the South grid", {32.5, -117}, false},
      {"33 N over the sea", {33, -121.5}, true},
      {"37 N over North's never-used columns", {37, -122.85}, true},
      {"36 N over South's never-used rows", {36, -117.5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_line = std::fmod(c.is_parallel ? c.at.lat_deg : c.at.lon_deg, 1.0) == 0;
    const KmPosition km = project_km(c.at);
    const double x = frame.px_x(km.x);
    const double y = frame.px_y(km.y);
    // One pixel wide where it lies, within a pixel either way, and nothing 4 pixels off it.
    bool is_found = false;
    for (int off = -1; off <= 1; ++off) {
      const Rgb colour = c.is_parallel ? png.at(x, y + off) : png.at(x + off, y);
      is_found = is_found || is_graticule(colour);
    }
    EXPECT_EQ(is_found, is_line);
    for (int off : {-4, 4}) {
      EXPECT_FALSE(is_graticule(c.is_parallel ? png.at(x, y + off) : png.at(x + off, y)));
    }
  }
}

// Whether any pixel of the box holds ink (text, not the light tones of cells and lines).
bool has_ink(const PngPixels& png, double left, double top, double right, double bottom) {
  for (double y = top; y < bottom; ++y) {
    for (double x = left; x < right; ++x) {
      if (is_ink(png.at(x, y))) return true;
    }
  }
  return false;
}

TEST_F(GraticulePicture, LabelsParallelsOnTheWestEdgeAndMeridiansOnTheSouthEdge) {
  const PngPixels png(path_);
  ASSERT_TRUE(png.is_read());
  const PixelFrame frame = cohort_layout().map;
  const double left = frame.left_px;
  const double bottom = frame.top_px + frame.height_px();
  struct Case {
    const char* name;
    LatLon at;  // on the west edge for a parallel, on the south edge for a meridian
    bool is_parallel;
    bool is_labelled;
  };
  const Case cases[] = {
      {"35 N", {35, 0}, true, true},
      {"halfway to 36 N", {35.5, 0}, true, false},
      {"38 N", {38, 0}, true, true},
      {"120 W", {0, -120}, false, true},
      {"halfway to 121 W", {0, -120.5}, false, false},
      {"121 W", {0, -121}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.is_parallel) {
      const GraticuleLine line{
          true, 0, projected_line(std::vector<LatLon>{{c.at.lat_deg, -126}, {c.at.lat_deg, -122}})};
      const std::optional<EdgeCrossing> at = label_crossing(line, frame.km);
      ASSERT_TRUE(at);
      // The label sits above its line, from just inside the edge.
      const double baseline = frame.px_y(at->y) - 3;
      EXPECT_EQ(has_ink(png, left + 2, baseline - 9, left + 30, baseline + 1), c.is_labelled);
    } else {
      const GraticuleLine line{
          false, 0, projected_line(std::vector<LatLon>{{31, c.at.lon_deg}, {34, c.at.lon_deg}})};
      const std::optional<EdgeCrossing> at = label_crossing(line, frame.km);
      ASSERT_TRUE(at);
      // Centred on its line, just inside the south edge.
      const double x = frame.px_x(at->x);
      EXPECT_EQ(has_ink(png, x - 12, bottom - 14, x + 12, bottom - 4), c.is_labelled);
    }
  }
}

}  // namespace
}  // namespace gridexposure::map
