#include "runtime/call_frames.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

#include "runtime/file_descriptors.h"

namespace gridexposure::runtime {
namespace {

constexpr int most_frames = 64;

// The routines that write a report; the listing starts below the outermost of them.
constexpr std::array<std::string_view, 7> reporting_routines = {
    "gridexposure::runtime::call_frame_lines",
    "gridexposure::runtime::(anonymous namespace)::write_call_frames",
    "gridexposure::runtime::(anonymous namespace)::write_termination_tail",
    "gridexposure::runtime::report_runtime_error",
    "gridexposure::runtime::runtime_error",
    "gridexposure::runtime::os_error",
    "gridexposure::runtime::end_run",
};

bool is_reporting_routine(std::string_view name) {
  return std::find(reporting_routines.begin(), reporting_routines.end(), name) !=
         reporting_routines.end();
}

bool read_at(int fd, off_t offset, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    ssize_t count = ::pread(fd, bytes, size, offset);
    if (count <= 0) return false;
    bytes += count;
    offset += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

// Closes a descriptor when it goes.
struct OpenDescriptor {
  int fd;
  ~OpenDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

int record_load_bias(dl_phdr_info* info, std::size_t /*size*/, void* bias) {
  *static_cast<std::uintptr_t*>(bias) = info->dlpi_addr;
  return 1;  // the first object is the program itself
}

// The functions of the program's own symbol table, which names the routines it does not export
// as well. A program stripped of it has none.
class ProgramSymbols {
 public:
  ProgramSymbols() {
    dl_iterate_phdr(record_load_bias, &load_bias_);
    load("/proc/self/exe");
  }

  // The name of the function that holds `address`, or nullptr.
  const char* name_at(std::uintptr_t address) const {
    if (address < load_bias_) return nullptr;
    const std::uintptr_t value = address - load_bias_;
    auto after = std::upper_bound(functions_.begin(), functions_.end(), value,
                                  [](std::uintptr_t v, const Function& f) { return v < f.start; });
    if (after == functions_.begin()) return nullptr;
    const Function& function = *std::prev(after);
    if (value >= function.start + function.size || function.name >= names_.size()) return nullptr;
    return names_.data() + function.name;
  }

  bool is_empty() const { return functions_.empty(); }

 private:
  struct Function {
    std::uintptr_t start;
    std::uintptr_t size;
    std::size_t name;
  };

  void load(const char* path) {
    const OpenDescriptor file{open_above_standard_streams(path, O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0) return;
    const auto file_size = static_cast<std::uintmax_t>(status.st_size);
    ElfW(Ehdr) header{};
    if (!read_at(file.fd, 0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_shentsize != sizeof(ElfW(Shdr)) ||
        header.e_shoff + std::uintmax_t{header.e_shnum} * sizeof(ElfW(Shdr)) > file_size) {
      return;
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!read_at(file.fd, static_cast<off_t>(header.e_shoff), sections.data(),
                 sections.size() * sizeof(ElfW(Shdr)))) {
      return;
    }
    for (const ElfW(Shdr) & section : sections) {
      if (section.sh_type != SHT_SYMTAB || section.sh_link >= sections.size()) continue;
      load_table(file.fd, file_size, section, sections[section.sh_link]);
      return;
    }
  }

  void load_table(int fd, std::uintmax_t file_size, const ElfW(Shdr) & table,
                  const ElfW(Shdr) & strings) {
    if (table.sh_entsize != sizeof(ElfW(Sym)) || table.sh_offset + table.sh_size > file_size ||
        strings.sh_offset + strings.sh_size > file_size) {
      return;
    }
    std::vector<ElfW(Sym)> symbols(table.sh_size / sizeof(ElfW(Sym)));
    names_.resize(strings.sh_size);
    if (!read_at(fd, static_cast<off_t>(table.sh_offset), symbols.data(),
                 symbols.size() * sizeof(ElfW(Sym))) ||
        !read_at(fd, static_cast<off_t>(strings.sh_offset), names_.data(), names_.size())) {
      names_.clear();
      return;
    }
    for (const ElfW(Sym) & symbol : symbols) {
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
          symbol.st_size == 0) {
        continue;
      }
      functions_.push_back({symbol.st_value, symbol.st_size, symbol.st_name});
    }
    std::sort(functions_.begin(), functions_.end(),
              [](const Function& a, const Function& b) { return a.start < b.start; });
  }

  std::uintptr_t load_bias_ = 0;
  std::vector<Function> functions_;
  std::vector<char> names_;
};

std::string demangled(const char* symbol) {
  int status = 0;
  char* text = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) return symbol;
  std::string name(text);
  std::free(text);
  return name;
}

struct Frame {
  std::string name;    // empty when no symbol names it
  std::string module;  // the shared object it lies in, empty for the program itself
};

Frame frame_at(void* return_address, const ProgramSymbols& program, const void* program_base) {
  // A return address lies just after its call, possibly already in the next routine.
  const auto address = reinterpret_cast<std::uintptr_t>(return_address) - 1;
  Frame frame;
  Dl_info info{};
  const bool is_known = dladdr(reinterpret_cast<void*>(address), &info) != 0;
  if (is_known && info.dli_fbase != program_base && info.dli_fname != nullptr) {
    const char* slash = std::strrchr(info.dli_fname, '/');
    frame.module = slash ? slash + 1 : info.dli_fname;
  }
  const char* symbol = frame.module.empty() ? program.name_at(address) : nullptr;
  if (symbol == nullptr && is_known) symbol = info.dli_sname;
  if (symbol != nullptr) frame.name = routine_name(demangled(symbol));
  return frame;
}

// The frames of this process named so far, by return address, with the program's symbols read
// from its file once: a code address names the same routine for as long as the process lives,
// and a process that runs many times would otherwise read and sort the symbols and name every
// frame anew at each report. A reading that found no symbols (a stripped program, or no
// descriptor to be had) keeps nothing, and the next listing reads them again.
class FrameNames {
 public:
  FrameNames() : program_base_(program_base()) {}

  bool is_kept() const { return !program_.is_empty(); }

  Frame at(void* return_address) {
    {
      const std::lock_guard lock(mutex_);
      const auto found = frames_.find(return_address);
      if (found != frames_.end()) return found->second;
    }
    Frame frame = frame_at(return_address, program_, program_base_);
    const std::lock_guard lock(mutex_);
    frames_.emplace(return_address, frame);
    return frame;
  }

  // The frames without keeping them, under symbols read now.
  static std::vector<Frame> named_once(std::span<void* const> addresses) {
    const ProgramSymbols program;
    const void* base = program_base();
    std::vector<Frame> frames;
    for (void* address : addresses) frames.push_back(frame_at(address, program, base));
    return frames;
  }

 private:
  static const void* program_base() {
    Dl_info self{};
    return dladdr(reinterpret_cast<void*>(&call_frame_lines), &self) != 0 ? self.dli_fbase
                                                                          : nullptr;
  }

  const ProgramSymbols program_;
  const void* const program_base_;
  std::mutex mutex_;
  std::unordered_map<void*, Frame> frames_;
};

std::vector<Frame> named_frames(std::span<void* const> addresses) {
  static FrameNames names;
  if (!names.is_kept()) return FrameNames::named_once(addresses);
  std::vector<Frame> frames;
  for (void* address : addresses) frames.push_back(names.at(address));
  return frames;
}

// Where the listing starts: below the outermost reporting routine among the frames that lead up
// to the first named frame of the program's own work. (A sanitizer's own `backtrace` can come
// first, in its library.)
std::size_t first_listed(const std::vector<Frame>& frames) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (is_reporting_routine(frames[i].name)) {
      first = i + 1;
    } else if (!frames[i].name.empty() && frames[i].module.empty()) {
      break;
    }
  }
  return first;
}

// Where the listing ends: after the entry point "main", or, when main's frame is gone (a call in
// its last statement reuses it), before the outermost frames, those of the system's start-up
// code that calls it.
std::size_t listed_end(const std::vector<Frame>& frames) {
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].name == "main") return i + 1;
  }
  std::size_t end = frames.size();
  while (end > 0 && (frames[end - 1].name == "_start" || !frames[end - 1].module.empty())) --end;
  return end;
}

std::string frame_line(std::size_t number, const Frame& frame) {
  std::string line = "#";
  line += std::to_string(number);
  line.append(number < 10 ? 2 : 1, ' ');
  line += frame.name.empty() ? std::string_view("(no name known)") : frame.name;
  if (!frame.module.empty()) {
    line += " in ";
    line += frame.module;
  }
  return line;
}

std::string_view without_suffix(std::string_view text, std::string_view suffix) {
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// Leaves out " [clone .cold]" and the like, and the qualifiers after a parameter list.
std::string_view without_trailing_parts(std::string_view name) {
  for (;;) {
    const std::size_t before = name.size();
    if (name.ends_with(']')) {
      const std::size_t clone = name.rfind(" [clone ");
      if (clone != std::string_view::npos) name = name.substr(0, clone);
    }
    for (std::string_view qualifier : {" const", " volatile", " &&", " &", " noexcept"}) {
      name = without_suffix(name, qualifier);
    }
    if (name.size() == before) return name;
  }
}

std::string_view without_parameter_list(std::string_view name) {
  if (!name.ends_with(')')) return name;
  int depth = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == ')') ++depth;
    if (name[i] == '(' && --depth == 0) return name.substr(0, i);
  }
  return name;
}

// The return type that a template's name begins with ends at the last blank outside brackets.
std::string_view without_return_type(std::string_view name) {
  if (name.find("operator") != std::string_view::npos) return name;  // '<' there is no bracket
  int depth = 0;
  std::size_t last_blank = std::string_view::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(' || c == '{' || c == '[') ++depth;
    if (c == '>' || c == ')' || c == '}' || c == ']') --depth;
    if (depth < 0) return name;
    if (c == ' ' && depth == 0) last_blank = i;
  }
  if (depth != 0 || last_blank == std::string_view::npos) return name;
  return name.substr(last_blank + 1);
}

// Leaves out the tags of the library's ABI versions ("[abi:cxx11]"), which say nothing of the
// routine.
std::string without_abi_tags(std::string name) {
  for (std::size_t tag; (tag = name.find("[abi:")) != std::string::npos;) {
    const std::size_t end = name.find(']', tag);
    if (end == std::string::npos) break;
    name.erase(tag, end + 1 - tag);
  }
  return name;
}

}  // namespace

std::string routine_name(std::string_view demangled_name) {
  const std::string name = without_abi_tags(std::string(demangled_name));
  return std::string(without_return_type(without_parameter_list(without_trailing_parts(name))));
}

std::vector<std::string> call_frame_lines() {
  std::array<void*, most_frames> addresses{};
  const int count = backtrace(addresses.data(), most_frames);
  const std::vector<Frame> frames =
      named_frames(std::span<void* const>(addresses.data(), static_cast<std::size_t>(count)));
  std::vector<std::string> lines;
  const std::size_t end = listed_end(frames);
  for (std::size_t i = first_listed(frames); i < end; ++i) {
    lines.push_back(frame_line(lines.size(), frames[i]));
  }
  return lines;
}

}  // namespace gridexposure::runtime
