/*
 * Turns a run's ending into one line of text, built from the code and diagnostic lines of a stop
 * or from the message and failed field of an error.
 */
#include "check/run_ending.h"

namespace gridexposure::check {
namespace {

// A diagnostic line as the run writes it, without its leading blank and line end.
std::string_view diagnostic_text(std::string_view line) {
  if (line.starts_with(' ')) line.remove_prefix(1);
  while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string stop_text(const runtime::StopEnding& stop) {
  // A stop without lines is its code alone; two lines give "code: first / second".
  std::string text(stop.code);
  for (std::size_t i = 0; i < stop.lines.size(); ++i) {
    text += i == 0 ? ": " : " / ";
    text += diagnostic_text(stop.lines[i].text);
  }
  return text;
}

}  // namespace

std::string ending_text(const RunEnding& ending) {
  if (const auto* stop = std::get_if<runtime::StopEnding>(&ending.ending)) return stop_text(*stop);
  std::string text = std::get<runtime::ErrorEnding>(ending.ending).message;
  // Column 0 means that no field's read failed, so the message stands alone.
  if (ending.column > 0) {
    text += "; column " + std::to_string(ending.column);
    if (!ending.column_name.empty()) text += " (" + ending.column_name + ")";
    text += ": '" + ending.field_text + "'";
  }
  return text;
}

}  // namespace gridexposure::check
