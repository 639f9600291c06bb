// The quick read of the common record line, the fast path of RecordRules::judge
// (record_rules.h), which alone uses it: one pass over the line that finds its fields and reads
// the numbers of the used ones at once, for the shape nearly every record has.
//
// The shape: records placed by latitude and longitude; exactly as many fields as the header, cut
// at "," only; every used field a plain number: the dates and the id an optional "-" and 1 to 9
// digits, the latitude and longitude an optional "-" and 1 to 15 digits with at most one "."
// among them. Fields the run does not use may hold anything. Such a line
// splits and reads as the general steps split and read it, so it gets the same outcome: placed,
// or passed over for the same reason.
//
// Anything else (a blank, a sign or point elsewhere, an exponent, a repeat factor, a quote, an
// empty used field, more digits, another field count, dates that stop the run, a decimal whose
// double lies on a float midpoint, records by grid cell) has no quick outcome: the judge takes
// the general steps, which alone say how a line ends the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exposure/period_header.h"
#include "exposure/record_outcome.h"
#include "store/concentration_store.h"
#include "text/field_splitter.h"
#include "text/padded_digits.h"

namespace gridexposure::exposure {

// The bytes after a line that the quick read may look at: it reads eight at a time.
inline constexpr std::size_t quick_read_margin = text::padded_digits_margin;

// A line that lies followed by its CR or LF and further bytes up to `quick_read_margin` in all,
// of any value, as in a chunk of lines: the quick read takes it where it lies, without a copy.
struct LineInPlace {
  std::string_view text;
};

class QuickRecordRead {
 public:
  QuickRecordRead(const PeriodColumns& columns, const store::CoverageMask& mask);

 private:
  friend class RecordRules;
  friend struct RecordRulesTestSeam;

  enum class Role : uint8_t { unused, year_in, year_out, month_in, month_out, id, lat, lon };

  // True when `line` has the common shape, its outcome then in `outcome`, which must come in
  // fresh; false otherwise, `outcome` then holding whatever was read. A line it leaves has
  // raised no floating-point flag but inexact: a read of a plain decimal raises no other, and
  // what projecting a located record raised is taken back.
  bool answer(std::string_view line, RecordOutcome& outcome) const;
  bool answer(LineInPlace line, RecordOutcome& outcome) const;

  // The fields of a line of any other columns than the plain ones, field by field.
  bool read_fields(std::string_view line, RecordOutcome& outcome) const;
  bool place(RecordOutcome& outcome) const;
  bool pass_over_before_dates(RecordOutcome& outcome) const;
  static bool pass_over_unlocated(PassOver reason, RecordOutcome& outcome);

  const store::CoverageMask& mask_;
  bool is_by_location_;
  int32_t field_count_;
  bool is_plain_ = false;
  std::array<Role, text::fields_per_line> roles_{};
};

}  // namespace gridexposure::exposure
