// The windows of --windows: the spans of months each person's exposure is summarised over.
//
// A windows file is a CSV table with a header row whose columns are found by name: `idnumber`,
// `window` (optional: every window is then named "window"), `first` and `last`, each a month
// `YYYY-MM` or a date `YYYY-MM-DD` whose month counts whole. Other columns are left alone; fields
// may be quoted as R and pandas quote them, lines may end in CR LF, and a byte order mark before
// the header is skipped. The id is read as the run reads the period table's ids, so "0520058" and
// "520058" name one person. A bad row is an error that names its line (the header is line 1) and
// field. Months are month indexes, year x 12 + month, as the run counts them.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/large_array.h"

namespace gridexposure::check {

// 40 bytes: the texts are held by their start and a 32-bit length, a million windows taking 8 MB
// less than with views.
class PersonWindow {
 public:
  // The longest id text or name a window holds.
  static constexpr std::size_t most_text_bytes = UINT32_MAX;

  PersonWindow() = default;
  PersonWindow(std::string_view id_text, std::string_view name, int32_t id,
               int32_t first_month_index, int32_t last_month_index, bool has_plain_texts = false)
      : id(id),
        first_month_index(first_month_index),
        last_month_index(last_month_index),
        has_plain_texts(has_plain_texts) {
    set_id_text(id_text);
    set_name(name);
  }

  // As the windows file (or the period table) spells it.
  std::string_view id_text() const { return {id_text_, id_text_bytes_}; }
  std::string_view name() const { return {name_, name_bytes_}; }
  // Each of at most most_text_bytes.
  void set_id_text(std::string_view text) {
    id_text_ = text.data();
    id_text_bytes_ = static_cast<uint32_t>(text.size());
  }
  void set_name(std::string_view text) {
    name_ = text.data();
    name_bytes_ = static_cast<uint32_t>(text.size());
  }

 private:
  const char* id_text_ = nullptr;
  const char* name_ = nullptr;
  uint32_t id_text_bytes_ = 0;
  uint32_t name_bytes_ = 0;

 public:
  int32_t id = 0;
  int32_t first_month_index = 0;
  int32_t last_month_index = 0;
  // Whether the id's text and the name are known to need no quotes in a CSV field, so that the
  // rows copy them without looking at each byte.
  bool has_plain_texts = false;
};

// Windows in order, in pieces of a few thousand, each piece worked on by one thread. The pieces
// lie in `stores`, each holding the windows of a run of pieces one after the other in pages of
// 2 MiB where the system gives them. The texts of the windows lie in `kept` (copied from the
// lines without quotes, piece by piece), or in `texts` when a quoted field had to be unquoted.
// All keep their windows and texts where they are when moved.
struct WindowPieces {
  std::vector<std::span<const PersonWindow>> pieces;
  std::vector<LargeArray<PersonWindow>> stores;
  std::vector<std::unique_ptr<char[]>> kept;
  std::deque<std::deque<std::string>> texts;

  std::size_t count() const;
  // Adds the windows of `lists` as pieces, one per list, in one store of their own.
  void add_pieces(std::span<const std::vector<PersonWindow>> lists);
};

struct WindowsFileError {
  std::string message;
};

// The windows of the file at `path`, in its order; throws WindowsFileError. The file is read in
// runs of lines into one buffer, each run in pieces of lines on the usable cores.
WindowPieces read_windows_file(const std::string& path);
// The same from the bytes of such a file, `name` naming it in the errors.
WindowPieces read_windows_text(std::string_view bytes, const std::string& name);

// The month index of "YYYY-MM" or of the month of a date "YYYY-MM-DD"; nothing for any other
// text, a month outside 1 to 12 or a day the month does not have.
std::optional<int32_t> window_month_index(std::string_view text);

// "YYYY-MM" of a month index, and the same written at `out` (room for 20 bytes), returning its
// end.
std::string month_index_text(int32_t month_index);
char* put_month_index_text(char* out, int32_t month_index);

// The bytes of `text` written at `out`, returning their end: a text of up to 16 bytes, such as
// an id or a window's name, by two copies of fixed size instead of a call.
inline char* put_short_text(char* out, std::string_view text) {
  const std::size_t size = text.size();
  const char* const in = text.data();
  if (size >= 8 && size <= 16) {
    __builtin_memcpy(out, in, 8);
    __builtin_memcpy(out + size - 8, in + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    __builtin_memcpy(out, in, 4);
    __builtin_memcpy(out + size - 4, in + size - 4, 4);
  } else if (size < 4) {
    for (std::size_t i = 0; i < size; ++i) out[i] = in[i];
  } else {
    __builtin_memcpy(out, in, size);
  }
  return out + size;
}

// The word --windows takes for one window per person and year of the store, instead of a file.
inline constexpr std::string_view calendar_years_word = "calendar-years";

}  // namespace gridexposure::check
