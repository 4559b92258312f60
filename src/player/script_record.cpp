/*
 * Reads and writes the binary performance script. Each record is a header, with the type in byte 0
 * and a little-endian float time from byte 1, followed by a payload whose layout depends on the
 * type. ScriptReader wraps a stdio file, and ReadHeader must come before ReadPayload for each
 * record, because only the header's type gives the payload's size. ReadRest takes whatever bytes
 * follow the current position. AppendScriptRecord writes the same layouts that ReadPayload reads,
 * so records can be copied or edited and written back. The name table turns types into text and
 * back.
 */
#include "player/script_record.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace {

// Indexed by event type; entry 3 is not an event.
const char* const kEventNames[] = {
    "WAVE_LEVELS",   "LOAD_FX",        "REMOVE_FX",       "",
    "PLACE_ON_LAYER", "FADE_OUT_LAYER", "RESTART_FX",     "FX_COMMAND",
    "FILTER_COMMAND", "FX_SPEED",       "FILTER_OPACITY", "FX_BLEND_MODE",
    "CHANGE_FILTER",  "FILTER_VARIABLE", "FX_OBJECT_VARIABLE",
};

// The bytes are read as little-endian whatever the host's order.
uint32_t LoadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t LoadI32(const uint8_t* bytes) { return static_cast<int32_t>(LoadU32(bytes)); }

// memcpy reinterprets the bits without breaking aliasing rules.
float LoadF32(const uint8_t* bytes) {
  uint32_t bits = LoadU32(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutI32(std::vector<uint8_t>& out, int32_t value) { PutU32(out, static_cast<uint32_t>(value)); }

void PutF32(std::vector<uint8_t>& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  PutU32(out, bits);
}

// The text is written NUL-terminated. Text longer than kScriptMaxText or holding a NUL is refused,
// since the reader stops at the first NUL and the record would be split.
bool PutText(std::vector<uint8_t>& out, const std::string& text) {
  if (text.size() > kScriptMaxText || text.find('\0') != std::string::npos) return false;
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return true;
}

}  // namespace

// Type 3 lies inside the range but is not an event.
bool IsScriptEvent(int type) { return type >= 0 && type <= FX_OBJECT_VARIABLE && type != 3; }

const char* ScriptEventName(int type) { return IsScriptEvent(type) ? kEventNames[type] : nullptr; }

// Returns -1 when no event has that name.
int ScriptEventFromName(const std::string& name) {
  for (int type = 0; type <= FX_OBJECT_VARIABLE; ++type) {
    if (IsScriptEvent(type) && name == kEventNames[type]) return type;
  }
  return -1;
}

bool ScriptReader::Open(const char* path) {
  Close();
  if (!path) return false;
  file_ = std::fopen(path, "rb");
  if (!file_) return false;
  // A directory opens on Linux but holds no records.
  struct stat info;
  // Anything that is not a regular file is refused and closed, so later reads see no file.
  if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  return true;
}

void ScriptReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

// fseek also clears the end-of-file indicator, so reading can start over after a read reached the
// end.
void ScriptReader::Rewind() {
  if (file_) std::fseek(file_, 0, SEEK_SET);
}

long ScriptReader::Tell() const { return file_ ? std::ftell(file_) : -1; }

bool ScriptReader::Seek(long offset) { return file_ && std::fseek(file_, offset, SEEK_SET) == 0; }

bool ScriptReader::ReadBytes(void* out, size_t count) {
  return file_ && std::fread(out, 1, count, file_) == count;
}

// NaN, infinities and times beyond kScriptLongestTime mark a record as damaged.
bool IsDamagedRecordTime(float time) {
  return !std::isfinite(time) || time > kScriptLongestTime;
}

bool ScriptReader::ReadHeader(ScriptRecord& record) {
  uint8_t header[kScriptHeaderBytes];
  if (!ReadBytes(header, sizeof header)) return false;
  record.type = header[0];
  record.time = LoadF32(header + 1);
  return true;
}

// Reads up to the terminating NUL, which is consumed. The end of file before the NUL gives Cut.
// Exactly kScriptMaxText characters plus the NUL is Ok; one more character gives TextTooLong and
// leaves the file in the middle of the text.
PayloadStatus ScriptReader::ReadText(std::string& out) {
  out.clear();
  if (!file_) return PayloadStatus::Cut;
  for (;;) {
    int c = std::getc(file_);
    if (c == EOF) return PayloadStatus::Cut;
    if (c == 0) return PayloadStatus::Ok;
    if (out.size() == kScriptMaxText) return PayloadStatus::TextTooLong;
    out.push_back(static_cast<char>(c));
  }
}

PayloadStatus ScriptReader::ReadPayload(ScriptRecord& record) {
  // 11 bytes hold the largest fixed payload, FX_OBJECT_VARIABLE's.
  uint8_t bytes[11];
  auto fixed = [&](size_t count) { return ReadBytes(bytes, count); };
  const PayloadStatus cut = PayloadStatus::Cut;
  switch (record.type) {
    case WAVE_LEVELS:
      if (!fixed(6)) return cut;
      std::memcpy(record.levels, bytes, 6);
      return PayloadStatus::Ok;
    case LOAD_FX:
      return ReadText(record.text);
    case REMOVE_FX:
    case RESTART_FX:
      if (!fixed(4)) return cut;
      record.id = LoadI32(bytes);
      return PayloadStatus::Ok;
    case PLACE_ON_LAYER:
      if (!fixed(5)) return cut;
      record.layer = static_cast<int8_t>(bytes[0]);
      record.id = LoadI32(bytes + 1);
      return PayloadStatus::Ok;
    case FADE_OUT_LAYER:
      if (!fixed(1)) return cut;
      record.layer = static_cast<int8_t>(bytes[0]);
      return PayloadStatus::Ok;
    case FX_COMMAND:
    case FILTER_COMMAND:
    case CHANGE_FILTER:
      if (!fixed(4)) return cut;
      record.id = LoadI32(bytes);
      return ReadText(record.text);
    case FX_SPEED:
    case FILTER_OPACITY:
      if (!fixed(8)) return cut;
      record.id = LoadI32(bytes);
      record.number = LoadF32(bytes + 4);
      return PayloadStatus::Ok;
    case FX_BLEND_MODE:
      if (!fixed(8)) return cut;
      record.id = LoadI32(bytes);
      record.blendMode = LoadI32(bytes + 4);
      return PayloadStatus::Ok;
    case FILTER_VARIABLE:
      if (!fixed(9)) return cut;
      record.id = LoadI32(bytes);
      record.variable = static_cast<int8_t>(bytes[4]);
      std::memcpy(record.value, bytes + 5, 4);
      return PayloadStatus::Ok;
    case FX_OBJECT_VARIABLE:
      if (!fixed(11)) return cut;
      // The id is one signed byte here, unlike the four-byte ids of the other types.
      record.id = static_cast<int8_t>(bytes[0]);
      record.objectClass = static_cast<int8_t>(bytes[1]);
      record.objectIndex = LoadI32(bytes + 2);
      record.variable = static_cast<int8_t>(bytes[6]);
      std::memcpy(record.value, bytes + 7, 4);
      return PayloadStatus::Ok;
    // An unknown type reads no payload, so the next bytes are read as the following header.
    default:
      return PayloadStatus::Ok;  // not an event: no payload
  }
}

// Reads from the current position to the end in 4096-byte chunks; it stops at the end of file or
// at a read error.
std::vector<uint8_t> ScriptReader::ReadRest() {
  std::vector<uint8_t> rest;
  if (!file_) return rest;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0) rest.insert(rest.end(), chunk, chunk + got);
  return rest;
}

// The record is built in a local buffer and appended only when complete, so out is left unchanged
// when false is returned.
bool AppendScriptRecord(const ScriptRecord& record, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  bytes.push_back(record.type);
  PutF32(bytes, record.time);
  switch (record.type) {
    case WAVE_LEVELS:
      bytes.insert(bytes.end(), record.levels, record.levels + 6);
      break;
    case LOAD_FX:
      if (!PutText(bytes, record.text)) return false;
      break;
    case REMOVE_FX:
    case RESTART_FX:
      PutI32(bytes, record.id);
      break;
    case PLACE_ON_LAYER:
      bytes.push_back(static_cast<uint8_t>(record.layer));
      PutI32(bytes, record.id);
      break;
    case FADE_OUT_LAYER:
      bytes.push_back(static_cast<uint8_t>(record.layer));
      break;
    case FX_COMMAND:
    case FILTER_COMMAND:
    case CHANGE_FILTER:
      PutI32(bytes, record.id);
      if (!PutText(bytes, record.text)) return false;
      break;
    case FX_SPEED:
    case FILTER_OPACITY:
      PutI32(bytes, record.id);
      PutF32(bytes, record.number);
      break;
    case FX_BLEND_MODE:
      PutI32(bytes, record.id);
      PutI32(bytes, record.blendMode);
      break;
    case FILTER_VARIABLE:
      PutI32(bytes, record.id);
      bytes.push_back(static_cast<uint8_t>(record.variable));
      bytes.insert(bytes.end(), record.value, record.value + 4);
      break;
    case FX_OBJECT_VARIABLE:
      // Only an id that fits the one signed byte the reader expects can be written.
      if (record.id < -128 || record.id > 127) return false;
      bytes.push_back(static_cast<uint8_t>(static_cast<int8_t>(record.id)));
      bytes.push_back(static_cast<uint8_t>(record.objectClass));
      PutI32(bytes, record.objectIndex);
      bytes.push_back(static_cast<uint8_t>(record.variable));
      bytes.insert(bytes.end(), record.value, record.value + 4);
      break;
    default:
      break;
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}
