// The call-frame listing of a fatal error report: the calls active at the failure, innermost
// first, one a line, each by its routine's readable name ("#2  gridexposure::store::load_row").
//
// Names come from the program's own symbol table when it still has one, otherwise from the
// symbols it exports; a routine that has neither is written as "(no name known)". Parameter lists
// and the return types of templates are left out, and so are code addresses, which tell a user
// nothing. The frames of the reporting routines themselves are not listed, nor those that run
// before the entry point.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gridexposure::runtime {

// The listing of the calls active in the calling thread, one text per frame without line end.
std::vector<std::string> call_frame_lines();

// A demangled routine name without its parameter list, its trailing qualifiers and the return
// type that names of templates carry: "void ns::f<int>(int) const" gives "ns::f<int>".
std::string routine_name(std::string_view demangled);

}  // namespace gridexposure::runtime
