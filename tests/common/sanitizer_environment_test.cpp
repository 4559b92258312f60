// The sanitizer build's tests run with the options of tests/CMakeLists.txt: without them the
// suppressions go unread (every library's kept memory fails a test) and, worse, the slow unwinder
// can hang the player in its first frames.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

TEST(SanitizerEnvironmentTest, EveryOptionReachesTheTests) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "not the sanitizer build";
#endif
  EXPECT_NE(Variable("ASAN_OPTIONS").find("fast_unwind_on_malloc=1"), std::string::npos)
      << Variable("ASAN_OPTIONS");
  EXPECT_NE(Variable("LSAN_OPTIONS").find("sanitizers/lsan.supp"), std::string::npos)
      << Variable("LSAN_OPTIONS");
  EXPECT_NE(Variable("UBSAN_OPTIONS").find("halt_on_error=1"), std::string::npos)
      << Variable("UBSAN_OPTIONS");
}

}  // namespace
