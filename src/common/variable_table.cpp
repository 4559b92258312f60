/*
 * Binds variable numbers to fields of the owning object and moves the script's 4-byte values in
 * and out of them. Every Bind form registers through Add, which grows the vector indexed by
 * number; Set and Get find a binding through At and convert according to its storage form. Text
 * and derived values are read back from buffers inside the binding, so a pointer from Get changes
 * on the next Get of that variable.
 */
#include "common/variable_table.h"

#include <cstdio>
#include <cstring>

VariableTable::Binding* VariableTable::At(int variable) {
  if (variable < 0 || variable >= static_cast<int>(bindings_.size())) return nullptr;
  Binding& binding = bindings_[variable];
  // Numbers inside the vector that were never bound, gaps left by resize, have kNone and count as
  // unbound.
  return binding.storage == Storage::kNone ? nullptr : &binding;
}

VariableTable::Binding& VariableTable::Add(int variable, Storage storage, void* field) {
  // Binding 5 on an empty table resizes to 6 and leaves 0..4 as kNone; rebinding a number resets
  // it completely, dropping earlier functions and buffers.
  if (variable >= static_cast<int>(bindings_.size())) bindings_.resize(variable + 1);
  Binding& binding = bindings_[variable];
  binding = Binding{};
  binding.storage = storage;
  binding.field = field;
  return binding;
}

void VariableTable::Bind(int variable, bool* field) { Add(variable, Storage::kFlag, field); }

void VariableTable::Bind(int variable, uint8_t* field) { Add(variable, Storage::kByte, field); }

void VariableTable::Bind(int variable, int32_t* field) { Add(variable, Storage::kInt32, field); }

void VariableTable::Bind(int variable, float* field) { Add(variable, Storage::kFloat, field); }

void VariableTable::BindText(int variable, float* field) {
  Add(variable, Storage::kFloatText, field);
}

void VariableTable::Bind(int variable, std::function<void(float)> set, std::function<float()> get) {
  Binding& binding = Add(variable, Storage::kDerived, nullptr);
  binding.set = std::move(set);
  binding.get = std::move(get);
}

void VariableTable::Set(int variable, const void* value) {
  Binding* binding = At(variable);
  if (!binding || !value) return;
  switch (binding->storage) {
    case Storage::kFlag:
      *static_cast<bool*>(binding->field) = *static_cast<const uint8_t*>(value) != 0;
      break;
    case Storage::kByte:
      *static_cast<uint8_t*>(binding->field) = *static_cast<const uint8_t*>(value);
      break;
    case Storage::kInt32:
      std::memcpy(binding->field, value, sizeof(int32_t));
      break;
    case Storage::kFloat:
      std::memcpy(binding->field, value, sizeof(float));
      break;
    case Storage::kFloatText:
      *static_cast<float*>(binding->field) = EditBoxNumber(value);
      break;
    case Storage::kDerived: {
      float level;
      // memcpy avoids assuming the handed-over bytes are aligned for a float.
      std::memcpy(&level, value, sizeof level);
      binding->set(level);
      break;
    }
    case Storage::kNone:
      break;
  }
}

const void* VariableTable::Get(int variable) {
  Binding* binding = At(variable);
  if (!binding) return nullptr;
  switch (binding->storage) {
    case Storage::kFloatText:
      std::snprintf(binding->text, sizeof(binding->text), "%f",
                    static_cast<double>(*static_cast<const float*>(binding->field)));
      return binding->text;
    case Storage::kDerived:
      binding->derived = binding->get();
      return &binding->derived;
    default:
      return binding->field;
  }
}
