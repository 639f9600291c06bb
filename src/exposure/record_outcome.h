// What the run makes of one period record: placed, passed over and why, or the end of the run it
// causes, with the fields read on the way. Made by RecordRules::judge (record_rules.h).
#pragma once

#include <cstdint>
#include <memory>

#include "exposure/output_tables.h"
#include "exposure/placement.h"
#include "grid/grid_model.h"
#include "runtime/ending.h"

namespace gridexposure::exposure {

enum class RecordVerdict : uint8_t { placed, passed_over, ends_run };

struct RecordOutcome {
  RecordVerdict verdict = RecordVerdict::placed;
  // The fields read so far: all of them when placed; the cell and domain once located.
  PlacedRecord record{};
  bool is_located = false;
  bool has_dates = false;
  // Latitude-and-longitude mode, once both are read: the values.
  bool has_position = false;
  float lat_deg = 0;
  float lon_deg = 0;
  PassOver pass_over = PassOver::none;
  // Whether the line's fields were split into the judge's `row`: false for a line the quick read
  // judged, whose fields are read where they lie, and for a line too long to split.
  bool is_row_split = false;
  // How the run ends at this record (nothing while it does not), and the column (from 1) of the
  // field whose read fails. The ending is held apart, so that a fresh outcome, made for every
  // record, is a few words to set.
  std::unique_ptr<runtime::Ending> ending;
  int32_t failed_column = 0;
};

// Whether a year and month lie in what the run accepts of a record's dates.
inline bool is_valid_record_date(int32_t year, int32_t month) {
  return year >= grid::earliest_record_year && year <= grid::latest_record_year && month >= 1 &&
         month <= grid::months_per_year;
}

// Whether both dates of `record` pass the date check.
inline bool are_valid_record_dates(const PlacedRecord& record) {
  return is_valid_record_date(record.iyear_in, record.imonth_in) &&
         is_valid_record_date(record.iyear_out, record.imonth_out);
}

}  // namespace gridexposure::exposure
