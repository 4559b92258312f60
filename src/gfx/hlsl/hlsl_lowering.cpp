// Rewrites a parsed HLSL or effect file into the plain HLSL that the back end compiles: effect
// syntax (textures, sampler_state, techniques, shader variables, annotations, strings) removed,
// uniform globals turned into statics loaded from the flat register array at the entry's start,
// samplers given concrete types, and the entry's uniform parameters bound to their arguments.

#include <algorithm>
#include <set>
#include <sstream>

#include "common/compare.h"
#include "gfx/hlsl/construct_rewrites.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "gfx/shader_interface.h"

namespace gfx::hlsl {

namespace {

int RegistersPerElement(const TypeRef& type) {
  // Column_major matrices use one register per column and row_major matrices one per row. For
  // example, a column_major float4x3 takes 3 registers and a row_major one takes 4.
  if (type.isMatrix) return type.rowMajor ? type.rows : type.cols;
  return 1;
}

// Registers of one struct element: each field, and each element of a field array, starts one.
int StructRegisters(const std::vector<StructField>& fields) {
  // For example, struct { float4x4 m; float3 v[2]; } column_major takes 4 + 2 = 6 registers; a
  // field with arrayCount 0 counts as one element.
  int count = 0;
  for (const StructField& field : fields)
    count += std::max(1, field.arrayCount) * RegistersPerElement(field.type);
  return count;
}

std::string TypeName(const TypeRef& type) {
  if (type.base == BaseType::Struct) return type.structName;
  std::string name = ScalarName(type.base);
  // rows and cols give the HLSL spelling, for example float4x3; vectors use only cols.
  if (type.isMatrix) return name + std::to_string(type.rows) + "x" + std::to_string(type.cols);
  if (type.isVector) return name + std::to_string(type.cols);
  return name;
}

const char* kComponents = "xyzw";

// An expression reading component `component` of register `registerExpr`, converted to the type's
// scalar kind.
std::string ReadScalar(const TypeRef& type, const std::string& array, const std::string& reg,
                       int component) {
  // Component indexes 0..3 select x..w. For example, an int at register "5", component 1, in array
  // A gives "(int)A[5].y". Bools compare the float to 0.0.
  std::string value = array + "[" + reg + "]." + kComponents[component];
  switch (type.base) {
    case BaseType::Bool:
      return "(" + value + " != 0.0)";
    case BaseType::Int:
      return "(int)" + value;
    case BaseType::UInt:
    case BaseType::Dword:
      return "(uint)" + value;
    default:
      return value;
  }
}

// The statement loading one element of `type` at register expression `reg` into `target`.
std::string LoadElement(const TypeRef& type, const std::string& array, const std::string& target,
                        const std::string& reg) {
  std::ostringstream out;
  // Arguments go in row order, as the HLSL matrix constructor expects. For column_major, element
  // (i, j) is component i of register reg + j. For example, float2x2 at "4" gives A[4 + 0].x, A[4
  // + 1].x, A[4 + 0].y, A[4 + 1].y. Row_major swaps these roles.
  if (type.isMatrix) {
    out << target << " = " << TypeName(type) << "(";
    for (int i = 0; i < type.rows; ++i) {
      for (int j = 0; j < type.cols; ++j) {
        if (i || j) out << ", ";
        std::string r = reg + " + " + std::to_string(type.rowMajor ? i : j);
        out << ReadScalar(type, array, r, type.rowMajor ? j : i);
      }
    }
    out << ");";
    return out.str();
  }
  // A float3 at "2" gives target = float3(A[2].x, A[2].y, A[2].z); a scalar gets no constructor.
  int count = type.isVector ? type.cols : 1;
  out << target << " = ";
  if (count > 1) out << TypeName(type) << "(";
  for (int c = 0; c < count; ++c) {
    if (c) out << ", ";
    out << ReadScalar(type, array, reg, c);
  }
  if (count > 1) out << ")";
  out << ";";
  return out.str();
}

SamplerDim InferSamplerDim(const std::vector<Token>& tokens, const std::string& name,
                           SamplerDim declared) {
  // A dimension declared in the source wins. Otherwise the first tex* call whose first argument is
  // this sampler decides, matched by prefix so tex2Dlod counts as 2D. A sampler with no such call
  // is 2D.
  if (declared != SamplerDim::Generic) return declared;
  for (size_t i = 0; i + 2 < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::Identifier || tokens[i + 1].text != "(" ||
        tokens[i + 2].text != name)
      continue;
    const std::string& f = tokens[i].text;
    if (f.rfind("texCUBE", 0) == 0) return SamplerDim::Cube;
    if (f.rfind("tex3D", 0) == 0) return SamplerDim::Dim3D;
    if (f.rfind("tex1D", 0) == 0) return SamplerDim::Dim1D;
    if (f.rfind("tex2D", 0) == 0) return SamplerDim::Dim2D;
  }
  return SamplerDim::Dim2D;
}

const char* SamplerTypeName(SamplerDim dim) {
  // Generic and Dim2D both map to sampler2D.
  switch (dim) {
    case SamplerDim::Dim1D:
      return "sampler1D";
    case SamplerDim::Dim3D:
      return "sampler3D";
    case SamplerDim::Cube:
      return "samplerCUBE";
    default:
      return "sampler2D";
  }
}

// A deterministic stand-in for the noise() intrinsic (the back end cannot compile it): smooth
// value noise over a hashed lattice, in -1..1 like the original.
const char* const kNoiseFunctions =
    "float fw_noise_hash(float3 p) { p = frac(p * 0.3183099 + 0.1); p *= 17.0;"
    " return frac(p.x * p.y * p.z * (p.x + p.y + p.z)); }\n"
    "float fw_noise(float3 x) { float3 i = floor(x); float3 f = frac(x);"
    " f = f * f * (3.0 - 2.0 * f);"
    " float a = lerp(fw_noise_hash(i), fw_noise_hash(i + float3(1, 0, 0)), f.x);"
    " float b = lerp(fw_noise_hash(i + float3(0, 1, 0)), fw_noise_hash(i + float3(1, 1, 0)), f.x);"
    " float c = lerp(fw_noise_hash(i + float3(0, 0, 1)), fw_noise_hash(i + float3(1, 0, 1)), f.x);"
    " float d = lerp(fw_noise_hash(i + float3(0, 1, 1)), fw_noise_hash(i + float3(1, 1, 1)), f.x);"
    " return lerp(lerp(a, b, f.y), lerp(c, d, f.y), f.z) * 2.0 - 1.0; }\n"
    "float fw_noise(float x) { return fw_noise(float3(x, 0, 0)); }\n"
    "float fw_noise(float2 x) { return fw_noise(float3(x, 0)); }\n"
    "float fw_noise(float4 x) { return fw_noise(x.xyz + x.w * 0.61803); }\n";

// sRGB-encoded texels to linear, for samplers with SRGBTexture = TRUE.
const char* const kSrgbDecodeFunction =
    "float4 fw_srgb_decode(float4 c) { float3 lo = c.rgb / 12.92;"
    " float3 hi = pow(max((c.rgb + 0.055) / 1.055, 0.0), 2.4);"
    " return float4(lerp(hi, lo, step(c.rgb, 0.04045)), c.a); }\n";

// True when the sampler's state block sets SRGBTexture to a true constant.
bool DecodesSrgb(const GlobalVariable& sampler) {
  // Names match case-insensitively, and only the first SRGBTexture assignment is used.
  for (const StateAssignment& state : sampler.samplerStates) {
    if (!EqualsNoCase(state.name, "SRGBTexture")) continue;
    std::vector<float> value;
    if (state.value.size() == 1 &&
        (EqualsNoCase(state.value[0].text, "true") || state.value[0].text == "1"))
      return true;
    // When the value is not a single true/1 token, it is evaluated as a constant, and a non-zero
    // first component means true. A failed evaluation counts as false.
    return EvaluateConstant(state.value, nullptr, &value) && !value.empty() && value[0] != 0.0f;
  }
  return false;
}

// Rewrites calls in a function's text: noise(...) to fw_noise(...) unless the file defines its
// own noise, and tex*(s, ...) of an sRGB sampler s to fw_srgb_decode(tex*(s, ...)).
std::string RewriteCalls(const std::string& text, bool replaceNoise,
                         const std::set<std::string>& srgbSamplers, bool* usedNoise,
                         bool* usedSrgb) {
  // Edits are collected as token offsets into the original text and applied afterwards.
  std::vector<Token> tokens = Tokenize(text);
  std::vector<std::pair<size_t, std::string>> inserts;  // offset, text
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::Identifier || tokens[i + 1].text != "(") continue;
    // Member calls such as x.noise( are left alone.
    if (i > 0 && tokens[i - 1].text == ".") continue;
    if (replaceNoise && t.text == "noise") {
      inserts.push_back({t.offset, "fw_"});
      *usedNoise = true;
      continue;
    }
    // The sRGB wrap applies only when the token right after the "(" is a name in srgbSamplers.
    if (srgbSamplers.empty() || t.text.rfind("tex", 0) != 0 || i + 2 >= tokens.size() ||
        !srgbSamplers.count(tokens[i + 2].text))
      continue;
    // Scans from the call's "(" to its matching ")". A call left open at the end of the text is
    // not wrapped.
    int depth = 0;
    size_t close = i + 1;
    for (; close < tokens.size(); ++close) {
      if (tokens[close].text == "(") ++depth;
      if (tokens[close].text == ")" && --depth == 0) break;
    }
    if (close >= tokens.size() || tokens[close].kind == TokenKind::End) continue;
    inserts.push_back({t.offset, "fw_srgb_decode("});
    inserts.push_back({tokens[close].offset + 1, ")"});
    *usedSrgb = true;
  }
  std::stable_sort(inserts.begin(), inserts.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string out = text;
  for (const auto& [offset, insert] : inserts) out.insert(offset, insert);
  return out;
}

bool IsUniformParameter(const FunctionParameter& parameter) {
  const std::string& m = parameter.modifiers;
  // The checks are substring tests, so "inout" also counts as out. For example, float4 tint with
  // no semantic is uniform, while float2 uv : TEXCOORD0 is not.
  if (m.find("uniform") != std::string::npos) return true;
  if (m.find("out") != std::string::npos) return false;
  return parameter.semantic.empty() && parameter.type.base != BaseType::Struct;
}

}  // namespace

bool ParseProfile(const std::string& profile, ShaderStage* stage, int* majorVersion) {
  static const char* const vertexProfiles[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0"};
  static const char* const pixelProfiles[] = {"ps_1_1", "ps_1_2", "ps_1_3",  "ps_1_4", "ps_2_0",
                                              "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
  for (const char* p : vertexProfiles) {
    if (EqualsNoCase(profile, p)) {
      *stage = ShaderStage::Vertex;
      *majorVersion = p[3] - '0';
      return true;
    }
  }
  for (const char* p : pixelProfiles) {
    if (EqualsNoCase(profile, p)) {
      *stage = ShaderStage::Pixel;
      *majorVersion = p[3] - '0';
      return true;
    }
  }
  return false;
}

bool LowerToPlainHlsl(const ParsedSource& source, const CompileOptions& options, std::string* hlsl,
                      CompiledProgram* layout, CompileError* error) {
  // outputLine 0 is used for errors tied to no line. The lambda always returns false, so each call
  // site can return it.
  auto fail = [&](int outputLine, const std::string& what) {
    SourceLine where = source.source.Locate(outputLine);
    error->file = where.file;
    error->line = where.line;
    std::ostringstream message;
    message << where.file << "(" << where.line << "): " << what;
    error->message = message.str();
    return false;
  };

  ShaderStage stage;
  int major = 0;
  if (!ParseProfile(options.profile, &stage, &major))
    return fail(0, "unknown profile '" + options.profile + "'");
  const Function* entry = source.FindFunction(options.entry);
  if (!entry) return fail(0, "entry point '" + options.entry + "' not found");

  // Functions reachable from the entry, and the identifiers they use.
  std::set<std::string> used;
  std::set<std::string> reachable;
  // A worklist over names: each identifier in a reachable function is marked used, and every
  // bodied function with that name is queued. A name already in reachable is skipped, which stops
  // recursion loops.
  std::vector<const Function*> work = {entry};
  while (!work.empty()) {
    const Function* f = work.back();
    work.pop_back();
    if (!reachable.insert(f->name).second) continue;
    for (const std::string& id : f->identifiers) {
      used.insert(id);
      for (const Function& g : source.functions) {
        if (g.name == id && g.hasBody && !reachable.count(g.name)) work.push_back(&g);
      }
    }
  }
  // Overloads share a name: every body of a reachable name is emitted.
  for (const std::string& argument : options.entryArguments) {
    // Identifiers in the entry's arguments are marked used, so the globals they name get
    // registers.
    for (const Token& t : Tokenize(argument)) {
      if (t.kind == TokenKind::Identifier) used.insert(t.text);
    }
  }
  // Static initialisers may read other globals.
  for (bool grew = true; grew;) {
    // Repeats until no new name is added; for example, static a = b; static b = c; marks both b
    // and c used.
    grew = false;
    for (const GlobalVariable& g : source.globals) {
      if (!g.isStatic || !used.count(g.name)) continue;
      for (const Token& t : g.initTokens) {
        if (t.kind == TokenKind::Identifier && used.insert(t.text).second) grew = true;
      }
    }
  }

  // Used by InferSamplerDim, which scans the whole text and not just reachable code.
  const std::vector<Token> allTokens = Tokenize(source.source.text);
  const int registerLimit = stage == ShaderStage::Vertex ? kVertexConstantRegisters : kPixelConstantRegisters;
  const char* const registerArray = stage == ShaderStage::Vertex ? kVertexRegisterArray : kPixelRegisterArray;
  const char registerLetter = 'c';

  *layout = CompiledProgram();
  layout->stage = stage;

  // Registers and stages given explicitly come first.
  std::vector<bool> registerTaken(registerLimit, false);
  std::vector<bool> stageTaken(kMaxSamplers, false);
  struct Uniform {
    const GlobalVariable* variable = nullptr;
    int first = -1;
    int count = 0;
    std::vector<StructField> fields;  // struct parameters
  };
  std::vector<Uniform> uniforms;
  std::vector<std::pair<const GlobalVariable*, int>> samplers;
  // First pass: explicit registers and stages are reserved before any automatic placement.
  for (const GlobalVariable& g : source.globals) {
    if (!used.count(g.name)) continue;
    if (g.type.base == BaseType::Sampler) {
      int stageIndex = -1;
      // The caller's map wins over register(sN); a sampler with neither keeps -1 until the pass
      // below.
      auto chosen = options.samplerStages.find(g.name);
      if (chosen != options.samplerStages.end()) {
        stageIndex = chosen->second;
      } else if (g.registerName.size() > 1 && g.registerName[0] == 's') {
        stageIndex = std::atoi(g.registerName.c_str() + 1);
      }
      if (stageIndex >= kMaxSamplers) return fail(g.line, "sampler stage out of range");
      if (stageIndex >= 0) stageTaken[stageIndex] = true;
      samplers.push_back({&g, stageIndex});
      continue;
    }
    // Statics live in the text itself, and non-numeric, non-struct globals take no constant
    // registers.
    if (g.isStatic || (!g.type.IsNumeric() && g.type.base != BaseType::Struct)) continue;
    Uniform u;
    u.variable = &g;
    int perElement = RegistersPerElement(g.type);
    if (g.type.base == BaseType::Struct) {
      if (!source.StructFields(g.type.structName, &u.fields))
        return fail(g.line,
                    "struct parameters with object members or arrays of structs inside are not "
                    "supported ('" +
                        g.name + "')");
      perElement = StructRegisters(u.fields);
    }
    int elements = std::max(1, g.ArrayElements());
    // For example, a column_major float4x4 bones[20] needs 20 * 4 = 80 registers.
    u.count = elements * perElement;
    if (g.registerName.size() > 1 && g.registerName[0] == registerLetter) {
      u.first = std::atoi(g.registerName.c_str() + 1);
      if (u.first + u.count > registerLimit)
        return fail(g.line, "constant register out of range for '" + g.name + "'");
      for (int r = u.first; r < u.first + u.count; ++r) registerTaken[r] = true;
    }
    uniforms.push_back(u);
  }
  // Second pass, in declaration order: each remaining uniform takes the lowest run of u.count free
  // registers. For example, with c0..c3 taken explicitly, float4 a gets 4 and then float4x4 m gets
  // 5..8.
  for (Uniform& u : uniforms) {
    if (u.first >= 0) continue;
    for (int start = 0; start + u.count <= registerLimit; ++start) {
      bool free = true;
      for (int r = start; r < start + u.count && free; ++r) free = !registerTaken[r];
      if (free) {
        u.first = start;
        break;
      }
    }
    if (u.first < 0) return fail(u.variable->line, "too many constants for the profile");
    for (int r = u.first; r < u.first + u.count; ++r) registerTaken[r] = true;
  }
  for (auto& [variable, stageIndex] : samplers) {
    if (stageIndex >= 0) continue;
    // Samplers with no stage take the lowest free stage, in declaration order.
    for (int s = 0; s < kMaxSamplers; ++s) {
      if (!stageTaken[s]) {
        stageIndex = s;
        stageTaken[s] = true;
        break;
      }
    }
    if (stageIndex < 0) return fail(variable->line, "too many samplers");
  }
  for (const Uniform& u : uniforms) {
    layout->constants.push_back({u.variable->name, u.first, u.count});
    // The count is the highest end, not the number used: a single float4 at register(c10) gives
    // 11.
    layout->constantRegisterCount = std::max(layout->constantRegisterCount, u.first + u.count);
  }
  for (const auto& [variable, stageIndex] : samplers) {
    SamplerBinding binding;
    binding.name = variable->name;
    binding.stage = stageIndex;
    binding.dim = InferSamplerDim(allTokens, variable->name, variable->type.samplerDim);
    layout->samplers.push_back(binding);
  }

  // Emit the text.
  const std::string& text = source.source.text;
  auto lineOf = [&](size_t offset) {
    // Converts a text offset into a 1-based line by counting newlines before it; this feeds the
    // #line directives.
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
  };
  std::ostringstream out;
  auto emitSpan = [&](size_t begin, size_t end) {
    out << "#line " << lineOf(begin) << "\n" << text.substr(begin, end - begin) << "\n";
  };
  if (layout->constantRegisterCount > 0)
    out << "float4 " << registerArray << "[" << registerLimit << "];\n";
  std::set<std::string> srgbSamplers;
  for (const auto& [variable, stageIndex] : samplers) {
    if (DecodesSrgb(*variable)) srgbSamplers.insert(variable->name);
  }
  const bool replaceNoise = source.FindFunction("noise") == nullptr;
  bool usedNoise = false, usedSrgb = false;
  // This pass only sets the two flags (its text is discarded), because the helper functions must
  // be emitted before any function that calls them.
  for (const std::string& name : reachable) {
    const Function* f = source.FindFunction(name);
    if (f)
      RewriteCalls(text.substr(f->textBegin, f->textEnd - f->textBegin), replaceNoise, srgbSamplers,
                   &usedNoise, &usedSrgb);
  }
  if (usedNoise) out << kNoiseFunctions;
  if (usedSrgb) out << kSrgbDecodeFunction;
  // Casts to arrays, flat array initialisers and constructors on the left
  // (construct_rewrites.h), in functions and in static initialisers; their helpers come first.
  ConstructHelpers helpers;
  // Every construct rewrite goes through the same helpers object. The first runs below only
  // collect helpers so that HelperFunctions can be written before the code that uses them.
  auto rewriteConstructs = [&](const std::string& span) {
    return RewriteConstructs(span, source, &helpers);
  };
  for (const std::string& name : reachable) {
    for (const Function& f : source.functions) {
      if (f.name == name && f.hasBody)
        rewriteConstructs(text.substr(f.textBegin, f.textEnd - f.textBegin));
    }
  }
  for (const GlobalVariable& g : source.globals) {
    if (g.isStatic && used.count(g.name))
      rewriteConstructs(text.substr(g.textBegin, g.textEnd - g.textBegin));
  }
  out << HelperFunctions(helpers);
  auto emitFunction = [&](size_t begin, size_t end) {
    bool ignoredNoise = false, ignoredSrgb = false;
    out << "#line " << lineOf(begin) << "\n"
        << rewriteConstructs(RewriteCalls(text.substr(begin, end - begin), replaceNoise,
                                          srgbSamplers, &ignoredNoise, &ignoredSrgb))
        << "\n";
  };

  // Several declarators in one declaration share a textBegin; the set ensures such a span is
  // emitted once.
  std::set<size_t> emittedSpans;
  std::set<std::string> uniformNames;
  for (const Uniform& u : uniforms) uniformNames.insert(u.variable->name);
  // A static global whose scalar initialiser reads a uniform global (brace lists cannot be
  // assigned later and keep their place).
  auto readsUniform = [&](const GlobalVariable& g) {
    // Only a single declarator with a value initialiser that is not a brace list qualifies. For
    // example, static float3 d = normalize(lightDir); with lightDir uniform is declared bare and
    // then assigned in fw_load_constants.
    if (g.init != GlobalVariable::Init::Value || g.initTokens.empty() ||
        g.initTokens.front().text == "{")
      return false;
    int declarators = 0;
    for (const GlobalVariable& other : source.globals)
      declarators += other.textBegin == g.textBegin;
    if (declarators != 1) return false;
    for (const Token& t : g.initTokens) {
      if (t.kind == TokenKind::Identifier && uniformNames.count(t.text)) return true;
    }
    return false;
  };
  std::vector<const GlobalVariable*> lateInitialised;
  // Items are walked in source order, so the output keeps the declaration order; techniques and
  // unused globals produce nothing.
  for (const TopLevelItem& item : source.items) {
    switch (item.kind) {
      case TopLevelItem::Kind::Typedef:
        emitSpan(source.typedefSpans[item.index].first, source.typedefSpans[item.index].second);
        break;
      case TopLevelItem::Kind::Struct:
        emitSpan(source.structs[item.index].textBegin, source.structs[item.index].textEnd);
        break;
      case TopLevelItem::Kind::Technique:
        break;
      case TopLevelItem::Kind::Global: {
        const GlobalVariable& g = source.globals[item.index];
        if (!used.count(g.name)) break;
        if (g.type.base == BaseType::Sampler) {
          // The sampler gets the concrete type of its inferred dimension.
          for (const SamplerBinding& s : layout->samplers) {
            if (s.name == g.name) out << SamplerTypeName(s.dim) << " " << g.name << ";\n";
          }
          break;
        }
        if (g.type.IsObject()) break;
        if (g.isStatic) {
          if (readsUniform(g)) {
            // Its value depends on parameters: computed after they are loaded, as the effect
            // framework evaluates such initialisers with the parameters' current values.
            out << "static " << TypeName(g.type) << " " << g.name;
            for (int d : g.arrayDims) out << "[" << d << "]";
            out << ";\n";
            lateInitialised.push_back(&g);
            break;
          }
          if (emittedSpans.insert(g.textBegin).second) {
            out << "#line " << lineOf(g.textBegin) << "\n"
                << rewriteConstructs(text.substr(g.textBegin, g.textEnd - g.textBegin)) << "\n";
          }
          break;
        }
        // A uniform global becomes a bare static, filled by fw_load_constants.
        out << "static " << TypeName(g.type) << " " << g.name;
        for (int d : g.arrayDims) out << "[" << d << "]";
        out << ";\n";
        break;
      }
      case TopLevelItem::Kind::Function: {
        const Function& f = source.functions[item.index];
        if (!reachable.count(f.name)) break;
        if (&f != entry) {
          // Non-entry bodies are emitted under a #line to their source, with the same call and
          // construct rewrites as the entry body.
          emitFunction(f.textBegin, f.textEnd);
          break;
        }
        // The loader of the uniform globals, run first thing in the entry.
        out << "void fw_load_constants()\n{\n";
        for (const Uniform& u : uniforms) {
          const GlobalVariable& g = *u.variable;
          int perElement =
              u.fields.empty() ? RegistersPerElement(g.type) : StructRegisters(u.fields);
          // One element (of a struct: each field from its own register on) at register `reg`.
          auto load = [&](const std::string& target, const std::string& reg) {
            if (u.fields.empty()) return LoadElement(g.type, registerArray, target, reg);
            std::string statements;
            int offset = 0;
            for (const StructField& field : u.fields) {
              const int registers = RegistersPerElement(field.type);
              // For example, struct { float4 a; float3x3 m[2]; } column_major at reg r loads a
              // from r + 0, m[0] from r + 1 and m[1] from r + 4.
              if (field.arrayCount == 0) {
                statements += LoadElement(field.type, registerArray, target + "." + field.path,
                                          reg + " + " + std::to_string(offset)) +
                              " ";
              }
              for (int k = 0; k < field.arrayCount; ++k) {
                statements += LoadElement(field.type, registerArray,
                                          target + "." + field.path + "[" + std::to_string(k) + "]",
                                          reg + " + " + std::to_string(offset + k * registers)) +
                              " ";
              }
              offset += std::max(1, field.arrayCount) * registers;
            }
            return statements;
          };
          if (g.arrayDims.empty()) {
            out << "  " << load(g.name, std::to_string(u.first)) << "\n";
          } else {
            // Element fw_i starts at register first + fw_i * perElement. With two dimensions the
            // flat index is split by the inner size: for float4 g[3][2], fw_i = 5 loads g[2][1].
            int elements = g.ArrayElements();
            // Multi-dimensional arrays are filled through their flattened index.
            std::string target = g.name;
            if (g.arrayDims.size() == 1) {
              target += "[fw_i]";
            } else {
              int inner = g.arrayDims[1];
              target +=
                  "[fw_i / " + std::to_string(inner) + "][fw_i % " + std::to_string(inner) + "]";
            }
            out << "  for (int fw_i = 0; fw_i < " << elements << "; ++fw_i) { "
                << load(target, std::to_string(u.first) + " + fw_i * " + std::to_string(perElement))
                << " }\n";
          }
        }
        // These statics run after every uniform is loaded, so their initialisers see the current
        // values. The tokens are rejoined with spaces.
        for (const GlobalVariable* g : lateInitialised) {
          out << "  " << g->name << " =";
          for (const Token& t : g->initTokens) out << " " << t.text;
          out << ";\n";
        }
        out << "}\n";
        // Uniform parameters become macros for their arguments (or zero).
        std::vector<std::string> macros;
        size_t argumentIndex = 0;
        std::vector<const FunctionParameter*> kept;
        for (const FunctionParameter& p : f.parameters) {
          if (!IsUniformParameter(p)) {
            kept.push_back(&p);
            continue;
          }
          std::string value;
          // Arguments are taken in the order of the uniform parameters, and numeric values are
          // cast to the parameter type. For example, uniform float4 tint with argument "1" becomes
          // #define tint ((float4)(1)). A numeric parameter with no argument becomes zero.
          if (argumentIndex < options.entryArguments.size()) {
            value = options.entryArguments[argumentIndex++];
            if (p.type.IsNumeric()) value = "((" + TypeName(p.type) + ")(" + value + "))";
          } else if (p.type.IsNumeric()) {
            value = "((" + TypeName(p.type) + ")0)";
          } else {
            return fail(f.line, "no argument for the sampler parameter '" + p.name + "'");
          }
          out << "#define " << p.name << " " << value << "\n";
          macros.push_back(p.name);
        }
        out << "#line " << lineOf(f.textBegin) << "\n";
        // Return type and name as written, then the kept parameters.
        size_t open = text.find('(', f.textBegin);
        // The signature is rebuilt: the text before "(" as written, then only the kept parameters'
        // own text.
        out << text.substr(f.textBegin, open - f.textBegin) << "(";
        for (size_t k = 0; k < kept.size(); ++k) {
          if (k) out << ", ";
          out << text.substr(kept[k]->textBegin, kept[k]->textEnd - kept[k]->textBegin);
        }
        // From the closing parenthesis (semantics) to the body's opening brace.
        size_t close = f.parameters.empty() ? text.find(')', open)
                                            : text.find(')', f.parameters.back().textEnd);
        // Copies from ")" through the body's "{", which keeps return semantics such as : COLOR.
        out << text.substr(close, f.bodyBegin - close + 1);
        // The constants are loaded before any statement of the body runs.
        out << " fw_load_constants(); ";
        bool ignoredNoise = false, ignoredSrgb = false;
        out << rewriteConstructs(
                   RewriteCalls(text.substr(f.bodyBegin + 1, f.textEnd - f.bodyBegin - 1),
                                replaceNoise, srgbSamplers, &ignoredNoise, &ignoredSrgb))
            << "\n";
        // Undefining the macros after the entry keeps them from applying to any top-level items
        // that follow.
        for (const std::string& m : macros) out << "#undef " << m << "\n";
        break;
      }
    }
  }
  *hlsl = out.str();
  return true;
}

}  // namespace gfx::hlsl
