// The period table's own columns carried into gridcheck's tables (--keep), after `line` and
// `id`, so that a table joins back to the user's data by their own keys.
//
// A name is looked for among the header's fields as the user's tool wrote them: a byte order
// mark and one pair of double quotes around a name do not count. Of several columns of one name
// the rightmost is carried, as the run takes the rightmost column of a role, and the summary says
// so. A record's field is its text as it stands in the line, without one pair of double quotes
// around it, and written as a CSV field (quoted where it must be); a line too short for the
// column gives an empty field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/period_check.h"

namespace gridexposure::check {

class KeptColumns {
 public:
  KeptColumns() = default;
  // The columns of `names` in the header; throws KeptColumnMissing for a name it lacks.
  KeptColumns(const std::vector<std::string>& names, const HeaderCheck& header);

  bool is_empty() const { return columns_.empty(); }
  // ",name,name..." for a table's header row.
  const std::string& header_text() const { return header_text_; }
  // Appends ",field,field..." of the record line `line` to `out`.
  void append_fields(std::string_view line, std::string& out) const;
  // The names matched by more than one column, in words for the summary.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::vector<int32_t> columns_;  // from 1
  std::string header_text_;
  std::vector<std::string> warnings_;
};

struct KeptColumnMissing {
  std::string message;
};

}  // namespace gridexposure::check
