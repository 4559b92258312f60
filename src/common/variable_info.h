#pragma once
// The variable tables that FX and filter classes expose to a controlling user interface. A table
// is an array of VariableInfo rows ending with a row of kind VAR_END. The kind fixes how a value
// is stored and how SetVariable reads the value it is handed.

#include <cstdint>
#include <string>

enum VariableKind : int32_t {
  VAR_END = -1,
  CHECK_BOX = 0,  // one byte, 0 or 1
  EDIT_BOX = 1,   // text holding a decimal number
  COMBO_BOX = 2,  // int32 option index
  SLIDER = 3,     // float32, as a rule 0..1
};

struct VariableInfo {
  int32_t Kind;
  int32_t Index;  // the number passed to SetVariable
  char Name[16];
  uint8_t Flag;  // carried for the user interface; nothing here reads it
  int32_t OptionCount;
  char Options[16][16];  // COMBO_BOX: option i is value i
};

// The table of a class without variables: only the end row.
const VariableInfo* EmptyVariableTable();

// Values reach SetVariable from the script as 4 bytes. An EDIT_BOX value is text in those bytes:
// it ends at the first NUL or after the 4th byte, whichever comes first, never further.
constexpr int kScriptValueSize = 4;
std::string EditBoxText(const void* value);
// EditBoxText converted like atof (0 for text that is not a number).
float EditBoxNumber(const void* value);
