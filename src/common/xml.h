#pragma once
// Lookups on TinyXML documents shared by every definition-file reader. Settings are child elements
// whose text is the value; element names are case-sensitive.

#include <string>

class TiXmlDocument;
class TiXmlNode;

// The first child node of `parent` whose value equals `name` (for an element: its tag); then the
// value of that child's first child node (normally its text). Returns `defaultText` when there is
// no such child or it has no child node (a null parent counts as having no children). The pointer
// stays valid as long as the document does.
const char* XmlChildText(const TiXmlNode* parent, const char* name, const char* defaultText);
// The same text converted like atoi / atof: the default when the text is missing, 0 for an empty
// or non-numeric text.
int XmlChildInt(const TiXmlNode* parent, const char* name, int defaultValue);
float XmlChildFloat(const TiXmlNode* parent, const char* name, float defaultValue);
// The number of child nodes of `parent` whose value equals `name`.
int XmlCountChildren(const TiXmlNode* parent, const char* name);

// ---------------------------------------------------------------------------------------------
// Loading. Every definition and configuration file is read through XmlLoadFile, so that damaged
// or misnamed input fails the same way everywhere.

// Elements nested deeper than this are rejected before parsing: the parser recurses once per
// level and a few thousand levels exhaust the stack.
inline constexpr int kXmlMaxDepth = 256;

enum class XmlLoadResult {
  kOk,
  kCannotOpen,  // missing, unreadable, a directory or another non-regular file, or an empty name
  kTooDeep,     // elements nested deeper than kXmlMaxDepth
  kMalformed,   // not well-formed
};

// Reads `path` into `document` (which is cleared first). On kTooDeep a line naming the file is
// logged; otherwise nothing is logged and `reason`, when given, receives a short description of
// the failure for the caller's own message. Line ends CR LF read as LF.
XmlLoadResult XmlLoadFile(const std::string& path, TiXmlDocument& document,
                          std::string* reason = nullptr);

// The deepest element nesting of `text`, counting stops once it exceeds `limit` (the result is
// then limit + 1). Comments, CDATA sections, declarations and quoted attribute values are
// skipped; unbalanced end tags never make the depth negative.
int XmlNestingDepth(const std::string& text, int limit);
