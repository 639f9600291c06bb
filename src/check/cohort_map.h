// gridcheck's pictures (--map, --map-months): what the run does with every record and which
// cells every monthly file holds, gathered while gridcheck checks them and drawn at the end with
// the picture library (map/map_pictures.h). The records are drawn from their audit rows, the
// months from the loaded store and mask: no rule is applied a second time here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "check/monthly_check.h"
#include "check/period_check.h"
#include "map/map_input.h"
#include "store/concentration_store.h"

namespace gridexposure::check {

class CohortMap {
 public:
  // The pictures name each outcome by the audit's word (outcome_word).
  CohortMap();
  // The files that were found, each month's rows and the cells with data.
  void add_loading(const LoadingCheck& loading, const store::ConcentrationStore& store,
                   const store::CoverageMask& mask);
  // One judged record the run reaches, counted by its outcome: on its cell when placed (with an
  // empty window apart) or on a cell without data; a record outside the grids or on a cell never
  // used at its projected position (a named cell at its centre), one outside the grids that would
  // lie on them with latitude and longitude swapped, or else with a minus sign before its
  // longitude, where it would lie so. A record at which the
  // run would stop or fail is counted, not drawn; the records after it are not passed in.
  void add_record(const AuditRow& row);
  // Writes the pictures that have a path; `record_lines` counts every record line of the table.
  // Returns why a picture could not be written: "cannot write PATH: REASON".
  std::optional<std::string> write(int64_t record_lines, const std::optional<std::string>& map_path,
                                   const std::optional<std::string>& months_path);
  // What the pictures will show of the records passed in so far.
  const map::MapInput& input() const { return input_; }

 private:
  void add_missed(const AuditRow& row, map::Miss kind);

  map::MapInput input_;
};

}  // namespace gridexposure::check
