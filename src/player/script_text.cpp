/*
 * Converts between script records and their text form in both directions. DumpScript walks a file
 * with ScriptReader and turns each complete record into a line through FormatScriptRecord.
 * Everything from the first cut or invalid record onward becomes one TRAILING hex line, so
 * assembling the dump gives back the same bytes. AssembleScript goes the other way, line by line:
 * Tokenize splits a line, and AssembleLine fills a ScriptRecord through Fields and the Parse
 * helpers, then appends it with AppendScriptRecord. Parse failures are thrown as LineError and
 * turned into a line-numbered message by AssembleScript.
 */
#include "player/script_text.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "common/bits.h"

namespace {

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string FormatFloat(float value) {
  // NaN is written as its raw bits, so the exact pattern, which decimal text cannot carry, is
  // restored through ParseFloat's bits: form.
  if (std::isnan(value)) return Printf("bits:0x%08" PRIX32, FloatBits(value));
  return Printf("%.9g", static_cast<double>(value));
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Control bytes and bytes from 0x7F up are written as \xHH, which Unquote turns back into
      // the same byte; a newline, for instance, comes out as \x0A.
      out += Printf("\\x%02X", c);
    }
  }
  return out + "\"";
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += Printf("%02x", bytes[i]);
  return out;
}

std::string FormatValue(const uint8_t value[4]) {
  float asFloat;
  int32_t asInt;
  std::memcpy(&asFloat, value, 4);  // little-endian hosts only: the comment is informative
  std::memcpy(&asInt, value, 4);
  // Only the hex part carries the value. The float and int readings follow a '#', which Tokenize
  // treats as the start of a comment, so they are dropped when the line is assembled.
  return "value=hex:" + Hex(value, 4) + "  # float " + FormatFloat(asFloat) + ", int " +
         std::to_string(asInt);
}

// ---- parsing ----

struct LineError {
  std::string message;
};

// Splits a line into tokens; quoted strings may hold spaces and '#'. Comments end the line.
std::vector<std::string> Tokenize(const std::string& line) {
  std::vector<std::string> tokens;
  std::string current;
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A quote may open in the middle of a token, so file="a b" stays one token, quotes included. A
    // backslash also copies the character after it, so an escaped quote does not end the text.
    if (inQuotes) {
      current += c;
      if (c == '\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == '"') {
        inQuotes = false;
      }
      continue;
    }
    if (c == '#') break;
    // A carriage return counts as a separator, so lines with CRLF endings assemble like lines with
    // LF endings.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (any) tokens.push_back(current);
      current.clear();
      any = false;
      continue;
    }
    if (c == '"') inQuotes = true;
    current += c;
    any = true;
  }
  if (inQuotes) throw LineError{"unterminated quoted text"};
  if (any) tokens.push_back(current);
  return tokens;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads back the escapes Quote writes, and also \n and \t. A \x needs two hex digits before the
// closing quote, and any other character after a backslash is an error.
std::string Unquote(const std::string& token) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
    throw LineError{"expected a quoted text, got " + token};
  }
  std::string out;
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    char c = token[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // An escape needs at least one character before the closing quote, so the closing quote itself
    // is never taken as the escaped character.
    if (i + 2 >= token.size()) throw LineError{"dangling escape in " + token};
    char e = token[++i];
    if (e == '"' || e == '\\') {
      out += e;
    } else if (e == 'n') {
      out += '\n';
    } else if (e == 't') {
      out += '\t';
    } else if (e == 'x' && i + 3 < token.size() && HexDigit(token[i + 1]) >= 0 &&
               HexDigit(token[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(token[i + 1]) * 16 + HexDigit(token[i + 2]));
      i += 2;
    } else {
      throw LineError{"unknown escape in " + token};
    }
  }
  return out;
}

// Digits are taken in pairs, high digit first, in text order: "0aff" gives the bytes 0x0A and
// 0xFF, and an empty text gives no bytes.
std::vector<uint8_t> ParseHex(const std::string& text) {
  if (text.size() % 2 != 0) throw LineError{"odd number of hex digits: " + text};
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) throw LineError{"not hex: " + text};
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

int64_t ParseInteger(const std::string& text, int64_t low, int64_t high, const char* what) {
  if (text.empty()) throw LineError{std::string("missing ") + what};
  char* end = nullptr;
  errno = 0;
  // Base 0 lets a number be written in decimal, as 0x hex, or with a leading 0 as octal, so "0x10"
  // and "020" both give 16. Overflow sets errno and a leftover character leaves end short of the
  // terminator; either one fails, as does a value outside [low, high].
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value < low || value > high) {
    throw LineError{std::string("bad ") + what + ": " + text};
  }
  return value;
}

float ParseFloat(const std::string& text, const char* what) {
  // The bits: form goes through ParseInteger, so its number may be hex, the form FormatFloat
  // writes, or decimal, and it must fit in 32 bits.
  if (text.rfind("bits:", 0) == 0) {
    uint32_t bits = static_cast<uint32_t>(ParseInteger(text.substr(5), 0, 0xFFFFFFFFll, what));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  char* end = nullptr;
  float value = std::strtof(text.c_str(), &end);
  if (text.empty() || *end != '\0') throw LineError{std::string("bad ") + what + ": " + text};
  return value;
}

void ParseValue(const std::string& text, uint8_t value[4]) {
  // Zeroing first lets a short text: value leave the unused bytes at 0: text:"ab" gives 'a', 'b',
  // 0, 0.
  std::memset(value, 0, 4);
  if (text.rfind("hex:", 0) == 0) {
    std::vector<uint8_t> bytes = ParseHex(text.substr(4));
    if (bytes.size() != 4) throw LineError{"a value needs 4 bytes: " + text};
    std::memcpy(value, bytes.data(), 4);
  } else if (text.rfind("float:", 0) == 0) {
    uint32_t bits = FloatBits(ParseFloat(text.substr(6), "value"));
    // The bytes are stored lowest first by shifting, so float: and int: values come out in
    // little-endian order on any host, matching the file order that hex: uses.
    for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(bits >> (8 * i));
  } else if (text.rfind("int:", 0) == 0) {
    // The value is checked against the int32 range and stored as its two's-complement bits, so
    // int:-1 gives ff ff ff ff.
    uint32_t bits = static_cast<uint32_t>(
        static_cast<int32_t>(ParseInteger(text.substr(4), INT32_MIN, INT32_MAX, "value")));
    for (int i = 0; i < 4; ++i) value[i] = static_cast<uint8_t>(bits >> (8 * i));
  } else if (text.rfind("text:", 0) == 0) {
    std::string s = Unquote(text.substr(5));
    if (s.size() > 4) throw LineError{"a text value holds at most 4 bytes: " + text};
    std::memcpy(value, s.data(), s.size());
  } else {
    throw LineError{"a value is hex:, float:, int: or text:, got " + text};
  }
}

// Holds a line's key=value tokens, each key at most once. Take removes what it returns, so
// ExpectNoMore afterwards reports the first leftover key in key order and rejects misspelt or
// surplus keys. Only the first '=' splits a token, so a value may hold more of them. An empty
// value is returned as it is and fails in the parser that gets it.
class Fields {
 public:
  Fields(const std::vector<std::string>& tokens, size_t first) {
    for (size_t i = first; i < tokens.size(); ++i) {
      size_t eq = tokens[i].find('=');
      if (eq == std::string::npos || eq == 0) throw LineError{"expected key=value, got " + tokens[i]};
      std::string key = tokens[i].substr(0, eq);
      if (!values_.emplace(key, tokens[i].substr(eq + 1)).second) {
        throw LineError{"key given twice: " + key};
      }
    }
  }
  std::string Take(const char* key) {
    auto it = values_.find(key);
    if (it == values_.end()) throw LineError{std::string("missing ") + key + "="};
    std::string value = it->second;
    values_.erase(it);
    return value;
  }
  void ExpectNoMore() const {
    if (!values_.empty()) throw LineError{"unexpected key " + values_.begin()->first + "="};
  }

 private:
  std::map<std::string, std::string> values_;
};

void AssembleLine(const std::vector<std::string>& tokens, std::vector<uint8_t>& bytes) {
  size_t at = 0;
  if (!tokens.empty() && tokens[0][0] == '@') ++at;  // informative offset
  // A line that is empty, holds only a comment, or holds only an offset appends nothing.
  if (at >= tokens.size()) return;
  if (tokens[at] == "TRAILING") {
    Fields fields(tokens, at + 1);
    std::vector<uint8_t> raw = ParseHex(fields.Take("hex"));
    fields.ExpectNoMore();
    // TRAILING bytes are appended exactly as given, with no record structure; this is how the
    // damaged tails DumpScript writes survive a round trip.
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return;
  }
  if (at + 1 >= tokens.size()) throw LineError{"expected TIME NAME"};
  ScriptRecord record;
  record.time = ParseFloat(tokens[at], "time");
  const std::string& name = tokens[at + 1];
  Fields fields(tokens, at + 2);
  auto id32 = [&] { return static_cast<int32_t>(ParseInteger(fields.Take("id"), INT32_MIN, INT32_MAX, "id")); };
  auto byte = [&](const char* key) { return static_cast<int8_t>(ParseInteger(fields.Take(key), -128, 127, key)); };
  if (name == "UNKNOWN") {
    int64_t type = ParseInteger(fields.Take("type"), 0, 255, "type");
    // An event type must be given by its name, so each event has one spelling. The other types
    // have no payload, so only their header is written.
    if (IsScriptEvent(static_cast<int>(type))) throw LineError{"type " + std::to_string(type) + " is an event; use its name"};
    record.type = static_cast<uint8_t>(type);
  } else {
    int type = ScriptEventFromName(name);
    if (type < 0) throw LineError{"unknown record name " + name};
    record.type = static_cast<uint8_t>(type);
  }
  switch (record.type) {
    case WAVE_LEVELS: {
      std::string list = fields.Take("levels");
      std::stringstream stream(list);
      std::string item;
      int count = 0;
      while (std::getline(stream, item, ',')) {
        // The check comes before the store, so a seventh value throws instead of writing past
        // levels[5]; fewer than six values are caught after the loop. An empty item, as in
        // "1,,3,4,5,6", fails in ParseInteger as a missing level.
        if (count == 6) throw LineError{"levels takes 6 values"};
        record.levels[count++] = static_cast<uint8_t>(ParseInteger(item, 0, 255, "level"));
      }
      if (count != 6) throw LineError{"levels takes 6 values"};
      break;
    }
    case LOAD_FX:
      record.text = Unquote(fields.Take("file"));
      break;
    case REMOVE_FX:
    case RESTART_FX:
      record.id = id32();
      break;
    case PLACE_ON_LAYER:
      record.layer = byte("layer");
      record.id = id32();
      break;
    case FADE_OUT_LAYER:
      record.layer = byte("layer");
      break;
    case FX_COMMAND:
    case FILTER_COMMAND:
      record.id = id32();
      record.text = Unquote(fields.Take("name"));
      break;
    case CHANGE_FILTER:
      record.id = id32();
      record.text = Unquote(fields.Take("file"));
      break;
    case FX_SPEED:
      record.id = id32();
      record.number = ParseFloat(fields.Take("speed"), "speed");
      break;
    case FILTER_OPACITY:
      record.id = id32();
      record.number = ParseFloat(fields.Take("opacity"), "opacity");
      break;
    case FX_BLEND_MODE:
      record.id = id32();
      record.blendMode = static_cast<int32_t>(ParseInteger(fields.Take("mode"), INT32_MIN, INT32_MAX, "mode"));
      break;
    case FILTER_VARIABLE:
      record.id = id32();
      record.variable = byte("var");
      ParseValue(fields.Take("value"), record.value);
      break;
    case FX_OBJECT_VARIABLE:
      // Here the id is range-checked as a signed byte, the width it has in this record.
      record.id = byte("id");
      record.objectClass = byte("class");
      record.objectIndex = static_cast<int32_t>(ParseInteger(fields.Take("index"), INT32_MIN, INT32_MAX, "index"));
      record.variable = byte("var");
      ParseValue(fields.Take("value"), record.value);
      break;
    default:
      break;
  }
  // Every key the type needs has been taken by now, so anything left is a key this type does not
  // have.
  fields.ExpectNoMore();
  if (!AppendScriptRecord(record, bytes)) {
    // Only the text can fail here, because the FX_OBJECT_VARIABLE id was already limited to a
    // signed byte above.
    throw LineError{"text longer than " + std::to_string(kScriptMaxText) + " characters or holding a zero byte"};
  }
}

}  // namespace

std::string FormatScriptRecord(const ScriptRecord& r, long offset) {
  std::string line = "@" + std::to_string(offset) + " " + FormatFloat(r.time) + " ";
  const char* name = ScriptEventName(r.type);
  // Types that are not events carry no payload, so the type number is all the line needs.
  if (!name) return line + "UNKNOWN type=" + std::to_string(r.type);
  line += name;
  std::string id = " id=" + std::to_string(r.id);
  switch (r.type) {
    case WAVE_LEVELS:
      line += Printf(" levels=%u,%u,%u,%u,%u,%u", r.levels[0], r.levels[1], r.levels[2], r.levels[3],
                     r.levels[4], r.levels[5]);
      break;
    case LOAD_FX:
      line += " file=" + Quote(r.text);
      break;
    case REMOVE_FX:
    case RESTART_FX:
      line += id;
      break;
    case PLACE_ON_LAYER:
      // std::to_string promotes the int8_t fields to int, so they print as signed numbers, not as
      // characters.
      line += " layer=" + std::to_string(r.layer) + id;
      break;
    case FADE_OUT_LAYER:
      line += " layer=" + std::to_string(r.layer);
      break;
    case FX_COMMAND:
    case FILTER_COMMAND:
      line += id + " name=" + Quote(r.text);
      break;
    case CHANGE_FILTER:
      line += id + " file=" + Quote(r.text);
      break;
    case FX_SPEED:
      line += id + " speed=" + FormatFloat(r.number);
      break;
    case FILTER_OPACITY:
      line += id + " opacity=" + FormatFloat(r.number);
      break;
    case FX_BLEND_MODE:
      line += id + " mode=" + std::to_string(r.blendMode);
      break;
    case FILTER_VARIABLE:
      line += id + " var=" + std::to_string(r.variable) + " " + FormatValue(r.value);
      break;
    case FX_OBJECT_VARIABLE:
      line += id + " class=" + std::to_string(r.objectClass) + " index=" + std::to_string(r.objectIndex) +
              " var=" + std::to_string(r.variable) + " " + FormatValue(r.value);
      break;
    default:
      break;
  }
  return line;
}

bool DumpScript(const char* path, std::string& text) {
  ScriptReader reader;
  if (!reader.Open(path)) return false;
  text.clear();
  for (;;) {
    long offset = reader.Tell();
    ScriptRecord record;
    std::string problem;
    // The reader is put back at the record's start before ReadRest. An empty rest means the file
    // ended cleanly between records; anything else is a header of fewer than 5 bytes.
    if (!reader.ReadHeader(record)) {
      reader.Seek(offset);
      if (reader.ReadRest().empty()) break;
      problem = Printf("# cut header at offset %ld", offset);
    } else {
      PayloadStatus status = reader.ReadPayload(record);
      if (status == PayloadStatus::Ok) {
        text += FormatScriptRecord(record, offset) + "\n";
        continue;
      }
      problem = Printf(status == PayloadStatus::Cut
                           ? "# cut record at offset %ld: the file ends inside the payload of type %d"
                           : "# invalid record at offset %ld: type %d has a text longer than 511 characters",
                       offset, record.type);
    }
    // Going back to the record's start puts its header into the TRAILING bytes as well, so
    // reassembling reproduces the file byte for byte. Nothing after the first damaged record is
    // parsed.
    reader.Seek(offset);
    std::vector<uint8_t> rest = reader.ReadRest();
    text += problem + "\n";
    text += "@" + std::to_string(offset) + " TRAILING hex=" + Hex(rest.data(), rest.size()) + "\n";
    break;
  }
  return true;
}

bool AssembleScript(const std::string& text, std::vector<uint8_t>& bytes, std::string& error) {
  // On failure, bytes keeps what the earlier lines produced, and error names the failing line by
  // its 1-based number.
  bytes.clear();
  std::stringstream stream(text);
  std::string line;
  int number = 0;
  while (std::getline(stream, line)) {
    ++number;
    try {
      AssembleLine(Tokenize(line), bytes);
    } catch (const LineError& e) {
      error = "line " + std::to_string(number) + ": " + e.message;
      return false;
    }
  }
  return true;
}
