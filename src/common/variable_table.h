#pragma once
// A class's variable table bound to the fields of one object: each row (VariableInfo) says how
// the user interface shows the variable, each binding where its value lives in this object and
// in which stored form SetVariable hands it over. FX and filters own one per object (or one per
// sub-object), so every answer GetVariable gives points into that object alone.

#include <cstdint>
#include <functional>
#include <vector>

#include "common/variable_info.h"

class VariableTable {
 public:
  // A table without rows: Rows() is null.
  VariableTable() = default;
  // `rows` ends with a VAR_END row and must outlive the table (a class's constant table, or
  // storage the owner keeps unchanged while bound).
  explicit VariableTable(const VariableInfo* rows) : rows_(rows) {}
  // Bindings point into their owner: a table is never copied along with it.
  VariableTable(const VariableTable&) = delete;
  VariableTable& operator=(const VariableTable&) = delete;
  VariableTable(VariableTable&&) = default;
  VariableTable& operator=(VariableTable&&) = default;

  const VariableInfo* Rows() const { return rows_; }

  // Variable `variable` (the number SetVariable receives) stored in `field`:
  //   bool     one byte; any non-zero byte stores true. Read back as the bool.
  //   uint8_t  one byte, kept as given.
  //   int32_t  4 bytes (COMBO_BOX option index).
  //   float    4 bytes, whatever the row's kind.
  void Bind(int variable, bool* field);
  void Bind(int variable, uint8_t* field);
  void Bind(int variable, int32_t* field);
  void Bind(int variable, float* field);
  // An EDIT_BOX number: set from the script's text (EditBoxNumber), read back as the "%f" text of
  // the value, kept in this binding until the next GetVariable of this variable.
  void BindText(int variable, float* field);
  // A float that the object derives: `set` receives the 4-byte value handed over, `get` gives the
  // value read back, kept in this binding until the next GetVariable of this variable.
  void Bind(int variable, std::function<void(float)> set, std::function<float()> get);

  // Stores `value` into the variable's field. A null value or an unbound number is ignored.
  void Set(int variable, const void* value);
  // Address of the variable's stored value (or text); null for an unbound number.
  const void* Get(int variable);

 private:
  enum class Storage : uint8_t { kNone, kFlag, kByte, kInt32, kFloat, kFloatText, kDerived };
  struct Binding {
    Storage storage = Storage::kNone;
    void* field = nullptr;
    std::function<void(float)> set;
    std::function<float()> get;
    float derived = 0.0f;  // the last value `get` gave
    char text[64] = {};    // the last text of a kFloatText value
  };
  Binding* At(int variable);
  Binding& Add(int variable, Storage storage, void* field);

  const VariableInfo* rows_ = nullptr;
  std::vector<Binding> bindings_;  // indexed by variable number
};
