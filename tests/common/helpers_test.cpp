// Tests of the small shared helpers: binary files, the directory slot, name comparison and the
// shared random sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/binary_file.h"
#include "common/compare.h"
#include "common/asset_resolver.h"
#include "common/random.h"
#include "support/random_sequence.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("ferrowane_common_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::current_path(original_);
    fs::remove_all(dir_);
  }
  fs::path original_;
  fs::path dir_;
};

using BinaryFileTest = TempDir;

TEST_F(BinaryFileTest, ReadFollowsTheFreadContract) {
  std::string path = (dir_ / "data.bin").string();
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 10; ++i) out.put(static_cast<char>(i));
  }
  BinaryFile file;
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 1, 4), -1);  // nothing open
  EXPECT_EQ(file.Tell(), -1);
  ASSERT_TRUE(file.Open(path.c_str()));
  EXPECT_EQ(file.Length(), 10);
  // Whole items only: 3 items of 3 bytes fit in 10, the tenth byte is a partial item.
  EXPECT_EQ(file.Read(buffer, 3, 4), 3);
  EXPECT_EQ(buffer[8], 8);
  EXPECT_EQ(file.Tell(), 10);
  EXPECT_EQ(file.Read(buffer, 1, 1), 0);

  EXPECT_TRUE(file.Seek(-4, 2));
  EXPECT_EQ(file.Tell(), 6);
  EXPECT_TRUE(file.Seek(1, 1));
  EXPECT_EQ(file.Tell(), 7);
  // Unknown origins change nothing.
  EXPECT_FALSE(file.Seek(0, 3));
  EXPECT_FALSE(file.Seek(0, -1));
  EXPECT_EQ(file.Tell(), 7);
  EXPECT_TRUE(file.Seek(2, 0));
  EXPECT_EQ(file.Read(buffer, 2, 1), 1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[1], 3);

  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 1, 1), -1);
  EXPECT_FALSE(file.Open((dir_ / "missing.bin").string().c_str()));
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_FALSE(file.Open(dir_.string().c_str()));  // a directory is not a file
  EXPECT_FALSE(file.IsOpen());
}

using DirectoryTest = TempDir;

TEST_F(DirectoryTest, PushAndPopUseOneSlotNotAStack) {
  fs::create_directories(dir_ / "a" / "b");
  const std::string cwd = fs::current_path().string();
  AssetResolver assets(dir_.string());
  const std::string top = assets.Current().Path();
  EXPECT_EQ(fs::path(top), dir_);
  ASSERT_TRUE(assets.PushDirectory("a"));
  EXPECT_EQ(fs::canonical(assets.Current().Path()), fs::canonical(dir_ / "a"));
  // A second push overwrites the slot: pop returns to "a", not to the top.
  ASSERT_TRUE(assets.PushDirectory("b"));
  assets.PopDirectory();
  EXPECT_EQ(fs::canonical(assets.Current().Path()), fs::canonical(dir_ / "a"));
  assets.PopDirectory();
  EXPECT_EQ(fs::canonical(assets.Current().Path()), fs::canonical(dir_ / "a"));

  // A failed push stays where it is, and pop comes back to the same place.
  AssetResolver fresh(dir_.string());
  EXPECT_FALSE(fresh.PushDirectory("no-such-directory"));
  EXPECT_EQ(fresh.Current().Path(), top);
  fresh.PopDirectory();
  EXPECT_EQ(fresh.Current().Path(), top);
  // Nothing of this touched the process.
  EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST_F(DirectoryTest, FoldersResolveNamesWithoutTheWorkingDirectory) {
  fs::create_directories(dir_ / "effects" / "media");
  fs::create_directories(dir_ / "resources");
  const std::string cwd = fs::current_path().string();
  const AssetResolver assets(dir_.string(), "/installed/resources");
  const AssetFolder& root = assets.Root();
  EXPECT_EQ(root.Resolve("Rivet.xml"), (dir_ / "Rivet.xml").string());
  EXPECT_EQ(root.Resolve("/abs/x.png"), "/abs/x.png");  // absolute names stay
  EXPECT_EQ(root.Resolve(nullptr), "");
  // Entering follows the folder; what is not a directory cannot be entered.
  ASSERT_TRUE(root.Enter("effects").has_value());
  EXPECT_EQ(root.Enter("effects")->Enter("media")->Resolve("v.avi"),
            (dir_ / "effects" / "media" / "v.avi").string());
  EXPECT_FALSE(root.Enter("filters").has_value());
  EXPECT_FALSE(root.Enter("").has_value());
  EXPECT_FALSE(root.Enter(nullptr).has_value());
  // The performance's resources win over the installed ones, which stand in when it has none.
  EXPECT_EQ(assets.Resources().Path(), (dir_ / "resources").string());
  fs::remove_all(dir_ / "resources");
  EXPECT_EQ(assets.Resources().Path(), "/installed/resources");
  // The empty folder is the working directory: names resolve to themselves.
  EXPECT_EQ(AssetFolder().Resolve("a/b.png"), "a/b.png");
  EXPECT_TRUE(AssetFolder().Exists());
  // A relative performance directory is made absolute once.
  const AssetResolver relative("some/where");
  EXPECT_EQ(relative.Root().Path(), (fs::path(cwd) / "some/where").string());
  EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST(CompareNoCase, FoldsAsciiLettersOnly) {
  EXPECT_EQ(CompareNoCase("FXColor", "fxcolor"), 0);
  EXPECT_TRUE(EqualsNoCase("SetTime", "SETTIME"));
  EXPECT_FALSE(EqualsNoCase("Set", "SetTime"));
  EXPECT_LT(CompareNoCase("Set", "SetTime"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
  EXPECT_LT(CompareNoCase("A", "b"), 0);
  // Letters fold to lower case, so 'Z' compares as 'z' (0x7A), above '[' (0x5B).
  EXPECT_GT(CompareNoCase("Z", "["), 0);
  // Bytes outside ASCII are compared as they are, not folded.
  EXPECT_FALSE(EqualsNoCase("\xC9", "\xE9"));
  EXPECT_EQ(CompareNoCase("", ""), 0);
}

TEST(Random, RepeatsTheCLibrarySequenceFromStateOne) {
  RandomReset();
  // state 1 -> 1*214013+2531011 = 2745024 -> >>16 = 41; the next values follow the same rule.
  RandomSequence sequence;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(RandomNext(), sequence.Next()) << "draw " << i;
  RandomReset();
  EXPECT_EQ(RandomNext(), 41);
  EXPECT_EQ(RandomNext(), 18467);
  EXPECT_EQ(RandomNext(), 6334);
  RandomReset();
}

}  // namespace
