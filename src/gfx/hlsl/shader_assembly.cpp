/*
 * Translates Direct3D shader assembly (vs_1_1 to vs_2_x, ps_1_1 to ps_2_x) into the text of one
 * HLSL function. Run trims the lines and cuts `;` comments, reads the version from the first
 * non-empty line, and turns each instruction into an HLSL statement tagged with its source line.
 * Along the way it records every register used. Finish then turns those records into constant and
 * sampler declarations, the `fw_asm_main` signature with its semantics, local variables, the
 * statements and the copies to the outputs. Errors stop at the first failure and record a message
 * and a line through the caller's pointers.
 */
#include "gfx/hlsl/shader_assembly.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace gfx::hlsl {

namespace {

// Casts to unsigned char before `tolower`, because passing a negative char value is undefined;
// only ASCII letters change.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Also strips `\r`, so text with Windows line endings read by `getline` trims the same way. A
// blank line gives "".
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// `file` is the lowercased prefix before the trailing digits; `index` is those digits, or 0 when
// there are none (as in "oPos").
struct Register {
  std::string file;  // "r", "c", "v", "t", "s", "oc", "odepth", "opos", "od", "ot", "ofog", "opts"
  int index = 0;
};

// A source operand: register, swizzle (4 letters of xyzw) and modifiers.
struct Source {
  // After parsing, `swizzle` always has exactly four letters of xyzw; shorter written swizzles are
  // padded by repeating their last letter.
  Register reg;
  std::string swizzle = "xyzw";
  bool negate = false;
  bool complement = false;  // 1 - x
  std::string modifier;     // "bias", "bx2", "x2", "abs", "dz", "dw"
};

// `mask` keeps the letters in the order written (after rgba to xyzw), is never padded, and is used
// on both sides of the assignment.
struct Destination {
  Register reg;
  std::string mask = "xyzw";
};

// Used once per call to AssembleToHlsl; everything it learns accumulates in the members and is
// only turned into text by Finish.
class Assembler {
 public:
  // Holds references to the caller's objects, so they must outlive the Assembler.
  Assembler(int firstLine, AssembledShader* shader, std::string* error, int* errorLine)
      : firstLine_(firstLine), shader_(*shader), error_(*error), errorLine_(*errorLine) {}

  bool Run(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // `;` starts a comment in shader assembly (// and /* */ are gone already).
      size_t semicolon = line.find(';');
      if (semicolon != std::string::npos) line.resize(semicolon);
      lines.push_back(Trim(line));
    }
    bool versionSeen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      line_ = firstLine_ + static_cast<int>(i);
      if (lines[i].empty()) continue;
      if (!versionSeen) {
        if (!Version(lines[i])) return false;
        versionSeen = true;
        continue;
      }
      // A co-issued pair reads its sources before either writes.
      const bool pairs = i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '+';
      // A `+` line only reaches here when no pair took it, for example right after the version
      // line or as the third `+` line in a row; it then runs alone.
      std::string line = lines[i][0] == '+' ? Trim(lines[i].substr(1)) : lines[i];
      if (!Instruction(line, pairs)) return false;
      if (pairs) {
        ++i;
        line_ = firstLine_ + static_cast<int>(i);
        // The second instruction writes at once; Flush then emits the first one's write from its
        // temporary, so both have read their sources before either result lands.
        if (!Instruction(Trim(lines[i].substr(1)), false)) return false;
        Flush();
      } else {
        Flush();
      }
    }
    // Reached for empty text or text made only of comments; the error points at the first line.
    if (!versionSeen) {
      line_ = firstLine_;
      return Fail("no shader version (vs_1_1, ps_2_0, ...)");
    }
    return Finish();
  }

 private:
  // Always returns false, so callers can write `return Fail(...)`.
  bool Fail(const std::string& what) {
    error_ = what;
    errorLine_ = line_;
    return false;
  }

  // The whole line must match, case-insensitively, and `.` counts as `_`: "PS.1.4" becomes
  // "ps_1_4", while "ps_1_4 x" is rejected.
  bool Version(const std::string& line) {
    std::string word = Lower(line);
    for (char& c : word) {
      if (c == '.') c = '_';
    }
    static const char* const known[] = {"vs_1_1", "vs_2_0", "vs_2_x", "ps_1_1", "ps_1_2",
                                        "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_x"};
    for (const char* k : known) {
      if (word == k) {
        vertex_ = word[0] == 'v';
        major_ = word[3] - '0';
        // `x` counts as minor 1, so vs_2_x becomes major 2, minor 1. The profile maps vs_2_x to
        // vs_2_0 and ps_2_x to ps_2_b; the other versions are kept as written.
        minor_ = word[5] == 'x' ? 1 : word[5] - '0';
        shader_.profile = word == "vs_2_x" ? "vs_2_0" : word == "ps_2_x" ? "ps_2_b" : word;
        return true;
      }
    }
    return Fail("shader assembly version '" + line + "' is not supported");
  }

  // True for ps_1_1 to ps_1_4, where values are clamped and colour inputs are saturated.
  bool Pixel1x() const { return !vertex_ && major_ == 1; }

  // Splits the trailing digits off, so "C12" gives file "c" and index 12. Only odepth, opos, ofog
  // and opts may have no number; `[` (relative addressing) is refused. `reg` is filled in even
  // when the call fails.
  bool ParseRegister(const std::string& text, Register* reg) {
    std::string lower = Lower(text);
    size_t digits = lower.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(lower[digits - 1]))) --digits;
    reg->file = lower.substr(0, digits);
    reg->index = digits < lower.size() ? std::atoi(lower.c_str() + digits) : 0;
    static const std::set<std::string> files = {"r",      "c",    "v",  "t",  "s",    "oc",
                                                "odepth", "opos", "od", "ot", "ofog", "opts"};
    if (lower.find('[') != std::string::npos)
      return Fail("relative addressing ('" + text + "') is not supported");
    if (!files.count(reg->file) ||
        (digits == lower.size() && reg->file != "odepth" && reg->file != "opos" &&
         reg->file != "ofog" && reg->file != "opts"))
      return Fail("register '" + text + "' is not supported");
    return true;
  }

  // Maps the colour letters to positions, so ".bgra" gives "zyxw"; any other letter is passed
  // through for the caller to reject.
  static std::string NormaliseSwizzle(const std::string& text) {
    std::string out;
    for (char c : Lower(text)) {
      switch (c) {
        case 'r':
          out += 'x';
          break;
        case 'g':
          out += 'y';
          break;
        case 'b':
          out += 'z';
          break;
        case 'a':
          out += 'w';
          break;
        default:
          out += c;
      }
    }
    return out;
  }

  // Prefixes are taken in a fixed order, `-` and then `1-`, so "-1-r0" works but "1--r0" does not.
  // Then the swizzle is split off at the first `.`, and the modifier at the first `_` before it,
  // as in "r0_bx2.xy". The size check keeps a bare "1-" from counting as a complement.
  bool ParseSource(std::string text, Source* src) {
    text = Trim(text);
    if (!text.empty() && text[0] == '-') {
      src->negate = true;
      text = Trim(text.substr(1));
    }
    if (text.size() > 2 && text[0] == '1' && text[1] == '-') {
      src->complement = true;
      text = Trim(text.substr(2));
    }
    std::string swizzle;
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
      swizzle = NormaliseSwizzle(text.substr(dot + 1));
      text.resize(dot);
    }
    size_t underscore = text.find('_');
    if (underscore != std::string::npos) {
      src->modifier = Lower(text.substr(underscore + 1));
      text.resize(underscore);
      // `db` and `da` are accepted as other spellings of `dz` and `dw`.
      if (src->modifier == "db") src->modifier = "dz";
      if (src->modifier == "da") src->modifier = "dw";
      static const std::set<std::string> modifiers = {"bias", "bx2", "x2", "abs", "dz", "dw"};
      if (!modifiers.count(src->modifier))
        return Fail("source modifier '_" + src->modifier + "' is not supported");
    }
    if (!swizzle.empty()) {
      if (swizzle.size() > 4 || swizzle.find_first_not_of("xyzw") != std::string::npos)
        return Fail("bad swizzle '." + swizzle + "'");
      while (swizzle.size() < 4) swizzle += swizzle.back();
      src->swizzle = swizzle;
    }
    // Parsed only after the modifier and swizzle are removed, so the text left is the register
    // alone.
    if (!ParseRegister(text, &src->reg)) return false;
    Use(src->reg);
    return true;
  }

  // The mask must be non-empty and made only of xyzw (rgba accepted); the register is recorded as
  // used even if the instruction later fails.
  bool ParseDestination(std::string text, Destination* dst) {
    text = Trim(text);
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
      dst->mask = NormaliseSwizzle(text.substr(dot + 1));
      text.resize(dot);
      if (dst->mask.empty() || dst->mask.find_first_not_of("xyzw") != std::string::npos)
        return Fail("bad write mask");
    }
    if (!ParseRegister(text, &dst->reg)) return false;
    Use(dst->reg);
    return true;
  }

  // Registers used, for the declarations.
  void Use(const Register& reg) {
    const std::string name = Name(reg);
    if (reg.file == "r") temporaries_.insert(name);
    if (reg.file == "c") constants_.insert(reg.index);
    if (reg.file == "v") inputs_.insert(reg.index);
    if (reg.file == "t" && !vertex_) {
      textures_.insert(reg.index);
      if (major_ >= 2 || minor_ == 4) coordinates_.insert(reg.index);
    }
    if (reg.file[0] == 'o') outputs_.insert(name);
  }

  // {"c", 5} gives "c5"; the numberless output files keep their bare names.
  static std::string Name(const Register& reg) {
    if (reg.file == "odepth" || reg.file == "opos" || reg.file == "ofog" || reg.file == "opts")
      return reg.file;
    return reg.file + std::to_string(reg.index);
  }

  // The value of a source operand as a float4 expression.
  std::string Read(const Source& src) const {
    std::string value = Name(src.reg);
    // In ps 1.4 and 2.x, t registers are the texture coordinates themselves.
    if (!vertex_ && src.reg.file == "t" && (major_ >= 2 || minor_ == 4))
      value = "fw_tc" + std::to_string(src.reg.index);
    if (src.swizzle != "xyzw") value += "." + src.swizzle;
    if (src.complement) value = "(1.0 - " + value + ")";
    if (src.modifier == "bias") value = "(" + value + " - 0.5)";
    if (src.modifier == "bx2") value = "(2.0 * " + value + " - 1.0)";
    if (src.modifier == "x2") value = "(2.0 * " + value + ")";
    if (src.modifier == "abs") value = "abs(" + value + ")";
    if (src.modifier == "dz") value = "(" + value + " / " + value + ".z)";
    if (src.modifier == "dw") value = "(" + value + " / " + value + ".w)";
    if (src.negate) value = "(-" + value + ")";
    return value;
  }

  // The stage is recorded for a sampler declaration. The dimension is looked up now, so a
  // `dcl_cube` or `dcl_volume` must come before the sampling instruction to change its lookup;
  // stage 0 as a cube with "fw_tc0" gives "texCUBE(s0, (fw_tc0).xyz)".
  std::string Sampler(int stage, const std::string& coordinates) {
    samplers_.insert(stage);
    const std::string dim = samplerDims_.count(stage) ? samplerDims_[stage] : "2d";
    const std::string s = "s" + std::to_string(stage);
    if (dim == "cube") return "texCUBE(" + s + ", (" + coordinates + ").xyz)";
    if (dim == "volume") return "tex3D(" + s + ", (" + coordinates + ").xyz)";
    return "tex2D(" + s + ", (" + coordinates + ").xy)";
  }

  // Tags the statement with the current `line_`, so each output line maps back to its source line.
  void Emit(const std::string& statement) { statements_.push_back({statement, line_}); }

  // Writes `value` (a float4 expression) to the destination with the instruction's modifiers.
  void Write(const Destination& dst, std::string value, const std::string& modifiers,
             bool deferred) {
    if (modifiers.find("_x2") != std::string::npos) value = "(" + value + ") * 2.0";
    if (modifiers.find("_x4") != std::string::npos) value = "(" + value + ") * 4.0";
    if (modifiers.find("_x8") != std::string::npos) value = "(" + value + ") * 8.0";
    if (modifiers.find("_d2") != std::string::npos) value = "(" + value + ") * 0.5";
    if (modifiers.find("_d4") != std::string::npos) value = "(" + value + ") * 0.25";
    if (modifiers.find("_d8") != std::string::npos) value = "(" + value + ") * 0.125";
    if (modifiers.find("_sat") != std::string::npos)
      value = "saturate(" + value + ")";
    else if (Pixel1x())
      value = "clamp(" + value + ", -1.0, 1.0)";
    std::string target = Name(dst.reg);
    if (dst.reg.file == "odepth" || dst.reg.file == "ofog" || dst.reg.file == "opts") {
      Emit(target + " = (" + value + ").x;");
      return;
    }
    if (!deferred) {
      Emit(target + "." + dst.mask + " = (" + value + ")." + dst.mask + ";");
      return;
    }
    // The first of a co-issued pair: computed now, written after the second has read.
    const std::string temp = "fw_pair" + std::to_string(pairCount_++);
    Emit("float4 " + temp + " = " + value + ";");
    deferredWrites_.push_back(target + "." + dst.mask + " = " + temp + "." + dst.mask + ";");
  }

  // Emits the pending writes after the current statements; it has nothing to emit unless a
  // deferred Write came before.
  void Flush() {
    for (const std::string& write : deferredWrites_) Emit(write);
    deferredWrites_.clear();
  }

  // Empty pieces between commas are kept (so "r0,,r1" gives three operands), but an empty last
  // piece is dropped (so "r0," gives one).
  static std::vector<std::string> SplitOperands(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (char c : text) {
      if (c == ',') {
        out.push_back(Trim(current));
        current.clear();
      } else {
        current += c;
      }
    }
    if (!Trim(current).empty()) out.push_back(Trim(current));
    return out;
  }

  // For example, "mad_sat r0, v0, c1, c2" gives opcode "mad", modifiers "_sat" and four operands.
  // For dcl the text after `_` is the usage, not a modifier.
  bool Instruction(const std::string& line, bool deferred) {
    size_t space = line.find_first_of(" \t");
    std::string word = Lower(line.substr(0, space));
    std::vector<std::string> operands =
        SplitOperands(space == std::string::npos ? "" : line.substr(space + 1));
    // The opcode, then its modifiers (_sat, _x2, ...) or, for dcl, the usage.
    size_t underscore = word.find('_');
    std::string opcode = word.substr(0, underscore);
    std::string modifiers = underscore == std::string::npos ? "" : word.substr(underscore);
    // These produce no code and their operands and modifiers are not checked.
    if (opcode == "nop" || opcode == "phase") return true;
    if (opcode == "def") return Define(operands);
    if (opcode == "dcl") return Declare(modifiers, operands);
    static const std::set<std::string> allowed = {"_sat", "_x2", "_x4", "_x8",      "_d2",
                                                  "_d4",  "_d8", "_pp", "_centroid"};
    // Splits "_x2_sat" into "_x2" and "_sat". `_pp` and `_centroid` are accepted but change
    // nothing in Write.
    for (size_t at = 0; at < modifiers.size();) {
      size_t next = modifiers.find('_', at + 1);
      std::string m =
          modifiers.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!allowed.count(m)) return Fail("instruction modifier '" + m + "' is not supported");
      at = next == std::string::npos ? modifiers.size() : next;
    }

    struct Shape {
      const char* name;
      int sources;
    };
    // `sources` counts the operands after the destination. -1 means the count is checked in the
    // opcode's own branch; 0 means a destination only.
    static const Shape shapes[] = {
        {"mov", 1},     {"add", 2},    {"sub", 2},      {"mul", 2},    {"mad", 3},    {"dp3", 2},
        {"dp4", 2},     {"lrp", 3},    {"cnd", 3},      {"cmp", 3},    {"min", 2},    {"max", 2},
        {"rcp", 1},     {"rsq", 1},    {"exp", 1},      {"expp", 1},   {"log", 1},    {"logp", 1},
        {"pow", 2},     {"frc", 1},    {"abs", 1},      {"nrm", 1},    {"crs", 2},    {"slt", 2},
        {"sge", 2},     {"m4x4", 2},   {"m4x3", 2},     {"m3x4", 2},   {"m3x3", 2},   {"m3x2", 2},
        {"sincos", -1}, {"tex", 0},    {"texcoord", 0}, {"texld", -1}, {"texldp", 2}, {"texldb", 2},
        {"texcrd", 1},  {"texkill", 0}};
    const Shape* shape = nullptr;
    for (const Shape& s : shapes) {
      if (opcode == s.name) shape = &s;
    }
    if (!shape) return Fail("shader assembly instruction '" + opcode + "' is not supported");
    if (operands.empty()) return Fail("'" + opcode + "' needs a destination");
    Destination dst;
    if (!ParseDestination(operands[0], &dst)) return false;
    // Every source is parsed, and its register recorded, before the count is checked, so a bad
    // operand is reported before a wrong count.
    std::vector<Source> src(operands.size() - 1);
    for (size_t k = 1; k < operands.size(); ++k) {
      if (!ParseSource(operands[k], &src[k - 1])) return false;
    }
    if (shape->sources >= 0 && static_cast<int>(src.size()) != shape->sources)
      return Fail("'" + opcode + "' takes " + std::to_string(shape->sources + 1) + " operands");
    auto r = [&](size_t k) { return Read(src[k]); };
    // Scalar instructions read one component: the replicated one, else w.
    auto scalar = [&](size_t k) {
      Source one = src[k];
      char component = src[k].swizzle == "xyzw" ? 'w' : src[k].swizzle[0];
      one.swizzle = std::string(4, component);
      return "(" + Read(one) + ").x";
    };
    // Scalar results fill all four components, so any write mask receives the value.
    auto broadcast = [](const std::string& value) { return "(" + value + ").xxxx"; };
    std::string value;
    if (opcode == "mov") value = r(0);
    if (opcode == "add") value = r(0) + " + " + r(1);
    if (opcode == "sub") value = r(0) + " - " + r(1);
    if (opcode == "mul") value = r(0) + " * " + r(1);
    if (opcode == "mad") value = r(0) + " * " + r(1) + " + " + r(2);
    if (opcode == "dp3") value = broadcast("dot((" + r(0) + ").xyz, (" + r(1) + ").xyz)");
    if (opcode == "dp4") value = broadcast("dot(" + r(0) + ", " + r(1) + ")");
    // `lerp(src2, src1, src0)` equals src0 * src1 + (1 - src0) * src2, the assembly operand order.
    if (opcode == "lrp") value = "lerp(" + r(2) + ", " + r(1) + ", " + r(0) + ")";
    if (opcode == "cnd") {
      // 1.1-1.3 compare the alpha of r0 only; 1.4 compares per component.
      std::string condition = minor_ == 4 ? r(0) : "(" + r(0) + ").wwww";
      // Picks src1 where the condition is over 0.5, and src2 otherwise.
      value = "lerp(" + r(2) + ", " + r(1) + ", (float4)(" + condition + " > 0.5))";
    }
    // Picks src1 where src0 >= 0, per component.
    if (opcode == "cmp") value = "lerp(" + r(2) + ", " + r(1) + ", (float4)(" + r(0) + " >= 0.0))";
    if (opcode == "min") value = "min(" + r(0) + ", " + r(1) + ")";
    if (opcode == "max") value = "max(" + r(0) + ", " + r(1) + ")";
    if (opcode == "rcp") value = broadcast("1.0 / " + scalar(0));
    // `abs` keeps rsq, log and pow defined for negative inputs.
    if (opcode == "rsq") value = broadcast("rsqrt(abs(" + scalar(0) + "))");
    if (opcode == "exp" || opcode == "expp") value = broadcast("exp2(" + scalar(0) + ")");
    if (opcode == "log" || opcode == "logp") value = broadcast("log2(abs(" + scalar(0) + "))");
    if (opcode == "pow") value = broadcast("pow(abs(" + scalar(0) + "), " + scalar(1) + ")");
    if (opcode == "frc") value = "frac(" + r(0) + ")";
    if (opcode == "abs") value = "abs(" + r(0) + ")";
    if (opcode == "nrm") value = r(0) + " * rsqrt(dot((" + r(0) + ").xyz, (" + r(0) + ").xyz))";
    if (opcode == "crs") value = "float4(cross((" + r(0) + ").xyz, (" + r(1) + ").xyz), 0.0)";
    if (opcode == "slt") value = "(float4)(" + r(0) + " < " + r(1) + ")";
    if (opcode == "sge") value = "(float4)(" + r(0) + " >= " + r(1) + ")";
    // The count is checked here because the shape allows any number; cos goes into x and sin into
    // y, and z and w are 0.
    if (opcode == "sincos") {
      if (src.empty()) return Fail("'sincos' needs a source");
      const std::string angle = scalar(0);
      value = "float4(cos(" + angle + "), sin(" + angle + "), 0.0, 0.0)";
    }
    // Each row is a dot product with the next register: "m3x2 r0, v0, c4" gives float4(dot(v0.xyz,
    // c4.xyz), dot(v0.xyz, c5.xyz), 0.0, 0.0). The shape guarantees that src[1] exists.
    if (opcode[0] == 'm' && opcode.size() == 4 && opcode[2] == 'x') {
      // Rows from consecutive constant (or temporary) registers.
      const int size = opcode[1] - '0';
      const int rows = opcode[3] - '0';
      std::string parts;
      for (int row = 0; row < rows; ++row) {
        Source line = src[1];
        // The second operand's swizzle and modifiers carry to every row. Use records the following
        // registers so that they are declared too.
        line.reg.index += row;
        Use(line.reg);
        const std::string a = size == 4 ? r(0) : "(" + r(0) + ").xyz";
        const std::string b = size == 4 ? Read(line) : "(" + Read(line) + ").xyz";
        parts += (row ? ", " : "") + std::string("dot(") + a + ", " + b + ")";
      }
      for (int row = rows; row < 4; ++row) parts += ", 0.0";
      value = "float4(" + parts + ")";
    }
    // The destination operand is the tested register, read unswizzled. In ps 1.x only xyz are
    // tested, and in 1.1 to 1.3 a t register is replaced by its coordinate input, so "texkill t0"
    // becomes "clip((fw_tc0).xyz);". It returns before Write, so modifiers are ignored.
    if (opcode == "texkill") {
      // 1.x tests x, y and z; 2.x all four.
      // The t registers of ps 1.1-1.3 name the texture coordinates here.
      Source killed;
      killed.reg = dst.reg;
      std::string reg = Read(killed);
      if (Pixel1x() && dst.reg.file == "t" && minor_ != 4) {
        coordinates_.insert(dst.reg.index);
        reg = "fw_tc" + std::to_string(dst.reg.index);
      }
      Emit(std::string("clip(") + (Pixel1x() ? "(" + reg + ").xyz" : reg) + ");");
      return true;
    }
    // The t register's number is both the stage and the coordinate set, and the sample replaces
    // the register's value.
    if (opcode == "tex") {
      if (dst.reg.file != "t") return Fail("'tex' writes a t register");
      value = Sampler(dst.reg.index, "fw_tc" + std::to_string(dst.reg.index));
      coordinates_.insert(dst.reg.index);
    }
    // The coordinate is clamped to [0, 1], with w set to 1.
    if (opcode == "texcoord") {
      if (dst.reg.file != "t") return Fail("'texcoord' writes a t register");
      coordinates_.insert(dst.reg.index);
      value = "float4(saturate(fw_tc" + std::to_string(dst.reg.index) + ".xyz), 1.0)";
    }
    if (opcode == "texcrd") value = "float4((" + r(0) + ").xyz, 1.0)";
    // ps_1_4 form: "texld r0, t0", where the stage is r0's number. 2.x form: "texld r0, t0, s0".
    // texldp divides the coordinates by their w. texldb replaces the lookup with tex2Dbias on the
    // full coordinates, whatever the dimension, though Sampler still records the stage. Any other
    // form fails, such as "texld r0, t0" in ps_2_0.
    if (opcode == "texld" || opcode == "texldp" || opcode == "texldb") {
      if (src.size() == 1 && minor_ == 4 && major_ == 1) {
        // ps_1_4: the destination register's number is the sampler stage.
        value = Sampler(dst.reg.index, r(0));
      } else if (src.size() == 2 && src[1].reg.file == "s") {
        const int stage = src[1].reg.index;
        std::string coordinates = r(0);
        if (opcode == "texldp") coordinates = "(" + coordinates + " / (" + coordinates + ").w)";
        value = Sampler(stage, coordinates);
        if (opcode == "texldb") {
          const std::string s = "s" + std::to_string(stage);
          value = "tex2Dbias(" + s + ", " + r(0) + ")";
        }
      } else {
        return Fail("bad operands for '" + opcode + "'");
      }
    }
    Write(dst, value, modifiers, deferred);
    return true;
  }

  // "def c0, 1.0, 0.5f, 0, -2" stores "1.0, 0.5, 0, -2": an f suffix is dropped and each value
  // must be read fully by strtod. A later def of the same register replaces it. Since the register
  // is not recorded as used here, a defined constant is only emitted if some instruction reads it.
  bool Define(const std::vector<std::string>& operands) {
    if (operands.size() != 5) return Fail("'def' takes a register and four values");
    Register reg;
    // Overwrites any message ParseRegister set, so every failure here reads "c registers only".
    if (!ParseRegister(operands[0], &reg) || reg.file != "c")
      return Fail("'def' defines c registers only");
    std::string values;
    for (size_t k = 1; k < 5; ++k) {
      char* end = nullptr;
      std::string number = operands[k];
      if (!number.empty() && (number.back() == 'f' || number.back() == 'F')) number.pop_back();
      std::strtod(number.c_str(), &end);
      if (end == number.c_str() || *end != '\0') return Fail("bad value '" + operands[k] + "'");
      values += (k > 1 ? ", " : "") + number;
    }
    defined_[reg.index] = values;
    return true;
  }

  // `usage` still has its leading underscore, so "dcl_cube s0" gives "cube", and no usage means
  // "2d". A mask after `.` is ignored.
  bool Declare(const std::string& usage, const std::vector<std::string>& operands) {
    if (operands.size() != 1) return Fail("'dcl' takes one register");
    std::string text = operands[0];
    size_t dot = text.find('.');
    if (dot != std::string::npos) text.resize(dot);
    Register reg;
    if (!ParseRegister(text, &reg)) return false;
    if (reg.file == "s") {
      std::string dim = usage.empty() ? "2d" : usage.substr(1);
      if (dim != "2d" && dim != "cube" && dim != "volume")
        return Fail("sampler type '" + dim + "' is not supported");
      samplerDims_[reg.index] = dim;
      return true;
    }
    if (reg.file == "t") {
      coordinates_.insert(reg.index);
      return true;
    }
    if (reg.file == "v" && vertex_) {
      // The semantic is uppercased and gets a 0 when it has no number: "dcl_normal v3" gives
      // "NORMAL0", "dcl_texcoord1 v7" gives "TEXCOORD1", and a bare "dcl v2" gives "TEXCOORD0".
      std::string semantic = Lower(usage.empty() ? "_texcoord" : usage).substr(1);
      std::string name;
      for (char c : semantic)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      size_t digits = name.size();
      while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
      if (digits == name.size()) name += "0";
      vertexInputs_[reg.index] = name;
    }
    // Declared inputs become parameters even if no instruction reads them; in pixel shaders they
    // get COLOR semantics.
    if (reg.file == "v") inputs_.insert(reg.index);
    return true;
  }

  // The vs_1_1 input semantics when there are no dcl (the fixed vertex declaration of the
  // time): v0 position, v3 normal, v5 diffuse, v6 specular, v7.. texture coordinates.
  std::string VertexInput(int index) const {
    auto found = vertexInputs_.find(index);
    if (found != vertexInputs_.end()) return found->second;
    switch (index) {
      case 0:
        return "POSITION0";
      case 1:
        return "BLENDWEIGHT0";
      case 3:
        return "NORMAL0";
      case 4:
        return "PSIZE0";
      case 5:
        return "COLOR0";
      case 6:
        return "COLOR1";
      default:
        return index >= 7 ? "TEXCOORD" + std::to_string(index - 7)
                          : "TEXCOORD" + std::to_string(index);
    }
  }

  // Lines come out in this order: constants, samplers, the signature and `{`, one line with all
  // the locals, the statements, the output copies and `}`. Each line pushes its source line into
  // `shader_.lines`; generated lines map to `firstLine_`.
  bool Finish() {
    std::ostringstream out;
    std::vector<int>& lines = shader_.lines;
    auto put = [&](const std::string& text, int line) {
      out << text << "\n";
      lines.push_back(line);
    };
    for (int c : constants_) {
      auto defined = defined_.find(c);
      // Constants set by def become static constants, which take no register; the others are bound
      // to register cN.
      if (defined != defined_.end())
        put("static const float4 c" + std::to_string(c) + " = float4(" + defined->second + ");",
            firstLine_);
      else
        put("float4 c" + std::to_string(c) + " : register(c" + std::to_string(c) + ");",
            firstLine_);
    }
    for (int s : samplers_) {
      // Only stages that are actually sampled are declared; a dcl alone does not add one.
      const std::string dim = samplerDims_.count(s) ? samplerDims_.at(s) : "2d";
      const char* type = dim == "cube"     ? "samplerCUBE"
                         : dim == "volume" ? "sampler3D"
                                           : "sampler2D";
      put(std::string(type) + " s" + std::to_string(s) + " : register(s" + std::to_string(s) + ");",
          firstLine_);
    }
    shader_.entry = "fw_asm_main";
    std::string parameters;
    auto parameter = [&](const std::string& text) {
      parameters += (parameters.empty() ? "" : ", ") + text;
    };
    // Vertex inputs arrive as `fw_vN` and are copied into `vN`. The position output is always
    // declared, even when it is never written. For example, "od1" becomes "out float4 fw_od1 :
    // COLOR1".
    if (vertex_) {
      for (int v : inputs_) parameter("float4 fw_v" + std::to_string(v) + " : " + VertexInput(v));
      parameter("out float4 fw_oPos : POSITION");
      for (const std::string& o : outputs_) {
        if (o == "opos") continue;
        if (o == "ofog")
          parameter("out float fw_ofog : FOG");
        else if (o == "opts")
          parameter("out float fw_opts : PSIZE");
        else if (o[1] == 'd')
          parameter("out float4 fw_" + o + " : COLOR" + o.substr(2));
        else if (o[1] == 't')
          parameter("out float4 fw_" + o + " : TEXCOORD" + o.substr(2));
      }
    } else {
      // Pixel inputs use COLOR semantics by register number, and coordinates use TEXCOORD; a
      // COLOR0 output is always declared.
      for (int v : inputs_)
        parameter("float4 fw_v" + std::to_string(v) + " : COLOR" + std::to_string(v));
      std::set<int> coordinates = coordinates_;
      for (int t : coordinates)
        parameter("float4 fw_tc" + std::to_string(t) + " : TEXCOORD" + std::to_string(t));
      parameter("out float4 fw_oc0 : COLOR0");
      if (outputs_.count("odepth")) parameter("out float fw_odepth : DEPTH");
    }
    put("void fw_asm_main(" + parameters + ")", firstLine_);
    put("{", firstLine_);
    std::string declarations;
    // Temporaries start at zero, so an instruction that reads one before writing it still
    // compiles.
    for (const std::string& r : temporaries_) declarations += "float4 " + r + " = 0; ";
    if (vertex_) {
      for (int v : inputs_)
        declarations += "float4 v" + std::to_string(v) + " = fw_v" + std::to_string(v) + "; ";
      declarations += "float4 opos = 0; ";
      for (const std::string& o : outputs_) {
        if (o == "opos") continue;
        declarations += (o == "ofog" || o == "opts" ? "float " : "float4 ") + o + " = 0; ";
      }
    } else {
      // Colour inputs of ps 1.x are in [0, 1].
      for (int v : inputs_)
        declarations +=
            "float4 v" + std::to_string(v) + " = " +
            (Pixel1x() ? "saturate(fw_v" + std::to_string(v) + ")" : "fw_v" + std::to_string(v)) +
            "; ";
      // In ps 1.1 to 1.3 the t registers are locals written by tex and texcoord; in 1.4 and 2.x
      // they are read from the `fw_tc` inputs instead.
      if (Pixel1x() && minor_ != 4) {
        for (int t : textures_) declarations += "float4 t" + std::to_string(t) + " = 0; ";
      }
      for (const std::string& o : outputs_)
        declarations += (o == "odepth" ? "float " : "float4 ") + o + " = 0; ";
    }
    put(declarations, firstLine_);
    // Indented, and each keeps its own source line for error mapping.
    for (const auto& [statement, line] : statements_) put("  " + statement, line);
    if (vertex_) {
      // Copies every written output local to its `fw_` parameter.
      std::string tail = "fw_oPos = opos;";
      for (const std::string& o : outputs_) {
        if (o != "opos") tail += " fw_" + o + " = " + o + ";";
      }
      put(tail, firstLine_);
    } else {
      // ps 1.x: the colour is r0; 2.x: oC0.
      put(major_ == 1 ? "fw_oc0 = r0;" : "fw_oc0 = oc0;", firstLine_);
      if (outputs_.count("odepth")) put("fw_odepth = odepth;", firstLine_);
    }
    put("}", firstLine_);
    shader_.hlsl = out.str();
    return true;
  }

  // `firstLine_` is the source line of the text's first line, and `line_` is the line being
  // parsed. The std::sets make declarations come out sorted, names by bytes (r10 before r2) and
  // indices by number.
  int firstLine_;
  AssembledShader& shader_;
  std::string& error_;
  int& errorLine_;
  int line_ = 0;
  bool vertex_ = false;
  int major_ = 0, minor_ = 0;
  std::set<std::string> temporaries_, outputs_;
  std::set<int> constants_, inputs_, textures_, coordinates_, samplers_;
  // `defined_` maps a constant's index to its four values as text, `samplerDims_` maps a stage to
  // its dimension, and `vertexInputs_` maps a v index to its dcl semantic.
  std::map<int, std::string> defined_, samplerDims_, vertexInputs_;
  std::vector<std::pair<std::string, int>> statements_;  // with their lines
  // The writes of the first instruction of a co-issued pair, held until the second has been
  // emitted.
  std::vector<std::string> deferredWrites_;
  int pairCount_ = 0;
};

}  // namespace

// Resets the shader first so nothing from an earlier call remains. On failure, `*error` and
// `*errorLine` are set, and the shader may hold only the profile, because `hlsl`, `entry` and
// `lines` are filled in by Finish alone.
bool AssembleToHlsl(const std::string& text, int firstLine, AssembledShader* shader,
                    std::string* error, int* errorLine) {
  *shader = AssembledShader();
  Assembler assembler(firstLine, shader, error, errorLine);
  return assembler.Run(text);
}

}  // namespace gfx::hlsl
