/*
 * Wraps TinyXML-2 for the definition-file readers: name-matching lookups over child and sibling
 * nodes, text-to-number conversions with defaults, and a loader. XmlLoadFile reads the whole
 * regular file, parses it, and maps depth, syntax and stray-text failures onto one result code,
 * clearing the document on every failure so callers never see a partly parsed tree.
 */
#include "common/xml.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace {

// `node` or the first of its following siblings whose value equals `name`.
const XmlNode* FirstNamed(const XmlNode* node, const char* name) {
  // A node with no value compares as empty text, so strcmp never receives null.
  while (node && std::strcmp(node->Value() ? node->Value() : "", name) != 0) {
    node = node->NextSibling();
  }
  return node;
}

}  // namespace

const XmlNode* XmlFirstChild(const XmlNode* parent, const char* name) {
  return parent && name ? FirstNamed(parent->FirstChild(), name) : nullptr;
}

const XmlNode* XmlNextSibling(const XmlNode* node, const char* name) {
  return node && name ? FirstNamed(node->NextSibling(), name) : nullptr;
}

const char* XmlChildText(const XmlNode* parent, const char* name, const char* defaultText) {
  const XmlNode* child = XmlFirstChild(parent, name);
  if (!child) return defaultText;
  // The value comes from the element's first child node, e.g. <speed>2.5</speed> gives "2.5"; for
  // <speed/> there is no child and the default is returned.
  const XmlNode* content = child->FirstChild();
  if (!content) return defaultText;
  const char* value = content->Value();
  return value ? value : "";
}

int XmlChildInt(const XmlNode* parent, const char* name, int defaultValue) {
  // Passing null as the default separates a missing child, which yields defaultValue, from present
  // text such as "abc", which atoi turns into 0.
  const char* text = XmlChildText(parent, name, nullptr);
  return text ? std::atoi(text) : defaultValue;
}

float XmlChildFloat(const XmlNode* parent, const char* name, float defaultValue) {
  const char* text = XmlChildText(parent, name, nullptr);
  return text ? static_cast<float>(std::atof(text)) : defaultValue;
}

int XmlCountChildren(const XmlNode* parent, const char* name) {
  int count = 0;
  // Each step restarts the name search after the previous match, so other nodes between matches
  // are skipped, not counted.
  for (const XmlNode* child = XmlFirstChild(parent, name); child;
       child = XmlNextSibling(child, name)) {
    ++count;
  }
  return count;
}

namespace {

// Reads a whole regular file; a directory opens with fopen on Linux but has no content to read.
bool ReadRegularFile(const std::string& path, std::string& text, std::string& reason) {
  if (path.empty()) {
    reason = "no file named";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info;
  // fstat on the open descriptor checks the very file that was opened; a directory is rejected
  // here rather than reading as empty.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    reason = "not a regular file";
    return false;
  }
  char chunk[65536];
  size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) reason = "read error";
  return !failed;
}

// What went wrong, in words, for the caller's message.
const char* ParseErrorText(tinyxml2::XMLError error) {
  switch (error) {
    case tinyxml2::XML_ERROR_EMPTY_DOCUMENT:
      return "the document is empty";
    case tinyxml2::XML_ERROR_MISMATCHED_ELEMENT:
      return "an element is not closed by its own end tag";
    case tinyxml2::XML_ERROR_PARSING_ELEMENT:
      return "error reading an element";
    case tinyxml2::XML_ERROR_PARSING_ATTRIBUTE:
      return "error reading an attribute";
    case tinyxml2::XML_ERROR_PARSING_TEXT:
      return "error reading text";
    case tinyxml2::XML_ERROR_PARSING_CDATA:
      return "error reading a CDATA section";
    case tinyxml2::XML_ERROR_PARSING_COMMENT:
      return "error reading a comment";
    case tinyxml2::XML_ERROR_PARSING_DECLARATION:
      return "error reading a declaration";
    case tinyxml2::XML_ERROR_PARSING_UNKNOWN:
      return "error reading a <! tag";
    default:
      return "parse error";
  }
}

}  // namespace

XmlLoadResult XmlLoadFile(const std::string& path, XmlDocument& document, std::string* reason) {
  document.Clear();
  std::string text;
  std::string why;
  if (!ReadRegularFile(path, text, why)) {
    if (reason) *reason = why;
    return XmlLoadResult::kCannotOpen;
  }
  // The parser works on its own copy, ended by a zero byte; it turns CR LF and lone CR into LF.
  const tinyxml2::XMLError error = document.Parse(text.data(), text.size());
  // Excessive depth is the only failure logged here, with the file's path; the document is cleared
  // so no partial tree is left.
  if (error == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED) {
    document.Clear();
    LogMessage("ERR: %s nests elements deeper than %d levels; not read\n", path.c_str(),
               kXmlMaxDepth);
    if (reason) *reason = "elements nested deeper than " + std::to_string(kXmlMaxDepth) + " levels";
    return XmlLoadResult::kTooDeep;
  }
  if (error != tinyxml2::XML_SUCCESS) {
    if (reason) {
      *reason = std::string(ParseErrorText(error)) + " at line " +
                std::to_string(document.ErrorLineNum());
    }
    document.Clear();
    return XmlLoadResult::kMalformed;
  }
  // The parser keeps text that stands before the first element as a node of the document.
  for (const XmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
    if (node->ToText()) {
      if (reason) *reason = "text outside the top-level element";
      document.Clear();
      return XmlLoadResult::kMalformed;
    }
  }
  return XmlLoadResult::kOk;
}
