#pragma once
// A named command of an FX or a filter, read from a `command` element of a definition file or
// built in. The script addresses a command by `Name`; `Verb` is what it does.

#include <optional>
#include <string>
#include <vector>

#include "common/xml_fwd.h"

struct Command {
  // Read with the command and kept; nothing acts on it (commands run when the script names them).
  float Time = -1.0f;
  std::string Name = "Unnamed";
  std::string Verb = "Unknown";
  // One entry per `arg` child in document order; an `arg` without text is an absent entry.
  std::vector<std::optional<std::string>> Args;

  int ArgCount() const { return static_cast<int>(Args.size()); }
  // The text of argument `index`, or null when it is absent or out of range.
  const char* Arg(int index) const;

  // A built-in command: no arguments, Time -1.
  static Command BuiltIn(const char* name, const char* verb);
  // One command from a `command` element: children `name`, `command`, `time`, `arg`.
  static Command FromElement(const XmlNode* element);
};

// Appends one Command per `command` child of `commands` (may be null), in document order.
void AppendCommands(const XmlNode* commands, std::vector<Command>& out);

// The first command whose Name equals `name` without regard to case, or null.
Command* FindCommandIn(std::vector<Command>& commands, const char* name);
