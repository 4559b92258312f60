#pragma once
// Lookups on TinyXML documents shared by every definition-file reader. Settings are child elements
// whose text is the value; element names are case-sensitive.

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
