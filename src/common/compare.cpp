/*
 * Orders strings byte by byte after folding only ASCII capitals, so "ABC" equals "abc" while other
 * bytes compare unchanged.
 */
#include "common/compare.h"

namespace {
unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = FoldAscii(static_cast<unsigned char>(a[i]));
    int cb = FoldAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  // When one string is a prefix of the other, the shorter one sorts first: "ab" < "abc".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
