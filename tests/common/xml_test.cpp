#include <gtest/gtest.h>
#include <tinyxml.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log.h"
#include "common/xml.h"

namespace {

// Parses `text` and returns the first child element named "root".
class XmlFixture : public ::testing::Test {
 protected:
  const TiXmlNode* Parse(const char* text) {
    document_.Clear();
    document_.Parse(text);
    EXPECT_FALSE(document_.Error()) << document_.ErrorDesc();
    return document_.FirstChild("root");
  }
  TiXmlDocument document_;
};

TEST_F(XmlFixture, ChildTextTakesFirstMatchingChildAndItsFirstNode) {
  const TiXmlNode* root =
      Parse("<root><a>first</a><b>x</b><a>second</a><Empty/><c><inner>deep</inner>tail</c></root>");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(XmlChildText(root, "a", "def"), "first");
  // Element names are case-sensitive.
  EXPECT_STREQ(XmlChildText(root, "A", "def"), "def");
  // A child without any child node gives the default.
  EXPECT_STREQ(XmlChildText(root, "Empty", "def"), "def");
  EXPECT_STREQ(XmlChildText(root, "missing", "def"), "def");
  EXPECT_EQ(XmlChildText(root, "missing", nullptr), nullptr);
  // The first child node is an element here: its value is its tag name.
  EXPECT_STREQ(XmlChildText(root, "c", "def"), "inner");
  EXPECT_STREQ(XmlChildText(nullptr, "a", "def"), "def");
}

struct NumberCase {
  const char* xml;
  int expectedInt;
  float expectedFloat;
};

class XmlNumberTest : public XmlFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(XmlNumberTest, ConvertsLikeAtoiAndAtof) {
  const TiXmlNode* root = Parse(GetParam().xml);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(XmlChildInt(root, "v", -7), GetParam().expectedInt);
  EXPECT_FLOAT_EQ(XmlChildFloat(root, "v", -7.5f), GetParam().expectedFloat);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlNumberTest,
    ::testing::Values(NumberCase{"<root><v>42</v></root>", 42, 42.0f},
                      NumberCase{"<root><v>2.5</v></root>", 2, 2.5f},
                      NumberCase{"<root><v>-3.75e1</v></root>", -3, -37.5f},
                      NumberCase{"<root><v>12abc</v></root>", 12, 12.0f},
                      NumberCase{"<root><v>abc</v></root>", 0, 0.0f},
                      // Missing element or element without text: the defaults.
                      NumberCase{"<root><w>1</w></root>", -7, -7.5f},
                      NumberCase{"<root><v/></root>", -7, -7.5f}));

TEST_F(XmlFixture, CountChildrenCountsOnlyExactNames) {
  const TiXmlNode* root = Parse(
      "<root><command>1</command><x/><command/><Command/><command><command/></command></root>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(XmlCountChildren(root, "command"), 3);
  EXPECT_EQ(XmlCountChildren(root, "Command"), 1);
  EXPECT_EQ(XmlCountChildren(root, "none"), 0);
  EXPECT_EQ(XmlCountChildren(nullptr, "command"), 0);
}

// Depth counts element nesting only; whatever hides a '<' or '>' from it is skipped.
TEST(XmlNestingDepth, CountsElementsOnly) {
  struct Case {
    const char* text;
    int depth;
  } cases[] = {
      {"", 0},
      {"<a/>", 0},  // an empty element opens nothing
      {"<a><b><c/></b></a>", 2},
      {"<?xml version=\"1.0\"?><!DOCTYPE a><a><b></b><b><c></c></b></a>", 3},
      {"<a><!-- <b><c><d> --><![CDATA[<b><c>]]></a>", 1},
      {"<a x=\"<b>\" y='/>'><b/></a>", 1},
      {"</a></a><a><b></b></a>", 2},  // stray end tags never go below zero
      {"<a><b><c>", 3},               // unclosed: still counted
  };
  for (const Case& c : cases) EXPECT_EQ(XmlNestingDepth(c.text, 10), c.depth) << c.text;
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  EXPECT_EQ(XmlNestingDepth(deep, kXmlMaxDepth), kXmlMaxDepth + 1);
}

class XmlLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ferrowane_xml_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "folder.xml");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const char* name, const std::string& text) {
    std::ofstream((dir_ / name).string(), std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
  TiXmlDocument document_;
  std::string reason_;
};

TEST_F(XmlLoadTest, ReadsRegularFilesAndSaysWhyOthersFail) {
  LogCaptureBegin();
  ASSERT_EQ(XmlLoadFile(Write("ok.xml", "<root>\r\n<a>1</a>\r</root>"), document_, &reason_),
            XmlLoadResult::kOk);
  EXPECT_STREQ(XmlChildText(document_.FirstChild("root"), "a", ""), "1");

  EXPECT_EQ(XmlLoadFile((dir_ / "folder.xml").string(), document_, &reason_),
            XmlLoadResult::kCannotOpen);
  EXPECT_EQ(reason_, "not a regular file");
  EXPECT_EQ(XmlLoadFile("", document_, &reason_), XmlLoadResult::kCannotOpen);
  EXPECT_EQ(XmlLoadFile((dir_ / "missing.xml").string(), document_, &reason_),
            XmlLoadResult::kCannotOpen);
  EXPECT_EQ(document_.FirstChild("root"), nullptr);  // cleared by the failed loads

  EXPECT_EQ(XmlLoadFile(Write("bad.xml", "<root>\n<a></b></root>"), document_, &reason_),
            XmlLoadResult::kMalformed);
  EXPECT_NE(reason_.find("at line 2"), std::string::npos) << reason_;
  // Nothing so far is logged: the callers have their own messages.
  EXPECT_EQ(LogCaptureEnd(), "");

  std::string deep;
  for (int i = 0; i <= kXmlMaxDepth; ++i) deep += "<a>";
  for (int i = 0; i <= kXmlMaxDepth; ++i) deep += "</a>";
  const std::string path = Write("deep.xml", deep);
  LogCaptureBegin();
  EXPECT_EQ(XmlLoadFile(path, document_, &reason_), XmlLoadResult::kTooDeep);
  EXPECT_EQ(LogCaptureEnd(), "ERR: " + path + " nests elements deeper than 256 levels; not read\n");
  // One level less is parsed.
  EXPECT_EQ(XmlLoadFile(Write("deep.xml", deep.substr(3, deep.size() - 7)), document_, &reason_),
            XmlLoadResult::kOk);
}

// Files that end inside a UTF-8 sequence, as fuzzing found them: the parser steps over the
// sequence's announced length, which once took it past the end of the text.
TEST_F(XmlLoadTest, TextEndingInsideAUtf8SequenceIsMalformed) {
  auto fuzzed = [](const char* name) {
    std::ifstream in(std::string(FERROWANE_TEST_DATA) + "/fuzz/xml/" + name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const std::string cases[] = {fuzzed("utf8_cut_in_name.xml"),
                               fuzzed("utf8_cut_in_attribute.xml"), "<rivet><scri\xEF",
                               "<a>\xF0", "<a b=\"\xE2\x82"};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(text.empty());
    LogCaptureBegin();
    EXPECT_EQ(XmlLoadFile(Write("cut.xml", text), document_, &reason_), XmlLoadResult::kMalformed);
    EXPECT_EQ(LogCaptureEnd(), "");
    EXPECT_FALSE(reason_.empty());
  }
}

}  // namespace
