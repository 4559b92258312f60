#pragma once
// The binary performance script: a plain sequence of records, each a 5-byte header (uint8 type,
// float32 time) followed by a payload whose layout depends on the type. Little-endian, unaligned,
// no file header. This file reads and writes single records; the replay is PerformanceScript.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum ScriptEventType : uint8_t {
  WAVE_LEVELS = 0,
  LOAD_FX = 1,
  REMOVE_FX = 2,
  PLACE_ON_LAYER = 4,
  FADE_OUT_LAYER = 5,
  RESTART_FX = 6,
  FX_COMMAND = 7,
  FILTER_COMMAND = 8,
  FX_SPEED = 9,
  FILTER_OPACITY = 10,
  FX_BLEND_MODE = 11,
  CHANGE_FILTER = 12,
  FILTER_VARIABLE = 13,
  FX_OBJECT_VARIABLE = 14,
};

constexpr long kScriptHeaderBytes = 5;
// Texts are zero-terminated; a record whose text has more characters than this is invalid.
constexpr size_t kScriptMaxText = 511;

// No show lasts longer than this: a record stamped later is damage, not a performance.
constexpr float kScriptLongestTime = 24.0f * 3600.0f;
// True for a time that cannot belong to a record: not a number, infinite, or later than
// kScriptLongestTime. Negative times are not counted here; the replay ends at them as well.
bool IsDamagedRecordTime(float time);

// True for the 14 event types; 3 and 15-255 carry no payload and are not events.
bool IsScriptEvent(int type);
// "WAVE_LEVELS", ... for events; null otherwise.
const char* ScriptEventName(int type);
// The event type with that name, or -1.
int ScriptEventFromName(const std::string& name);

// One record, header and payload. Only the fields of its type are meaningful.
struct ScriptRecord {
  uint8_t type = 0;
  float time = 0.0f;
  uint8_t levels[6] = {};    // WAVE_LEVELS
  int32_t id = 0;            // instance id; a signed byte in FX_OBJECT_VARIABLE
  int8_t layer = 0;          // PLACE_ON_LAYER, FADE_OUT_LAYER
  std::string text;          // LOAD_FX, FX_COMMAND, FILTER_COMMAND, CHANGE_FILTER
  float number = 0.0f;       // FX_SPEED speed, FILTER_OPACITY opacity
  int32_t blendMode = 0;     // FX_BLEND_MODE
  int8_t objectClass = 0;    // FX_OBJECT_VARIABLE
  int32_t objectIndex = 0;   // FX_OBJECT_VARIABLE
  int8_t variable = 0;       // FILTER_VARIABLE, FX_OBJECT_VARIABLE
  uint8_t value[4] = {};     // FILTER_VARIABLE, FX_OBJECT_VARIABLE: passed on unchanged
};

enum class PayloadStatus {
  Ok,
  Cut,          // the file ended inside the payload
  TextTooLong,  // no terminating zero within kScriptMaxText + 1 bytes
};

// A sequential reader of a script file through a buffered stream.
class ScriptReader {
 public:
  ScriptReader() = default;
  ~ScriptReader() { Close(); }
  ScriptReader(const ScriptReader&) = delete;
  ScriptReader& operator=(const ScriptReader&) = delete;

  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Back to the first byte.
  void Rewind();
  // Byte offset of the next read; -1 when closed.
  long Tell() const;
  // Moves to a byte offset from the start; false when closed or the seek fails.
  bool Seek(long offset);

  // Reads a header into record.type and record.time; false when fewer than 5 bytes remain.
  bool ReadHeader(ScriptRecord& record);
  // Reads the payload of record.type into the record. Types without payload read nothing.
  PayloadStatus ReadPayload(ScriptRecord& record);
  // Reads everything that is left (used to show what follows a damaged record).
  std::vector<uint8_t> ReadRest();

 private:
  bool ReadBytes(void* out, size_t count);
  PayloadStatus ReadText(std::string& out);

  FILE* file_ = nullptr;
};

// Appends the record's header and payload to `out`. Returns false (and appends nothing) when
// the record cannot be written as given: a text longer than kScriptMaxText characters or holding
// a zero byte, or an FX_OBJECT_VARIABLE id outside the signed byte range.
bool AppendScriptRecord(const ScriptRecord& record, std::vector<uint8_t>& out);
