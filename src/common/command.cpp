/*
 * Builds Command records from XML `command` elements or from a plain name and verb, and looks them
 * up by name. FromElement reads one element with a default for each missing child. AppendCommands
 * calls it once per `command` child, and FindCommandIn searches the caller's vector.
 */
#include "common/command.h"

#include "common/compare.h"
#include "common/xml.h"

const char* Command::Arg(int index) const {
  // A negative index, an index past the end and an absent entry all give null; the pointer stays
  // valid only while that entry of Args is unchanged.
  if (index < 0 || index >= ArgCount() || !Args[index]) return nullptr;
  return Args[index]->c_str();
}

Command Command::BuiltIn(const char* name, const char* verb) {
  Command command;
  command.Name = name;
  command.Verb = verb;
  return command;
}

Command Command::FromElement(const XmlNode* element) {
  Command command;
  command.Time = XmlChildFloat(element, "time", -1.0f);
  command.Name = XmlChildText(element, "name", "Unnamed");
  command.Verb = XmlChildText(element, "command", "Unknown");
  if (!element) return command;
  // Every `arg` child adds one entry, even an empty one, so indices keep document order:
  // `<arg>a</arg><arg/>` gives {"a", absent}.
  for (const XmlNode* arg = XmlFirstChild(element, "arg"); arg; arg = XmlNextSibling(arg, "arg")) {
    const XmlNode* text = arg->FirstChild();
    if (text && text->Value()) {
      command.Args.emplace_back(text->Value());
    } else {
      command.Args.emplace_back(std::nullopt);
    }
  }
  return command;
}

void AppendCommands(const XmlNode* commands, std::vector<Command>& out) {
  if (!commands) return;
  for (const XmlNode* node = XmlFirstChild(commands, "command"); node;
       node = XmlNextSibling(node, "command")) {
    out.push_back(Command::FromElement(node));
  }
}

// Returns a pointer into `commands`; growing the vector can invalidate it. With duplicate names
// the first one wins.
Command* FindCommandIn(std::vector<Command>& commands, const char* name) {
  if (!name) return nullptr;
  for (Command& command : commands) {
    if (EqualsNoCase(command.Name, name)) return &command;
  }
  return nullptr;
}
