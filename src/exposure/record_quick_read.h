// The quick read of the common record line: one pass over the line that finds its fields and
// reads the numbers of the used ones at once, for the shape nearly every record has.
//
// The shape: records placed by latitude and longitude; exactly as many fields as the header, cut
// at "," only; every used field a plain number: the dates and the id an optional "-" and 1 to 9
// digits, the latitude and longitude an optional "-" and 1 to 15 digits with at most one "."
// among them. Fields the run does not use may hold anything. Such a line splits and reads as the
// general rules split and read it, so it gets the same outcome: placed, or passed over for the
// same reason.
//
// Anything else (a blank, a sign or point elsewhere, an exponent, a repeat factor, a quote, an
// empty used field, more digits, another field count, dates that stop the run, a decimal whose
// double lies on a float midpoint, records by grid cell) has no quick outcome: the caller takes
// the general rules (record_rules.h), which alone say how a line ends the run.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "exposure/record_rules.h"
#include "text/field_splitter.h"

namespace gridexposure::exposure {

class QuickRecordRead {
 public:
  explicit QuickRecordRead(const RecordRules& rules);

  // True when `line` has the common shape, its outcome (placed or passed over) then in
  // `outcome`, which must come in as a fresh RecordOutcome; false otherwise, `outcome` then
  // holding whatever was read.
  bool judge(std::string_view line, RecordOutcome& outcome) const;

 private:
  enum class Role : uint8_t { unused, year_in, year_out, month_in, month_out, id, lat, lon };

  // The fields of a line of the plain columns (id, the dates, latitude, longitude, nothing else),
  // in one straight pass; of any other columns, field by field.
  static bool read_plain_fields(std::string_view line, RecordOutcome& outcome, PlacedRecord& read);
  bool read_fields(std::string_view line, RecordOutcome& outcome, PlacedRecord& read) const;
  bool place(RecordOutcome& outcome, const PlacedRecord& read) const;

  const RecordRules& rules_;
  bool is_by_location_;
  int32_t field_count_;
  bool is_plain_ = false;
  std::array<Role, text::fields_per_line> roles_{};
};

}  // namespace gridexposure::exposure
