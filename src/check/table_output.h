// Where gridcheck writes: standard output, standard error and the files its options name, each
// through a buffer of 1 MiB written out whole, and the CSV forms of its fields.
//
// A refusal of the operating system to take the bytes (a full disk, a closed standard output)
// is remembered with its error number; the first write after it writes nothing, and the tool
// ends with exit status 2 saying which file failed. Numbers are written as the shortest decimal
// text that reads back to the same single-precision value (std::to_chars), "NA" for a NaN and
// "Inf" for an infinity, so that R and pandas read them as numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridexposure::check {

class TableOutput {
 public:
  // Standard output (fd 1) or standard error (fd 2), under a name for the error message.
  TableOutput(int fd, std::string name);
  // Creates or truncates `path` for writing; false (with the error number) when it cannot.
  static bool open_file(const std::string& path, TableOutput& output);
  TableOutput() = default;
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  void text(std::string_view bytes);
  void character(char c);
  // A CSV field, quoted when it holds ',', '"', CR or LF.
  void field(std::string_view value);
  void integer(int64_t value);
  void real(float value);
  void separator() { character(','); }
  void end_row() { character('\n'); }

  // Writes out the buffer; false when any write has failed.
  bool flush();
  // Flushes and closes a file; false when any write or the close failed.
  bool close();

  bool has_failed() const { return error_number_ != 0; }
  int error_number() const { return error_number_; }
  const std::string& name() const { return name_; }

 private:
  void write_out();

  int fd_ = -1;
  bool is_owned_ = false;
  std::string name_;
  std::string buffer_;
  int error_number_ = 0;
};

// The shortest decimal text that reads back to `value`; "NA" for NaN, "Inf", "-Inf".
std::string real_text(float value);

// A CSV field as `TableOutput::field` writes it.
std::string csv_field(std::string_view value);

}  // namespace gridexposure::check
