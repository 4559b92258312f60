// The performance script reader: every record the replay would read, then the writer's form of
// each whole record, which must be the bytes it was read from.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "player/script_record.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteTempFile("script.rvs", data, size);
  ScriptReader reader;
  if (!reader.Open(path.c_str())) std::abort();
  ScriptRecord record;
  std::vector<uint8_t> written;
  while (true) {
    const long start = reader.Tell();
    if (!reader.ReadHeader(record)) break;
    if (IsDamagedRecordTime(record.time)) {
      reader.ReadRest();
      break;
    }
    ScriptEventName(record.type);
    if (reader.ReadPayload(record) != PayloadStatus::Ok) {
      reader.ReadRest();
      break;
    }
    const long end = reader.Tell();
    written.clear();
    if (IsScriptEvent(record.type) && AppendScriptRecord(record, written)) {
      if (start < 0 || end < start || written.size() != static_cast<size_t>(end - start) ||
          std::memcmp(written.data(), data + start, written.size()) != 0) {
        std::abort();  // the writer does not give back what was read
      }
    }
  }
  return 0;
}
