#pragma once
// A small JSON reader and writer for the tools' readable file descriptions (RFC 8259: objects,
// arrays, strings with escapes, numbers as double, true, false, null). Objects keep their
// members in document order; a repeated key keeps both entries and Find answers the first.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class JsonValue {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  JsonValue() = default;
  static JsonValue Number(double value);
  static JsonValue String(std::string value);
  static JsonValue Bool(bool value);
  static JsonValue Array();
  static JsonValue Object();

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsNumber() const { return type_ == Type::kNumber; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsObject() const { return type_ == Type::kObject; }

  double AsNumber() const { return number_; }
  bool AsBool() const { return number_ != 0; }
  const std::string& AsString() const { return text_; }
  // Array elements (empty for other types).
  const std::vector<JsonValue>& Items() const { return items_; }
  // Object members in document order (empty for other types).
  const std::vector<std::pair<std::string, JsonValue>>& Members() const { return members_; }
  // The first member named `key`, or null.
  const JsonValue* Find(const std::string& key) const;

  // Building: Append to an array, Set to an object (appends a member).
  JsonValue& Append(JsonValue value);
  JsonValue& Set(const std::string& key, JsonValue value);

 private:
  friend class JsonParser;
  Type type_ = Type::kNull;
  double number_ = 0;
  std::string text_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Parses a whole document. On failure returns false and sets `error` to
// "line L, column C: what was expected".
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

// Writes `value` with two-space indentation. Arrays whose elements are all numbers stay on one
// line. Numbers are written with enough digits to read back the same float32 or integer.
std::string WriteJson(const JsonValue& value);
