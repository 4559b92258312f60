/*
 * Reads and writes JsonValue trees. JsonParser is a recursive-descent reader over a borrowed
 * string with one cursor, pos_. Value looks at the first non-space character and hands off to the
 * object, array, string, literal or number reader; each advances pos_, and on error calls Fail,
 * which records a line and column and returns false. ParseJson parses into a temporary, so its
 * output is written only on success. Write walks the tree and chooses a one-line or an indented
 * layout for each container, and WriteNumber prints as few digits as still read back the value.
 */
#include "common/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

JsonValue JsonValue::Number(double value) {
  JsonValue v;
  v.type_ = Type::kNumber;
  v.number_ = value;
  return v;
}
JsonValue JsonValue::String(std::string value) {
  JsonValue v;
  v.type_ = Type::kString;
  v.text_ = std::move(value);
  return v;
}
// A bool shares number_ with numbers, storing 1 or 0; AsBool reads it back as number_ != 0.
JsonValue JsonValue::Bool(bool value) {
  JsonValue v;
  v.type_ = Type::kBool;
  v.number_ = value ? 1 : 0;
  return v;
}
JsonValue JsonValue::Array() {
  JsonValue v;
  v.type_ = Type::kArray;
  return v;
}
JsonValue JsonValue::Object() {
  JsonValue v;
  v.type_ = Type::kObject;
  return v;
}

// A linear scan in member order, so a repeated key answers its first entry. Non-objects have no
// members and give null.
const JsonValue* JsonValue::Find(const std::string& key) const {
  for (const auto& member : members_) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// The returned reference points into a vector, so the next Append to the same value can invalidate
// it.
JsonValue& JsonValue::Append(JsonValue value) {
  items_.push_back(std::move(value));
  return items_.back();
}

// Never replaces an existing key: a second Set with the same key adds another entry, and Find
// still answers the first.
JsonValue& JsonValue::Set(const std::string& key, JsonValue value) {
  members_.emplace_back(key, std::move(value));
  return members_.back().second;
}

// ---- Parsing -------------------------------------------------------------------------------

class JsonParser {
 public:
  // text_ is a reference, so the string must outlive the parser; ParseJson keeps it alive for the
  // whole call.
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool Document(JsonValue* out) {
    if (!Value(out, 0)) return false;
    SkipSpace();
    if (pos_ != text_.size()) return Fail("end of document");
    return true;
  }

  std::string error;

 private:
  // Nesting deeper than this is refused rather than exhausting the stack.
  static constexpr int kMaxDepth = 200;

  bool Fail(const char* expected) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": expected " +
            expected;
    return false;
  }

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Matches a prefix only: in "trueX" the literal is taken, and the stray X then fails in whatever
  // check the caller makes next.
  bool Literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  // depth counts nested containers. Value, ArrayValue and ObjectValue recurse into one another,
  // and past 200 levels the parse fails instead of going deeper.
  bool Value(JsonValue* out, int depth) {
    if (depth > kMaxDepth) return Fail("less nesting");
    SkipSpace();
    if (pos_ >= text_.size()) return Fail("a value");
    char c = text_[pos_];
    if (c == '{') return ObjectValue(out, depth);
    if (c == '[') return ArrayValue(out, depth);
    if (c == '"') {
      // Fills type_ and text_ in place. Every caller passes a default-constructed value, so no
      // other field carries an old value.
      out->type_ = JsonValue::Type::kString;
      return StringValue(&out->text_);
    }
    if (Literal("true")) {
      *out = JsonValue::Bool(true);
      return true;
    }
    if (Literal("false")) {
      *out = JsonValue::Bool(false);
      return true;
    }
    if (Literal("null")) {
      *out = JsonValue();
      return true;
    }
    // Anything else is tried as a number, so a misspelt word such as "nul" fails there with "a
    // value".
    return NumberValue(out);
  }

  // Checks the shape (optional minus, digits, optional fraction, optional exponent) before calling
  // strtod on exactly that span: "-1.5e3" becomes -1500. A leading '+' fails.
  bool NumberValue(JsonValue* out) {
    size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    auto digits = [this]() {
      size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ > from;
    };
    if (!digits()) return Fail("a value");
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (!digits()) return Fail("digits after the decimal point");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (!digits()) return Fail("digits of the exponent");
    }
    *out = JsonValue::Number(std::strtod(text_.substr(start, pos_ - start).c_str(), nullptr));
    return true;
  }

  // Encodes a code point in one to four bytes: 0xE9 becomes 0xC3 0xA9.
  static void AppendUtf8(std::string* out, unsigned code) {
    if (code < 0x80) {
      out->push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (code >> 6)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (code >> 12)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (code >> 18)));
      out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Consumes exactly four hex digits of either case, advancing pos_; "00e9" gives 0xE9.
  bool Hex4(unsigned* code) {
    if (pos_ + 4 > text_.size()) return Fail("four hex digits");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      unsigned digit;
      if (h >= '0' && h <= '9')
        digit = h - '0';
      else if (h >= 'a' && h <= 'f')
        digit = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F')
        digit = h - 'A' + 10;
      else
        return Fail("four hex digits");
      *code = *code * 16 + digit;
    }
    return true;
  }

  // Entered with pos_ on the opening quote and leaves it just past the closing quote. Bytes other
  // than escapes are copied as they are, so UTF-8 text passes through unchanged.
  bool StringValue(std::string* out) {
    ++pos_;  // opening quote
    out->clear();
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        // Steps back so that the error column points at the control character itself.
        --pos_;
        return Fail("no control character inside a string");
      }
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      // A backslash at the very end of the text falls through to the missing-closing-quote error.
      if (pos_ >= text_.size()) break;
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out->push_back('"');
          break;
        case '\\':
          out->push_back('\\');
          break;
        case '/':
          out->push_back('/');
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(pos_, 2, "\\u") == 0) {
            pos_ += 2;
            unsigned low = 0;
            if (!Hex4(&low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("the low half of a surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          // Steps back so that the error column points at the unknown escape letter.
          --pos_;
          return Fail("an escape character");
      }
    }
    return Fail("the closing quote of a string");
  }

  // An empty array is handled before the loop, because the loop requires a value first. That is
  // also why "[1,]" fails: after the comma, Value finds ']' and reports "a value".
  bool ArrayValue(JsonValue* out, int depth) {
    ++pos_;
    *out = JsonValue::Array();
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      JsonValue item;
      if (!Value(&item, depth + 1)) return false;
      out->items_.push_back(std::move(item));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("',' or ']'");
    }
  }

  // Members are appended in document order, and a repeated key adds a second entry.
  bool ObjectValue(JsonValue* out, int depth) {
    ++pos_;
    *out = JsonValue::Object();
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("a member name in quotes");
      std::string key;
      if (!StringValue(&key)) return false;
      SkipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return Fail("':'");
      ++pos_;
      JsonValue value;
      if (!Value(&value, depth + 1)) return false;
      out->members_.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail("',' or '}'");
    }
  }

  const std::string& text_;
  size_t pos_ = 0;
};

bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
  JsonParser parser(text);
  JsonValue value;
  if (!parser.Document(&value)) {
    // error may be null, in which case the message is dropped.
    if (error) *error = parser.error;
    return false;
  }
  *out = std::move(value);
  return true;
}

// ---- Writing -------------------------------------------------------------------------------

namespace {

void WriteString(const std::string& text, std::string* out) {
  out->push_back('"');
  for (char c : text) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
          *out += buffer;
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

// Whole numbers below 1e15 in magnitude print with no fraction (3.0 gives "3"). A value that is
// exactly a float gets the fewest significant digits, from 6 to 9, that read back as the same
// float: 0.1f widened to double prints "0.1". Anything else gets 17 digits.
void WriteNumber(double value, std::string* out) {
  char buffer[40];
  if (!std::isfinite(value)) {
    // JSON has no infinities or NaN; null keeps the document readable.
    *out += "null";
    return;
  }
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else if (static_cast<double>(static_cast<float>(value)) == value) {
    // A float32 value: the fewest digits that read back the same float.
    for (int digits = 6; digits <= 9; ++digits) {
      std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
      if (static_cast<float>(std::strtod(buffer, nullptr)) == static_cast<float>(value)) break;
    }
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
  }
  *out += buffer;
}

// An array is flat when every element is a number, so an empty array also counts. An object never
// is, and every scalar is.
bool IsFlat(const JsonValue& value) {
  if (value.IsArray()) {
    for (const JsonValue& item : value.Items()) {
      if (!item.IsNumber()) return false;
    }
    return true;
  }
  return !value.IsObject();
}

// indent is the nesting depth; in the indented layout, children are written two spaces deeper than
// pad.
void Write(const JsonValue& value, int indent, std::string* out) {
  std::string pad(indent * 2, ' ');
  switch (value.type()) {
    case JsonValue::Type::kNull:
      *out += "null";
      break;
    case JsonValue::Type::kBool:
      *out += value.AsBool() ? "true" : "false";
      break;
    case JsonValue::Type::kNumber:
      WriteNumber(value.AsNumber(), out);
      break;
    case JsonValue::Type::kString:
      WriteString(value.AsString(), out);
      break;
    case JsonValue::Type::kArray: {
      const auto& items = value.Items();
      // In the one-line form every element goes through WriteNumber, so it is taken only for an
      // empty array or one holding only numbers: [1, 2.5, 3].
      if (items.empty() || IsFlat(value)) {
        *out += "[";
        for (size_t i = 0; i < items.size(); ++i) {
          if (i) *out += ", ";
          WriteNumber(items[i].AsNumber(), out);
        }
        *out += "]";
        break;
      }
      *out += "[\n";
      for (size_t i = 0; i < items.size(); ++i) {
        *out += pad + "  ";
        Write(items[i], indent + 1, out);
        *out += i + 1 < items.size() ? ",\n" : "\n";
      }
      *out += pad + "]";
      break;
    }
    case JsonValue::Type::kObject: {
      const auto& members = value.Members();
      // At most four members, each a scalar or an array of numbers, keep an object on one line:
      // {"time": 0.5, "value": [1, 2]}. A member that is an object, even an empty one, forces the
      // indented form.
      bool flat = members.size() <= 4;
      for (const auto& member : members) flat = flat && IsFlat(member.second);
      if (members.empty() || flat) {
        // Small records of plain values (a key: time and value) stay on one line.
        *out += "{";
        for (size_t i = 0; i < members.size(); ++i) {
          if (i) *out += ", ";
          WriteString(members[i].first, out);
          *out += ": ";
          // Members here are flat and are written without newlines, so the deeper indent passed
          // down never shows.
          Write(members[i].second, indent + 1, out);
        }
        *out += "}";
        break;
      }
      *out += "{\n";
      for (size_t i = 0; i < members.size(); ++i) {
        *out += pad + "  ";
        WriteString(members[i].first, out);
        *out += ": ";
        Write(members[i].second, indent + 1, out);
        *out += i + 1 < members.size() ? ",\n" : "\n";
      }
      *out += pad + "}";
      break;
    }
  }
}

}  // namespace

std::string WriteJson(const JsonValue& value) {
  std::string out;
  Write(value, 0, &out);
  // The document always ends with a newline.
  out += "\n";
  return out;
}
