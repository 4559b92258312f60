#include "common/xml.h"

#include <tinyxml.h>

#include <cstdlib>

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
  for (const TiXmlNode* child = parent->FirstChild(name); child;
       child = child->NextSibling(name)) {
    ++count;
  }
  return count;
}
