#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>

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

}  // namespace
