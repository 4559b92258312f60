/*
 * Tests for loading filters from XML files, choosing filter classes by name, running commands, the
 * fade envelope, the composite alpha and the edit-box value helpers. The FilterFiles fixture gives
 * each test a fresh temporary directory, writes definition files into it and deletes it
 * afterwards. Each loading test calls LoadFilterFile, then checks the returned Filter's fields and
 * the log captured between LogCaptureBegin and LogCaptureEnd. Classes registered by a test are
 * unregistered at its end, so later lookups see only the built-ins.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "filters/filter.h"
#include "filters/filter_factory.h"
#include "common/log.h"

namespace {

class FilterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal; directory_ copies the result before the array goes out of scope.
    char pattern[] = "/tmp/ferrowane_filters_XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + directory_ + "'").c_str()); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = directory_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << text;
    return path;
  }

  std::string directory_;
};

// Four ways a file can be unusable: it is missing, its root is not a filter, it has no
// filterclass, or it names an unknown class. Each still yields a loaded plain Filter with no name,
// no commands (not even the built-ins), and FadeLevel and Opacity at 1.
TEST_F(FilterFiles, UnusableFilesGiveAPlainFilterWithoutCommands) {
  struct Case {
    const char* text;  // null: no file at all
    const char* message;
  };
  const Case cases[] = {
      {nullptr, "WAR: Filter "},
      {"<notfilter/>", "WAR: Filter "},
      {"<filter><name>x</name></filter>", "ERR: FilterClass not specified on Filter "},
      {"<filter filterclass=\"FilterNothing\"/>", "ERR: Can't load FilterClass FilterNothing\n"},
  };
  for (const Case& c : cases) {
    // A null text stands for a path that is never written.
    std::string path = c.text ? Write("f.xml", c.text) : directory_ + "/missing.xml";
    LogCaptureBegin();
    std::unique_ptr<Filter> filter = LoadFilterFile(AssetFolder(), path.c_str(), nullptr);
    std::string log = LogCaptureEnd();
    ASSERT_TRUE(filter);
    EXPECT_TRUE(filter->Loaded);
    EXPECT_FALSE(filter->Name.has_value());
    EXPECT_TRUE(filter->Commands.empty());
    EXPECT_EQ(filter->FindCommand("FadeIn"), nullptr);
    EXPECT_EQ(filter->FadeLevel, 1.0f);
    EXPECT_EQ(filter->Opacity, 1.0f);
    // rfind with start 0 only matches at position 0, so this checks that the log begins with the
    // expected message.
    EXPECT_EQ(log.rfind(c.message, 0), 0u) << log;
    // The "not specified" message must be followed by exactly the file's path and a newline.
    if (c.text && std::string(c.message).find("not specified") != std::string::npos) {
      EXPECT_EQ(log, std::string(c.message) + path + "\n");
    }
  }
  // The plain filter asked for by name: nothing to report.
  LogCaptureBegin();
  EXPECT_TRUE(LoadFilterFile(AssetFolder(directory_), kNoFilterFile, nullptr));
  EXPECT_EQ(LogCaptureEnd(), "");
}

// The file declares three commands, one of them empty. The size of 5 shows that the built-in
// FadeIn and FadeOut take indices 0 and 1 and the declared ones follow. A command with no time
// element gets -1.
TEST_F(FilterFiles, ReadsNameAndCommandsAfterTheBuiltIns) {
  std::string path = Write("f.xml", R"(<filter filterclass="filterbasic">
      <name>Soft</name>
      <commands>
        <command><name>FadeIn</name><command>FadeOut</command></command>
        <command><name>Restart</name><command>reset</command><time>1.5</time>
          <arg>7</arg><arg></arg><arg>b</arg></command>
        <command/>
      </commands>
    </filter>)");
  std::unique_ptr<Filter> filter = LoadFilterFile(AssetFolder(), path.c_str(), nullptr);
  ASSERT_TRUE(filter->Name);
  EXPECT_EQ(*filter->Name, "Soft");
  ASSERT_EQ(filter->Commands.size(), 5u);
  EXPECT_EQ(filter->Commands[0].Name, "FadeIn");
  EXPECT_EQ(filter->Commands[1].Name, "FadeOut");
  EXPECT_EQ(filter->Commands[0].Time, -1.0f);

  // The lookup ignores case. An empty arg element reads back as null, as does any index at or past
  // ArgCount.
  const Command* restart = filter->FindCommand("RESTART");
  ASSERT_NE(restart, nullptr);
  EXPECT_EQ(restart->Time, 1.5f);
  ASSERT_EQ(restart->ArgCount(), 3);
  EXPECT_STREQ(restart->Arg(0), "7");
  EXPECT_EQ(restart->Arg(1), nullptr);
  EXPECT_STREQ(restart->Arg(2), "b");
  EXPECT_EQ(restart->Arg(3), nullptr);

  // Index 4 is the bare command element, which gets the names "Unnamed" and "Unknown".
  const Command& unnamed = filter->Commands[4];
  EXPECT_EQ(unnamed.Name, "Unnamed");
  EXPECT_EQ(unnamed.Verb, "Unknown");
  EXPECT_EQ(unnamed.Time, -1.0f);

  // The built-in FadeIn hides the declared one, whose verb would fade out.
  Command* fadeIn = filter->FindCommand("fadein");
  // The lookup returns the first match, the built-in at index 0, so the declared FadeIn at index 2
  // is never found. Executing the built-in sets the level to 0 and the speed to 3 per second.
  ASSERT_EQ(fadeIn, &filter->Commands[0]);
  filter->ExecuteCommand(*fadeIn);
  EXPECT_EQ(filter->FadeLevel, 0.0f);
  EXPECT_EQ(filter->FadeSpeed, 3.0f);

  // A declared command with the (lower-case) verb "reset" returns to the steady state.
  filter->SetParam(0, &(const float&)2.0f);
  filter->ExecuteCommand(*restart);
  EXPECT_EQ(filter->FadeLevel, 1.0f);
  EXPECT_EQ(filter->FadeSpeed, 0.0f);
  EXPECT_EQ(filter->Opacity, 1.0f);
}

// With filterclass present but no name element, Name is still set, to "Unnamed", and only the two
// built-ins are present.
TEST_F(FilterFiles, NameWithoutTextIsUnnamed) {
  std::string path = Write("f.xml", "<filter filterclass=\"FilterBasic\"/>");
  std::unique_ptr<Filter> filter = LoadFilterFile(AssetFolder(), path.c_str(), nullptr);
  ASSERT_TRUE(filter->Name);
  EXPECT_EQ(*filter->Name, "Unnamed");
  EXPECT_EQ(filter->Commands.size(), 2u);
}

class FailingFilter : public Filter {
 public:
  // Counts destructions so the test can check that the failed instance is destroyed exactly once.
  ~FailingFilter() override { ++destroyed; }
  bool Load(const XmlElement*) override {
    LogMessage("own message\n");
    return false;
  }
  static inline int destroyed = 0;
};

class MarkedFilter : public Filter {};

// Class names match without regard to case. When a class's Load fails, its own log text comes
// before the ERR line and a plain Filter with no name replaces it.
TEST_F(FilterFiles, ClassesAreChosenWithoutRegardToCaseAndFailedLoadsFallBack) {
  RegisterFilterClass("FilterGlow", [] { return std::make_unique<FailingFilter>(); });
  RegisterFilterClass("FilterShader", [] { return std::make_unique<MarkedFilter>(); });

  std::string shader = Write("s.xml", "<filter filterclass=\"filtershader\"><name>S</name></filter>");
  std::unique_ptr<Filter> loaded = LoadFilterFile(AssetFolder(), shader.c_str(), nullptr);
  EXPECT_NE(dynamic_cast<MarkedFilter*>(loaded.get()), nullptr);
  EXPECT_EQ(*loaded->Name, "S");

  std::string glow = Write("g.xml", "<filter filterclass=\"FilterGlow\"/>");
  LogCaptureBegin();
  // Zeroed just before the load, so the count covers this load alone.
  FailingFilter::destroyed = 0;
  std::unique_ptr<Filter> fallback = LoadFilterFile(AssetFolder(), glow.c_str(), nullptr);
  EXPECT_EQ(LogCaptureEnd(), "own message\nERR: Can't load FilterClass FilterGlow\n");
  EXPECT_EQ(FailingFilter::destroyed, 1);
  EXPECT_EQ(typeid(*fallback), typeid(Filter));
  EXPECT_FALSE(fallback->Name);

  UnregisterFilterClass("FilterGlow");
  UnregisterFilterClass("FilterShader");
  EXPECT_EQ(dynamic_cast<MarkedFilter*>(CreateFilter("FilterShader").get()), nullptr);
  EXPECT_NE(CreateFilter("FILTERBASIC"), nullptr);
}

TEST(FilterEnvelope, FadesAtThreePerSecondAndStaysClamped) {
  Filter filter;
  filter.Load(nullptr);
  filter.ExecuteCommand(Command::BuiltIn("x", "FADEIN"));
  for (int i = 0; i < 4; ++i) filter.Update(StepOf(0.05f));
  EXPECT_NEAR(filter.FadeLevel, 0.6f, 1e-5f);
  for (int i = 0; i < 6; ++i) filter.Update(StepOf(0.05f));
  EXPECT_EQ(filter.FadeLevel, 1.0f);
  EXPECT_EQ(filter.FadeSpeed, 3.0f);  // not cleared at the limit
  EXPECT_NEAR(filter.Clock, 0.5f, 1e-5f);

  filter.ExecuteCommand(Command::BuiltIn("x", "FadeOut"));
  EXPECT_EQ(filter.FadeLevel, 1.0f);
  filter.Update(StepOf(0.1f));
  EXPECT_NEAR(filter.FadeLevel, 0.7f, 1e-5f);
  filter.Update(StepOf(1.0f));
  EXPECT_EQ(filter.FadeLevel, 0.0f);

  filter.ExecuteCommand(Command::BuiltIn("x", "Jump"));  // unknown verbs do nothing
  EXPECT_EQ(filter.FadeSpeed, -3.0f);
}

// The expected alpha is opacity × fade × instance clamped to 0..1. For example 1 × 0.6 × 0.5 =
// 0.3, 2 gives 1 and -1 gives 0. The fade is set through FadeLevel because parameter 1 has no
// effect.
TEST(FilterEnvelope, CompositeAlphaMultipliesAndClamps) {
  struct Case {
    float opacity, fade, instance, alpha;
  };
  const Case cases[] = {
      {0.5f, 1.0f, 1.0f, 0.5f}, {2.0f, 1.0f, 1.0f, 1.0f},  {1.0f, 0.0f, 1.0f, 0.0f},
      {-1.0f, 1.0f, 1.0f, 0.0f}, {1.0f, 0.6f, 0.5f, 0.3f},
  };
  for (const Case& c : cases) {
    Filter filter;
    filter.Load(nullptr);
    filter.SetParam(0, &c.opacity);
    filter.SetParam(1, &c.fade);  // ignored
    filter.FadeLevel = c.fade;
    EXPECT_EQ(filter.Opacity, c.opacity);
    EXPECT_NEAR(filter.CompositeAlpha(c.instance), c.alpha, 1e-6f) << c.opacity << " " << c.fade;
  }
}

// At most four bytes are read, and reading stops earlier at a NUL. The bytes that follow each
// buffer ('9's, '1's) would change the result if they were read.
TEST(VariableValues, EditBoxTextNeverReadsPastFourBytes) {
  const char exact[4] = {'1', '2', '.', '5'};
  EXPECT_EQ(EditBoxText(exact), "12.5");
  EXPECT_EQ(EditBoxNumber(exact), 12.5f);
  const char shortText[8] = {'3', '\0', '9', '9', '9', '9', '9', '9'};
  EXPECT_EQ(EditBoxText(shortText), "3");
  struct {
    char bytes[4] = {'7', '7', '7', '7'};
    char after[4] = {'1', '1', '1', '1'};
  } unterminated;
  EXPECT_EQ(EditBoxNumber(unterminated.bytes), 7777.0f);
  EXPECT_EQ(EditBoxText(nullptr), "");
  EXPECT_EQ(EmptyVariableTable()[0].Kind, VAR_END);
}

}  // namespace
