/*
 * Checks how the player's options choose the full-screen filter: linear by default, nearest when
 * asked, with the value given either after "--scale" or after "=", and a one-line error for a
 * missing, unknown, differently cased or empty value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/options.h"

namespace {

// Puts the program name first, as argv[0] is when main receives it.
OptionsResult Parse(std::vector<const char*> args, PlayerOptions& options, std::string& error) {
  args.insert(args.begin(), "ferrowane");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(ScaleOption, ChoosesTheFullScreenFilter) {
  PlayerOptions options;
  std::string error;
  ASSERT_EQ(Parse({"--fullscreen"}, options, error), OptionsResult::Run);
  EXPECT_FALSE(options.scaleNearest);  // linear unless asked
  ASSERT_EQ(Parse({"--scale", "nearest", "--fullscreen"}, options, error), OptionsResult::Run);
  EXPECT_TRUE(options.scaleNearest);
  // Options is reused, so this shows linear setting back the nearest chosen above.
  ASSERT_EQ(Parse({"--scale=linear"}, options, error), OptionsResult::Run);
  EXPECT_FALSE(options.scaleNearest);
  for (auto bad : std::vector<std::vector<const char*>>{{"--scale"}, {"--scale", "cubic"},
                                                        {"--scale=Nearest"}, {"--scale="}}) {
    EXPECT_EQ(Parse(bad, options, error), OptionsResult::Error) << bad.back();
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
