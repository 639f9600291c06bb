// The run's results: the averages table on standard output and one value file per value column.
//
// Set-up writes the averages header ("idnumber," and the monthly header names) and creates the
// value files, "<value column name>.csv" on streams 20 + i, each with its header row
// "id,YY_in,MM_in,YY_out,MM_out,t1,...,t144 ". Then, per placed record: one value-file row of
// the record's own dates and the value of every month of its window, and one averages line of
// id, cell and the single-precision average of each value column over the window (NaN for an
// empty window, whose value-file rows hold a single blank). Every line ends with a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "grid/grid_model.h"
#include "runtime/ending.h"
#include "runtime/output_stream.h"
#include "runtime/row_group.h"
#include "store/concentration_store.h"
#include "store/monthly_files.h"

namespace gridexposure::exposure {

struct PlacedRecord {
  int32_t id;
  int32_t iyear_in;
  int32_t imonth_in;
  int32_t iyear_out;
  int32_t imonth_out;
  int32_t x;
  int32_t y;
  grid::Domain domain;
};

// The fault of a value column name that cannot name a value file in the working directory.
std::optional<runtime::ErrorEnding> value_file_name_fault(std::string_view column_name);

class OutputTables {
 public:
  // A value column name holding "/" or a NUL byte would put its value file outside the working
  // directory: the run ends before any output is written.
  void set_up(const store::MonthlyHeader& header);
  // `sums` holds one single-precision sum, then average, per value column: the record stage's
  // own, or a worker thread's while records are formatted ahead of the run.
  void write_record(const PlacedRecord& record, const store::ConcentrationStore& store,
                    std::span<float> sums) const;
  // Closes the value files in the order of their columns.
  void close();

 private:
  std::vector<runtime::OutputStream*> value_files_;
  runtime::RowGroupShape row_shape_;
};

}  // namespace gridexposure::exposure
