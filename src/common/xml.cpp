#include "common/xml.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

const char* XmlChildText(const TiXmlNode* parent, const char* name, const char* defaultText) {
  if (!parent || !name) return defaultText;
  const TiXmlNode* child = parent->FirstChild(name);
  if (!child) return defaultText;
  const TiXmlNode* content = child->FirstChild();
  if (!content) return defaultText;
  const char* value = content->Value();
  return value ? value : "";
}

int XmlChildInt(const TiXmlNode* parent, const char* name, int defaultValue) {
  const char* text = XmlChildText(parent, name, nullptr);
  return text ? std::atoi(text) : defaultValue;
}

float XmlChildFloat(const TiXmlNode* parent, const char* name, float defaultValue) {
  const char* text = XmlChildText(parent, name, nullptr);
  return text ? static_cast<float>(std::atof(text)) : defaultValue;
}

int XmlCountChildren(const TiXmlNode* parent, const char* name) {
  if (!parent || !name) return 0;
  int count = 0;
  for (const TiXmlNode* child = parent->FirstChild(name); child; child = child->NextSibling(name)) {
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

// Skips from `at` past the first occurrence of `end`; returns text.size() when there is none.
size_t SkipPast(const std::string& text, size_t at, const char* end) {
  const size_t found = text.find(end, at);
  return found == std::string::npos ? text.size() : found + std::strlen(end);
}

}  // namespace

int XmlNestingDepth(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t at = 0;
  while ((at = text.find('<', at)) != std::string::npos) {
    if (text.compare(at, 4, "<!--") == 0) {
      at = SkipPast(text, at + 4, "-->");
      continue;
    }
    if (text.compare(at, 9, "<![CDATA[") == 0) {
      at = SkipPast(text, at + 9, "]]>");
      continue;
    }
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if (next == '?' || next == '!') {
      at = SkipPast(text, at + 2, ">");
      continue;
    }
    const bool closing = next == '/';
    // Find the tag's end outside quoted attribute values.
    size_t end = at + 1;
    char quote = 0;
    for (; end < text.size(); ++end) {
      const char c = text[end];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    const bool empty = end < text.size() && end > at + 1 && text[end - 1] == '/';
    if (closing) {
      if (depth > 0) --depth;
    } else if (!empty) {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return limit + 1;
    }
    at = end;
  }
  return deepest;
}

XmlLoadResult XmlLoadFile(const std::string& path, TiXmlDocument& document, std::string* reason) {
  document.Clear();
  std::string text;
  std::string why;
  if (!ReadRegularFile(path, text, why)) {
    if (reason) *reason = why;
    return XmlLoadResult::kCannotOpen;
  }
  if (XmlNestingDepth(text, kXmlMaxDepth) > kXmlMaxDepth) {
    LogMessage("ERR: %s nests elements deeper than %d levels; not read\n", path.c_str(),
               kXmlMaxDepth);
    if (reason) *reason = "elements nested deeper than " + std::to_string(kXmlMaxDepth) + " levels";
    return XmlLoadResult::kTooDeep;
  }
  // As the parser's own file loader does: CR LF and lone CR become LF.
  std::string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised += text[i];
    }
  }
  // The parser steps over a UTF-8 sequence by the length its first byte announces, so a file
  // that ends inside one would have it read past the terminator: zero bytes after the text keep
  // every such step inside the buffer, where it stops.
  normalised.append(8, '\0');
  document.Parse(normalised.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    if (reason) {
      char where[64];
      std::snprintf(where, sizeof where, " at line %d, column %d", document.ErrorRow(),
                    document.ErrorCol());
      *reason = std::string(document.ErrorDesc() ? document.ErrorDesc() : "parse error") + where;
    }
    return XmlLoadResult::kMalformed;
  }
  return XmlLoadResult::kOk;
}
