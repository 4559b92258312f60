#include "common/xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/log.h"

namespace {

// Parses `text` and returns the first child element named "root".
class XmlFixture : public ::testing::Test {
 protected:
  const XmlNode* Parse(const char* text) {
    document_.Clear();
    document_.Parse(text);
    EXPECT_FALSE(document_.Error()) << document_.ErrorStr();
    return XmlFirstChild(&document_, "root");
  }
  XmlDocument document_;
};

TEST_F(XmlFixture, ChildTextTakesFirstMatchingChildAndItsFirstNode) {
  const XmlNode* root =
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

// What an element's text reads as: white space trimmed and runs of it made one space (as text
// is read everywhere), CDATA sections and comments verbatim, the predefined and numeric entity
// references replaced; attribute values keep their white space. Nodes of any kind are found by
// their value, so a text equal to the name hides a later element of that name.
TEST_F(XmlFixture, TextReadsAsTheDefinitionFilesExpect) {
  const XmlNode* root = Parse(
      "<root><spaced>  two\t\n words  </spaced><cdata><![CDATA[  kept  ]]></cdata>"
      "<emptycdata><![CDATA[]]></emptycdata><blank>   </blank>"
      "<commented><!-- note "
      "-->text</commented><entities>a&amp;b&lt;c&gt;&quot;&apos;&#65;&#x42;</entities>"
      "<attribute File=' x  y ' file='lower'/></root>");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(XmlChildText(root, "spaced", "def"), "two words");
  EXPECT_STREQ(XmlChildText(root, "cdata", "def"), "  kept  ");
  EXPECT_STREQ(XmlChildText(root, "emptycdata", "def"), "");
  EXPECT_STREQ(XmlChildText(root, "blank", "def"), "def");  // white space alone is no text
  EXPECT_STREQ(XmlChildText(root, "commented", "def"), " note ");
  EXPECT_STREQ(XmlChildText(root, "entities", "def"), "a&b<c>\"'AB");
  const XmlElement* attribute = root->FirstChildElement("attribute");
  ASSERT_NE(attribute, nullptr);
  EXPECT_STREQ(attribute->Attribute("File"), " x  y ");
  EXPECT_STREQ(attribute->Attribute("file"), "lower");
  EXPECT_EQ(attribute->Attribute("FILE"), nullptr);

  root = Parse("<root>name<name>element</name><!--name--></root>");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(XmlChildText(root, "name", "def"), "def");  // the text node has no child
  EXPECT_EQ(XmlCountChildren(root, "name"), 3);
  const XmlNode* element = XmlNextSibling(XmlFirstChild(root, "name"), "name");
  ASSERT_NE(element, nullptr);
  EXPECT_NE(element->ToElement(), nullptr);
}

struct NumberCase {
  const char* xml;
  int expectedInt;
  float expectedFloat;
};

class XmlNumberTest : public XmlFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(XmlNumberTest, ConvertsLikeAtoiAndAtof) {
  const XmlNode* root = Parse(GetParam().xml);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(XmlChildInt(root, "v", -7), GetParam().expectedInt);
  EXPECT_FLOAT_EQ(XmlChildFloat(root, "v", -7.5f), GetParam().expectedFloat);
}

INSTANTIATE_TEST_SUITE_P(Texts, XmlNumberTest,
                         ::testing::Values(NumberCase{"<root><v>42</v></root>", 42, 42.0f},
                                           NumberCase{"<root><v>2.5</v></root>", 2, 2.5f},
                                           NumberCase{"<root><v>-3.75e1</v></root>", -3, -37.5f},
                                           NumberCase{"<root><v>12abc</v></root>", 12, 12.0f},
                                           NumberCase{"<root><v>abc</v></root>", 0, 0.0f},
                                           // Missing element or element without text: the defaults.
                                           NumberCase{"<root><w>1</w></root>", -7, -7.5f},
                                           NumberCase{"<root><v/></root>", -7, -7.5f}));

TEST_F(XmlFixture, CountChildrenCountsOnlyExactNames) {
  const XmlNode* root = Parse(
      "<root><command>1</command><x/><command/><Command/><command><command/></command></root>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(XmlCountChildren(root, "command"), 3);
  EXPECT_EQ(XmlCountChildren(root, "Command"), 1);
  EXPECT_EQ(XmlCountChildren(root, "none"), 0);
  EXPECT_EQ(XmlCountChildren(nullptr, "command"), 0);
}

class XmlLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("ferrowane_xml_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "folder.xml");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const char* name, const std::string& text) {
    std::ofstream((dir_ / name).string(), std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::filesystem::path dir_;
  XmlDocument document_;
  std::string reason_;
};

TEST_F(XmlLoadTest, ReadsRegularFilesAndSaysWhyOthersFail) {
  LogCaptureBegin();
  ASSERT_EQ(XmlLoadFile(Write("ok.xml", "<root>\r\n<a>1</a>\r<c><![CDATA[x\r\ny\rz]]></c></root>"),
                        document_, &reason_),
            XmlLoadResult::kOk);
  EXPECT_STREQ(XmlChildText(XmlFirstChild(&document_, "root"), "a", ""), "1");
  EXPECT_STREQ(XmlChildText(XmlFirstChild(&document_, "root"), "c", ""), "x\ny\nz");

  EXPECT_EQ(XmlLoadFile((dir_ / "folder.xml").string(), document_, &reason_),
            XmlLoadResult::kCannotOpen);
  EXPECT_EQ(reason_, "not a regular file");
  EXPECT_EQ(XmlLoadFile("", document_, &reason_), XmlLoadResult::kCannotOpen);
  EXPECT_EQ(XmlLoadFile((dir_ / "missing.xml").string(), document_, &reason_),
            XmlLoadResult::kCannotOpen);
  EXPECT_EQ(XmlFirstChild(&document_, "root"), nullptr);  // cleared by the failed loads

  EXPECT_EQ(XmlLoadFile(Write("bad.xml", "<root>\n<a></b></root>"), document_, &reason_),
            XmlLoadResult::kMalformed);
  EXPECT_NE(reason_.find("at line 2"), std::string::npos) << reason_;
  // A byte order mark is skipped; text before the top-level element is not XML.
  ASSERT_EQ(XmlLoadFile(Write("bom.xml", "\xEF\xBB\xBF<root><a>2</a></root>"), document_),
            XmlLoadResult::kOk);
  EXPECT_STREQ(XmlChildText(XmlFirstChild(&document_, "root"), "a", ""), "2");
  EXPECT_EQ(XmlLoadFile(Write("text.xml", "root <root/>"), document_, &reason_),
            XmlLoadResult::kMalformed);
  EXPECT_EQ(reason_, "text outside the top-level element");
  EXPECT_EQ(XmlLoadFile(Write("tail.xml", "<root/> tail"), document_, &reason_),
            XmlLoadResult::kMalformed);
  EXPECT_EQ(XmlLoadFile(Write("empty.xml", ""), document_, &reason_), XmlLoadResult::kMalformed);
  // Nothing is logged: the callers have their own messages.
  EXPECT_EQ(LogCaptureEnd(), "");
}

// The parser stops at its own depth limit instead of recursing once per level: a file nested a
// million levels deep is refused with one line, like one just past the limit.
TEST_F(XmlLoadTest, NestingDeeperThanTheLimitIsRefusedWithOneLine) {
  auto nested = [](int depth, const char* inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
  };
  EXPECT_EQ(kXmlMaxDepth, 98);
  for (const std::string& text : {nested(kXmlMaxDepth + 1, ""), nested(1000000, "")}) {
    const std::string path = Write("deep.xml", text);
    LogCaptureBegin();
    EXPECT_EQ(XmlLoadFile(path, document_, &reason_), XmlLoadResult::kTooDeep);
    EXPECT_EQ(LogCaptureEnd(),
              "ERR: " + path + " nests elements deeper than 98 levels; not read\n");
    EXPECT_EQ(document_.FirstChild(), nullptr);
  }
  // The deepest nesting read, and one empty element below it.
  for (const char* inner : {"", "text", "<empty/>"}) {
    SCOPED_TRACE(inner);
    EXPECT_EQ(XmlLoadFile(Write("deep.xml", nested(kXmlMaxDepth, inner)), document_, &reason_),
              XmlLoadResult::kOk);
  }
}

// Files that end inside a UTF-8 sequence, as fuzzing found them with the former parser, which
// stepped over a sequence's announced length past the end of the text. This parser reads byte by
// byte up to the zero byte after its copy of the file (valgrind on this test sees no read past
// a buffer).
TEST_F(XmlLoadTest, TextEndingInsideAUtf8SequenceIsMalformed) {
  auto fuzzed = [](const char* name) {
    std::ifstream in(std::string(FERROWANE_TEST_DATA) + "/fuzz/xml/" + name, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  const std::string cases[] = {fuzzed("utf8_cut_in_name.xml"), fuzzed("utf8_cut_in_attribute.xml"),
                               "<rivet><scri\xEF", "<a>\xF0", "<a b=\"\xE2\x82"};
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
