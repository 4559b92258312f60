#pragma once
// The text form of a performance script, for inspecting and editing recordings. One line per
// record:
//
//   @OFFSET TIME NAME key=value ...   # comment
//
// The offset is informative and ignored when assembling. TIME and float values are decimal
// (written with 9 significant digits, so float32 values come back exactly) or "bits:0xXXXXXXXX"
// for NaN. Texts are double-quoted with \" \\ and \xHH escapes. The 4-byte variable values are
// "hex:" followed by their 8 hex digits in file order, or "float:1.5", "int:7", "text:\"ab\"".
// Types that are not events are written "UNKNOWN type=N"; bytes that do not form a complete
// valid record are written "TRAILING hex=..." so that any file survives a round trip unchanged.
//
// Names and keys, per type: WAVE_LEVELS levels=a,b,c,d,e,f; LOAD_FX file=; REMOVE_FX id=;
// PLACE_ON_LAYER layer= id=; FADE_OUT_LAYER layer=; RESTART_FX id=; FX_COMMAND id= name=;
// FILTER_COMMAND id= name=; FX_SPEED id= speed=; FILTER_OPACITY id= opacity=;
// FX_BLEND_MODE id= mode=; CHANGE_FILTER id= file=; FILTER_VARIABLE id= var= value=;
// FX_OBJECT_VARIABLE id= class= index= var= value=.

#include <cstdint>
#include <string>
#include <vector>

#include "player/script_record.h"

// One line (without newline) for a complete record that starts at `offset`.
std::string FormatScriptRecord(const ScriptRecord& record, long offset);

// The whole file as text. Cut or invalid records are reported in comment lines and followed by
// a TRAILING line. Returns false when the file cannot be opened.
bool DumpScript(const char* path, std::string& text);

// Assembles the text form into script bytes. On an error, `error` names the line and the cause
// and false is returned.
bool AssembleScript(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);
