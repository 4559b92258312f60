#pragma once
// Names compared without regard to case, ASCII letters only (class names, command verbs, value
// words, constant names and the file names by which resources are shared).

#include <string_view>

// <0, 0 or >0 like strcmp, folding 'A'-'Z' to 'a'-'z' only.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualsNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
