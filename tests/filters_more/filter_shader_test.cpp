// Loading the file-driven shader filter: its failures and its textures and vars.

#include "filters/filter_shader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "filters/filter_factory.h"
#include "render/resource_manager.h"
#include "common/log.h"

namespace {

// Fixture that gives each test a fresh temporary folder and an initialised resource manager. The
// manager is shut down before the folder is deleted.
class ShaderFilterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/ferrowane_shader_filter_XXXXXX";
    directory_ = mkdtemp(pattern);
    resources_.Init();
  }
  void TearDown() override {
    resources_.Shutdown();
    std::system(("rm -rf '" + directory_ + "'").c_str());
  }

  // Overwrites the named file inside the folder and returns its full path, which the case loop
  // hands straight to LoadFilterFile.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = directory_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  ResourceManager resources_;
  std::string directory_;
};

TEST_F(ShaderFilterFiles, MissingOrUnloadableShaderFallsBackToThePlainFilter) {
  struct Case {
    const char* text;
    const char* log;
  };
  const Case cases[] = {
      {"<filter filterclass=\"FilterShader\"><name>NoShader</name></filter>",
       "ERR: Can't load FilterClass FilterShader\n"},
      {"<filter filterclass=\"filtershader\"><name>Bad</name><shader>nothing.fx</shader></filter>",
       "ERR: Can't load Shader nothing.fx from Filter Bad\n"
       "ERR: Can't load FilterClass filtershader\n"},
  };
  // Every case reuses f.xml, and Write truncates it, so one case's text never carries into the
  // next.
  for (const Case& c : cases) {
    const std::string path = Write("f.xml", c.text);
    LogCaptureBegin();
    std::unique_ptr<Filter> filter =
        LoadFilterFile(AssetFolder(directory_), path.c_str(), &resources_);
    // The shader reader may report its own cause first.
    const std::string log = LogCaptureEnd();
    const std::string expected = c.log;
    // Asserting the length first stops the test before substr is reached with a wrapped size_t
    // start, which would throw.
    ASSERT_GE(log.size(), expected.size()) << log;
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
    ASSERT_TRUE(filter);
    // typeid of the dereferenced pointer gives the dynamic type, so this requires a plain Filter
    // and not a FilterShader that failed to load.
    EXPECT_EQ(typeid(*filter), typeid(Filter));
    EXPECT_TRUE(filter->Loaded);
  }
}

TEST_F(ShaderFilterFiles, FailedLoadLeavesNothingBehindAndUnloadsTwiceSafely) {
  FilterShader filter;
  filter.Resources = &resources_;
  LogCaptureBegin();
  // A null element gives no shader to load, so Load fails without logging anything of its own.
  EXPECT_FALSE(filter.Load(nullptr));
  EXPECT_EQ(LogCaptureEnd(), "");
  EXPECT_FALSE(filter.Loaded);
  EXPECT_FALSE(filter.Shader.Valid());
  EXPECT_EQ(filter.GetVariableTable()[0].Kind, VAR_END);
  EXPECT_EQ(filter.GetVariable(0), nullptr);
  const float value = 1.0f;
  filter.SetVariable(0, &value);  // no vars: ignored
  filter.Unload();
  // A second Unload on an already unloaded filter must also pass without harm.
  filter.Unload();
}

}  // namespace
