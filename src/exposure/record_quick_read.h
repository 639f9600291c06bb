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
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exposure/record_rules.h"
#include "text/field_splitter.h"
#include "text/padded_digits.h"

namespace gridexposure::exposure {

// The bytes after a line that the quick read may look at: it reads eight at a time.
inline constexpr std::size_t quick_read_margin = text::padded_digits_margin;

// What the quick read makes of a line it answers: placed, or passed over for `pass_over`; the
// latitude and longitude read; the record whole once located.
struct QuickOutcome {
  RecordVerdict verdict = RecordVerdict::placed;
  PassOver pass_over = PassOver::none;
  bool is_located = false;
  PlacedRecord record{};
  float lat_deg = 0;
  float lon_deg = 0;
};

class QuickRecordRead {
 public:
  explicit QuickRecordRead(const RecordRules& rules);

  // True when `line` has the common shape, its outcome then in `outcome`, which must come in
  // fresh; false otherwise, `outcome` then holding whatever was read. A line it leaves has
  // raised no floating-point flag but inexact: a read of a plain decimal raises no other, and
  // what projecting a located record raised is taken back.
  bool answer(std::string_view line, QuickOutcome& outcome) const;
  // The same without a copy of the line, which must be followed where it lies by a CR or LF
  // and further bytes up to `quick_read_margin` in all, of any value.
  bool answer_in_place(std::string_view line, QuickOutcome& outcome) const;
  // The same in the rules' terms: when it answers, `outcome` (which must come in fresh) is what
  // RecordRules::judge gives for the line.
  bool judge(std::string_view line, RecordOutcome& outcome) const;
  // The same without a copy of the line, which lies as answer_in_place asks.
  bool judge_in_place(std::string_view line, RecordOutcome& outcome) const;

 private:
  enum class Role : uint8_t { unused, year_in, year_out, month_in, month_out, id, lat, lon };

  // The fields of a line of any other columns than the plain ones, field by field.
  bool read_fields(std::string_view line, QuickOutcome& outcome) const;
  bool place(QuickOutcome& outcome) const;

  const RecordRules& rules_;
  bool is_by_location_;
  int32_t field_count_;
  bool is_plain_ = false;
  std::array<Role, text::fields_per_line> roles_{};
};

}  // namespace gridexposure::exposure
