#pragma once
// The XML node types by name, for headers that only pass them on (common/xml.h has the rest).

namespace tinyxml2 {
class XMLNode;
class XMLElement;
}  // namespace tinyxml2

using XmlNode = tinyxml2::XMLNode;
using XmlElement = tinyxml2::XMLElement;
