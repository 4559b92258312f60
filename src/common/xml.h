#pragma once
// XML documents (TinyXML-2) and the lookups shared by every definition-file reader. Settings are
// child elements whose text is the value; element and attribute names are case-sensitive.

#include <tinyxml2.h>

#include <string>

#include "common/xml_fwd.h"

// A document as every reader holds one: the text of an element is trimmed and each run of white
// space inside it reads as one space; CDATA sections, comments and attribute values keep theirs.
class XmlDocument : public tinyxml2::XMLDocument {
 public:
  XmlDocument() : tinyxml2::XMLDocument(true, tinyxml2::COLLAPSE_WHITESPACE) {}
};

// The first child node of `parent` whose value equals `name`: an element by its tag, but also a
// text or comment node by its text. Null for a null parent or name. XmlNextSibling continues
// the same search after `node`.
const XmlNode* XmlFirstChild(const XmlNode* parent, const char* name);
const XmlNode* XmlNextSibling(const XmlNode* node, const char* name);

// The first child node of `parent` named `name` (XmlFirstChild); then the value of that child's
// first child node (normally its text). Returns `defaultText` when there is no such child or it
// has no child node (a null parent counts as having no children). The pointer stays valid as
// long as the document does.
const char* XmlChildText(const XmlNode* parent, const char* name, const char* defaultText);
// The same text converted like atoi / atof: the default when the text is missing, 0 for an empty
// or non-numeric text.
int XmlChildInt(const XmlNode* parent, const char* name, int defaultValue);
float XmlChildFloat(const XmlNode* parent, const char* name, float defaultValue);
// The number of child nodes of `parent` whose value equals `name`.
int XmlCountChildren(const XmlNode* parent, const char* name);

// ---------------------------------------------------------------------------------------------
// Loading. Every definition and configuration file is read through XmlLoadFile, so that damaged
// or misnamed input fails the same way everywhere.

// The deepest nesting of elements with content that the parser reads (an empty element may sit
// one level below); it refuses deeper files rather than recurse further.
inline constexpr int kXmlMaxDepth = TINYXML2_MAX_ELEMENT_DEPTH - 2;

enum class XmlLoadResult {
  kOk,
  kCannotOpen,  // missing, unreadable, a directory or another non-regular file, or an empty name
  kTooDeep,     // elements nested deeper than kXmlMaxDepth
  kMalformed,   // not well-formed
};

// Reads `path` into `document` (which is cleared first). On kTooDeep a line naming the file is
// logged; otherwise nothing is logged and `reason`, when given, receives a short description of
// the failure for the caller's own message. Line ends CR LF and lone CR read as LF; text outside
// the top-level elements makes the file malformed.
XmlLoadResult XmlLoadFile(const std::string& path, XmlDocument& document,
                          std::string* reason = nullptr);
