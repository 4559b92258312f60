/*
 * Supplies the end-only variable table and reads an EDIT_BOX value as at most four bytes of text
 * and as a number.
 */
#include "common/variable_info.h"

#include <cstdlib>
#include <cstring>

const VariableInfo* EmptyVariableTable() {
  static const VariableInfo table[] = {{VAR_END, 0, "", 0, 0, {}}};
  return table;
}

std::string EditBoxText(const void* value) {
  if (!value) return std::string();
  const char* bytes = static_cast<const char*>(value);
  // memchr looks at only the 4 bytes, so text without a NUL, such as "1234", stops there.
  const void* end = std::memchr(bytes, '\0', kScriptValueSize);
  size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - bytes)
                      : static_cast<size_t>(kScriptValueSize);
  return std::string(bytes, length);
}

float EditBoxNumber(const void* value) {
  return static_cast<float>(std::atof(EditBoxText(value).c_str()));
}
