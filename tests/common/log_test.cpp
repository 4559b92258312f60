/*
 * Checks the log's framing and destinations. A run captured in memory must come out between start
 * and end banners, keep a "%d" passed as an argument unexpanded, and keep a 3000-character message
 * whole. A run sent to a file must write the same framing there, and a path that cannot be created
 * must make LogSetFile fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/log.h"

namespace {

const std::string kHyphens = "---------------------------------------\n";

TEST(Log, BannersFramePercentSignsAndLongMessagesStayWhole) {
  LogCaptureBegin();
  LogOpen(LOG_DEBUGGER);
  LogMessage("ERR: Can't load FX %s\n", "100%d.xml");
  std::string longText(3000, 'x');
  // A different character in the middle means the captured text only compares equal if the long
  // message is neither cut nor repeated.
  longText[1500] = 'y';
  LogMessage("WAR: %s|", longText.c_str());
  LogMessage("INF: %.2f\n", 2.5);
  LogClose();
  std::string captured = LogCaptureEnd();

  std::string expected = kHyphens + " Start Application \n" + kHyphens +
                         "ERR: Can't load FX 100%d.xml\n" + "WAR: " + longText + "|" +
                         "INF: 2.50\n" + kHyphens + " End Application\n" + kHyphens;
  EXPECT_EQ(captured, expected);
  EXPECT_EQ(kHyphens.size(), 40u);
}

TEST(Log, FileDestinationReceivesTheWholeRun) {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("ferrowane_log_" + std::to_string(::getpid()) + ".txt");
  ASSERT_TRUE(LogSetFile(path.string()));
  LogOpen(LOG_DEBUGGER);
  LogMessage("Incorrect Script Event (%d)\n", 3);
  LogClose();
  ASSERT_TRUE(LogSetFile(""));

  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), kHyphens + " Start Application \n" + kHyphens +
                               "Incorrect Script Event (3)\n" + kHyphens + " End Application\n" +
                               kHyphens);
  std::filesystem::remove(path);

  // A file that cannot be created keeps standard error.
  EXPECT_FALSE(LogSetFile("/nonexistent-dir/for/the/log.txt"));
}

}  // namespace
