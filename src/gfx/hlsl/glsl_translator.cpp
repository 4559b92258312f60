// glslang is built with HLSL support; its header only declares the HLSL options when told so.
#define ENABLE_HLSL 1

#include "gfx/hlsl/glsl_translator.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <set>
#include <spirv_cross/spirv_glsl.hpp>
#include <sstream>
#include <vector>

#include "gfx/shader_interface.h"

namespace gfx::hlsl {

namespace {

// The input is HLSL for an OpenGL client and the output is SPIR-V 1.0. Locations and bindings are
// mapped automatically, and TranslateHlslToGlsl later renames these variables and strips their
// bindings and locations. The warm-up parse calls this too, so it uses the same settings as real
// shaders.
void SetUpShader(glslang::TShader* shader, EShLanguage language) {
  shader->setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
  shader->setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
  shader->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader->setEnvTargetHlslFunctionality1();
  shader->setAutoMapLocations(true);
  shader->setAutoMapBindings(true);
}

// The warm-up parse and every translation share these flags.
constexpr EShMessages kMessages =
    static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);

// glslang builds the tables of HLSL's built-in functions on the first parse of each stage and
// keeps them process-wide; that is most of a small shader's compile time. Building them once here,
// before compiler processes are forked, lets every child start with them.
void InitializeGlslangOnce() {
  // call_once keeps initialisation to a single run, although both InitializeTranslator and each
  // translation call this function.
  static std::once_flag once;
  std::call_once(once, [] {
    glslang::InitializeProcess();
    for (EShLanguage language : {EShLangVertex, EShLangFragment}) {
      glslang::TShader shader(language);
      // The warm-up parse's result is ignored. Only the tables it builds for each stage matter.
      const char* text = "float4 main() : POSITION { return 0; }\n";
      shader.setStrings(&text, 1);
      shader.setEntryPoint("main");
      SetUpShader(&shader, language);
      shader.parse(GetDefaultResources(), 100, false, kMessages);
    }
  });
}

// "TEXCOORD" -> {"TEXCOORD", 0}; "color1" -> {"COLOR", 1}; SV_ names folded into DX9 ones.
std::pair<std::string, int> SplitSemantic(const std::string& semantic) {
  std::string upper;
  // The semantic is upper-cased, then its trailing digits are peeled off as the index.
  // "TEXCOORD12" gives {"TEXCOORD", 12}, and no digits gives index 0.
  for (char c : semantic) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = upper.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1]))) --digits;
  std::string name = upper.substr(0, digits);
  int index = digits < upper.size() ? std::atoi(upper.c_str() + digits) : 0;
  if (name == "SV_TARGET") name = "COLOR";
  if (name == "SV_POSITION") name = "POSITION";
  if (name == "SV_DEPTH") name = "DEPTH";
  return {name, index};
}

std::string GlslTypeName(const spirv_cross::SPIRType& type) {
  std::string prefix;
  std::string scalar;
  // Any base type other than int, uint and bool is named as float. For example, Int with vecsize 3
  // gives "ivec3", and vecsize 1 gives the bare scalar name.
  switch (type.basetype) {
    case spirv_cross::SPIRType::Int:
      prefix = "i";
      scalar = "int";
      break;
    case spirv_cross::SPIRType::UInt:
      prefix = "u";
      scalar = "uint";
      break;
    case spirv_cross::SPIRType::Boolean:
      prefix = "b";
      scalar = "bool";
      break;
    default:
      scalar = "float";
      break;
  }
  if (type.vecsize == 1) return scalar;
  return prefix + "vec" + std::to_string(type.vecsize);
}

const char* Swizzle(int components) {
  // Indexed by component count: 1 to 3 take the leading components of a vec4, and 0 or 4 use the
  // whole value. Callers pass 0 for a scalar and 1 to take a vector's first component.
  static const char* const swizzles[] = {"", ".x", ".xy", ".xyz", ""};
  return swizzles[components];
}

// A vec4 holding `value` of `components` floats-or-convertibles, missing ones from (0, 0, 0, 1).
std::string PadToVec4(const std::string& value, int components) {
  // Missing components are filled from (0, 0, 0, 1). For example, "p" with 2 components gives
  // `vec4(vec2(p), 0.0, 1.0)`. Four components, or any other count, pass the value through.
  switch (components) {
    case 1:
      return "vec4(float(" + value + "), 0.0, 0.0, 1.0)";
    case 2:
      return "vec4(vec2(" + value + "), 0.0, 1.0)";
    case 3:
      return "vec4(vec3(" + value + "), 1.0)";
    default:
      return "vec4(" + value + ")";
  }
}

// One entry per semantic. An array resource becomes one entry per element, all sharing the
// resource's name and each with the next semantic index.
struct InterfaceVariable {
  std::string name;  // our temporary name
  int element = -1;  // the element of an array variable, -1 for a variable of its own
  std::string semantic;
  int semanticIndex = 0;
  std::string type;
  int components = 4;
};

// The variable in the translated program: an array's element by its index.
std::string Ref(const InterfaceVariable& v) {
  // For example, name fw_in_2 with element 1 gives "fw_in_2[1]".
  return v.element < 0 ? v.name : v.name + "[" + std::to_string(v.element) + "]";
}

bool ParseFirstError(const std::string& log, std::string* message, int* line) {
  std::istringstream stream(log);
  std::string text;
  while (std::getline(stream, text)) {
    // Only lines starting with "ERROR: " count, and the first of them is the one reported.
    if (text.rfind("ERROR: ", 0) != 0) continue;
    std::string rest = text.substr(7);
    // "0:12: 'x' : undeclared identifier" or "file:12: ..."
    std::smatch match;
    static const std::regex located("^[^:]*:(\\d+): (.*)$");
    if (std::regex_match(rest, match, located)) {
      *line = std::atoi(match[1].str().c_str());
      *message = match[2].str();
    } else {
      *line = 0;
      *message = rest;
    }
    // Trim spaces that glslang leaves around its message parts.
    while (!message->empty() && std::isspace(static_cast<unsigned char>(message->back())))
      message->pop_back();
    return true;
  }
  // With no ERROR line, the caller substitutes a generic message.
  return false;
}

// Turns `... in vec2 NAME;` into `vec2 NAME;` so the variable becomes a private global. A plain
// search: a regular expression over the whole program costs more than the rest of the
// translation.
bool Privatise(std::string* glsl, const std::string& name) {
  // `NAME;`, or `NAME[N];` for an array.
  const std::string start = " " + name;
  // The character after the name must be `;`, or `[...]` and then `;`. This rejects longer names
  // that start with the same text, such as fw_in_10 when looking for fw_in_1.
  for (size_t at = glsl->find(start); at != std::string::npos; at = glsl->find(start, at + 1)) {
    size_t end = at + start.size();
    // If no `]` follows, npos + 1 wraps to 0, which the next test rejects.
    if (end < glsl->size() && (*glsl)[end] == '[') end = glsl->find(']', end) + 1;
    if (end == 0 || end >= glsl->size() || (*glsl)[end] != ';') continue;
    const std::string target = glsl->substr(at, end + 1 - at);
    size_t lineStart = glsl->rfind('\n', at);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    // The words before the name: qualifiers, then `in` or `out`, then the type.
    std::istringstream words(glsl->substr(lineStart, at - lineStart));
    std::vector<std::string> parts;
    for (std::string word; words >> word;) parts.push_back(word);
    if (parts.size() < 2) continue;
    // The word before the type must be in or out. For example, "in vec2 fw_in_0;" becomes "vec2
    // fw_in_0;".
    const std::string& direction = parts[parts.size() - 2];
    if (direction != "in" && direction != "out") continue;
    const std::string replacement = parts.back() + target;
    // The line is replaced from its start through `;`, so any qualifiers before in or out are
    // dropped with it. Only the first matching declaration is changed.
    glsl->replace(lineStart, at + target.size() - lineStart, replacement);
    return true;
  }
  return false;
}

// Where the HLSL front end truncated a vector: it converts by constructing the smaller vector
// or scalar from the one operand (as it does for a cast too: the caller tells them apart). The
// lines are those of the HLSL text after its #line directives.
void FindTruncations(TIntermNode* node, std::set<int>* lines) {
  if (!node) return;
  if (glslang::TIntermAggregate* aggregate = node->getAsAggregate()) {
    const glslang::TOperator op = aggregate->getOp();
    const glslang::TType& type = aggregate->getType();
    // The operators between the guard and EOpConstructStruct are the built-in constructors. Only a
    // single operand building a non-matrix, non-array result qualifies.
    if (op > glslang::EOpConstructGuardStart && op < glslang::EOpConstructStruct &&
        aggregate->getSequence().size() == 1 && !type.isMatrix() && !type.isArray()) {
      glslang::TIntermTyped* operand = aggregate->getSequence()[0]->getAsTyped();
      // For example, float2(v) with v a float4 compares 4 > 2 and records the line.
      const int components = type.isScalar() ? 1 : type.getVectorSize();
      if (operand && operand->getType().isVector() && !operand->getType().isArray() &&
          operand->getType().getVectorSize() > components)
        lines->insert(aggregate->getLoc().line);
    }
    // The front end builds texture lookups' coordinates from the operands it is given (the
    // float4 of tex2Dlod): those constructions are its own, not the source's.
    if (aggregate->isTexture() || aggregate->isSparseTexture()) return;
    // Symbols, constants and other node kinds are leaves, so the recursion stops at them.
    for (TIntermNode* child : aggregate->getSequence()) FindTruncations(child, lines);
  } else if (glslang::TIntermBinary* binary = node->getAsBinaryNode()) {
    FindTruncations(binary->getLeft(), lines);
    FindTruncations(binary->getRight(), lines);
  } else if (glslang::TIntermUnary* unary = node->getAsUnaryNode()) {
    FindTruncations(unary->getOperand(), lines);
  } else if (glslang::TIntermSelection* selection = node->getAsSelectionNode()) {
    FindTruncations(selection->getCondition(), lines);
    FindTruncations(selection->getTrueBlock(), lines);
    FindTruncations(selection->getFalseBlock(), lines);
  } else if (glslang::TIntermLoop* loop = node->getAsLoopNode()) {
    FindTruncations(loop->getTest(), lines);
    FindTruncations(loop->getBody(), lines);
    FindTruncations(loop->getTerminal(), lines);
  } else if (glslang::TIntermBranch* branch = node->getAsBranchNode()) {
    FindTruncations(branch->getExpression(), lines);
  } else if (glslang::TIntermSwitch* switchNode = node->getAsSwitchNode()) {
    FindTruncations(switchNode->getCondition(), lines);
    FindTruncations(switchNode->getBody(), lines);
  }
}

}  // namespace

void InitializeTranslator() {
  // Only the first call does the one-time work. Later calls add close to zero to the accumulated
  // start time.
  const auto started = std::chrono::steady_clock::now();
  InitializeGlslangOnce();
  CompileTimesSoFar().translatorStartSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

TranslateResult TranslateHlslToGlsl(const std::string& hlsl, const std::string& entry,
                                    int profileMajor, const CompiledProgram& layout) {
  TranslateResult result;
  // Initialisation runs before the clock starts, so one-time setup is not counted in
  // hlslToSpirvSeconds.
  InitializeGlslangOnce();
  const auto started = std::chrono::steady_clock::now();
  auto secondsSince = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  };
  // Any stage other than Vertex is translated as a fragment shader.
  const bool vertex = layout.stage == ShaderStage::Vertex;
  const EShLanguage language = vertex ? EShLangVertex : EShLangFragment;

  glslang::TShader shader(language);
  const char* text = hlsl.c_str();
  shader.setStrings(&text, 1);
  shader.setEntryPoint(entry.c_str());
  SetUpShader(&shader, language);
  const EShMessages messages = kMessages;
  if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
    if (!ParseFirstError(shader.getInfoLog(), &result.error, &result.errorLine))
      result.error = "compilation failed";
    return result;
  }
  // Truncation lines are read from the parse tree of the entry point's stage before linking.
  std::set<int> truncations;
  FindTruncations(shader.getIntermediate()->getTreeRoot(), &truncations);
  result.truncationLines.assign(truncations.begin(), truncations.end());
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    if (!ParseFirstError(program.getInfoLog(), &result.error, &result.errorLine))
      result.error = std::string("link failed: ") + program.getInfoLog();
    return result;
  }
  std::vector<unsigned int> spirv;
  glslang::SpvOptions spvOptions;
  glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &spvOptions);
  result.hlslToSpirvSeconds = secondsSince(started);
  const auto crossStarted = std::chrono::steady_clock::now();

  // SPIRV-Cross reports failures by throwing. The catch below turns them into an error result.
  try {
    spirv_cross::CompilerGLSL compiler(std::move(spirv));
    spirv_cross::CompilerGLSL::Options options;
    // This targets desktop GLSL 330 without the 420pack extension, so the output carries no
    // binding layouts of that kind.
    options.version = 330;
    options.es = false;
    options.enable_420pack_extension = false;
    compiler.set_common_options(options);
    spirv_cross::ShaderResources resources = compiler.get_shader_resources();

    const char* registerArray = vertex ? kVertexRegisterArray : kPixelRegisterArray;
    // Each uniform block becomes a flat array. Both the variable and its block type take the
    // stage's register-array name, so the compiled text refers to that array.
    for (const spirv_cross::Resource& block : resources.uniform_buffers) {
      compiler.flatten_buffer_block(block.id);
      compiler.set_name(block.id, registerArray);
      compiler.set_name(block.base_type_id, registerArray);
    }
    // Each sampler is renamed after its stage, found by name in layout.samplers, where the last
    // matching binding wins. A sampler that no binding names fails the whole translation.
    for (const spirv_cross::Resource& sampler : resources.sampled_images) {
      const std::string name = compiler.get_name(sampler.id);
      int stage = -1;
      for (const SamplerBinding& binding : layout.samplers) {
        if (binding.name == name) stage = binding.stage;
      }
      if (stage < 0) {
        result.error = "sampler '" + name + "' has no stage";
        return result;
      }
      compiler.set_name(sampler.id, kSamplerPrefix + std::to_string(stage));
      compiler.unset_decoration(sampler.id, spv::DecorationBinding);
    }
    if (!resources.separate_images.empty() || !resources.separate_samplers.empty()) {
      result.error = "separate textures and samplers are not supported";
      return result;
    }

    std::vector<InterfaceVariable> inputs, outputs;
    auto collect = [&](const spirv_cross::SmallVector<spirv_cross::Resource>& list,
                       std::vector<InterfaceVariable>* into, const char* prefix) {
      int resourceIndex = 0;
      for (const spirv_cross::Resource& resource : list) {
        const spirv_cross::SPIRType& type = compiler.get_type(resource.type_id);
        // Only scalars, vectors and one-dimensional arrays of them are accepted.
        if (type.array.size() > 1 || type.columns > 1) {
          result.error =
              "matrices and arrays of arrays as shader inputs or outputs are not supported";
          // The error is already set in result, so the caller only has to return it with ok still
          // false.
          return false;
        }
        // An array takes consecutive semantics: `float4 offset[2] : TEXCOORD1` is TEXCOORD1 and
        // TEXCOORD2.
        const int elements = type.array.empty() ? 0 : static_cast<int>(type.array[0]);
        // Variables are named fw_in_0, fw_in_1 and so on, by their position in SPIRV-Cross's list.
        const std::string name = prefix + std::to_string(resourceIndex++);
        auto [semantic, index] = SplitSemantic(
            compiler.get_decoration_string(resource.id, spv::DecorationHlslSemanticGOOGLE));
        for (int k = 0; k < std::max(1, elements); ++k) {
          InterfaceVariable variable;
          variable.name = name;
          variable.element = elements ? k : -1;
          variable.semantic = semantic;
          variable.semanticIndex = index + k;
          variable.type = GlslTypeName(type);
          variable.components = static_cast<int>(type.vecsize);
          into->push_back(variable);
        }
        compiler.set_name(resource.id, name);
        // The Location decoration is removed so the compiled declaration has no location layout,
        // leaving a line Privatise can rewrite.
        compiler.unset_decoration(resource.id, spv::DecorationLocation);
      }
      return true;
    };
    if (!collect(resources.stage_inputs, &inputs, "fw_in_")) return result;
    if (!collect(resources.stage_outputs, &outputs, "fw_out_")) return result;

    std::string glsl = compiler.compile();
    for (const InterfaceVariable& v : inputs) {
      // Each variable is privatised once: a plain variable has element -1, and an array is handled
      // at its element 0.
      if (v.element <= 0 && !Privatise(&glsl, v.name)) {
        result.error = "internal: cannot find input " + v.name;
        return result;
      }
    }
    for (const InterfaceVariable& v : outputs) {
      if (v.element <= 0 && !Privatise(&glsl, v.name)) {
        result.error = "internal: cannot find output " + v.name;
        return result;
      }
    }

    std::ostringstream declarations, prologue, epilogue;
    std::set<std::string> declared;
    for (const InterfaceVariable& v : inputs) {
      // The key combines the semantic and its index, for example "TEXCOORD1".
      std::string key = v.semantic + std::to_string(v.semanticIndex);
      std::string source;
      if (vertex) {
        // A semantic without an attribute location reads a constant (0, 0, 0, 1).
        int location = AttributeLocationOf(v.semantic, v.semanticIndex);
        if (location < 0) {
          source = "vec4(0.0, 0.0, 0.0, 1.0)";
        } else {
          source = kAttributePrefix + key;
          // The declared set emits each attribute or varying once, even when two variables share a
          // semantic.
          if (declared.insert(source).second)
            declarations << "layout(location = " << location << ") in vec4 " << source << ";\n";
        }
      } else if (v.semantic == "VPOS" || v.semantic == "POSITION") {
        // gl_FragCoord is moved back by half a pixel.
        source = "vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)";
      } else if (v.semantic == "VFACE") {
        source = "vec4(gl_FrontFacing ? 1.0 : -1.0)";
      } else {
        // Varyings are declared as vec4 named fw_v_ plus the key, and their keys are recorded in
        // result.varyings in the order they are declared.
        source = "fw_v_" + key;
        if (declared.insert(source).second) {
          declarations << "in vec4 " << source << ";\n";
          result.varyings.push_back(key);
        }
      }
      // For example, an input float2 at TEXCOORD0 in a pixel shader gives `fw_in_0 =
      // vec2(fw_v_TEXCOORD0.xy);`.
      prologue << "    " << Ref(v) << " = " << v.type << "(" << source << Swizzle(v.components)
               << ");\n";
    }
    for (const InterfaceVariable& v : outputs) {
      std::string key = v.semantic + std::to_string(v.semanticIndex);
      if (vertex) {
        if (v.semantic == "POSITION") {
          epilogue << "    gl_Position = " << PadToVec4(Ref(v), v.components) << ";\n";
        } else if (v.semantic == "PSIZE") {
          // In pixels of the 640 x 480 screen, fw_posfixup.w pixels each.
          epilogue << "    gl_PointSize = float(" << Ref(v) << Swizzle(v.components == 1 ? 0 : 1)
                   << ") * " << kPositionFixup << ".w;\n";
          // This records for the caller that the program writes the point size.
          result.writesPointSize = true;
        } else {
          std::string target = "fw_v_" + key;
          if (declared.insert(target).second) {
            declarations << "out vec4 " << target << ";\n";
            result.varyings.push_back(key);
          }
          std::string value = PadToVec4(Ref(v), v.components);
          // Colour outputs of 1.x and 2.x vertex programs are saturated, as their registers are.
          if (v.semantic == "COLOR" && profileMajor < 3) value = "clamp(" + value + ", 0.0, 1.0)";
          epilogue << "    " << target << " = " << value << ";\n";
        }
      } else if (v.semantic == "COLOR" && v.semanticIndex == 0) {
        if (declared.insert(kColorOutput).second)
          declarations << "layout(location = 0) out vec4 " << kColorOutput << ";\n";
        epilogue << "    " << kColorOutput << " = " << PadToVec4(Ref(v), v.components) << ";\n";
      } else if (v.semantic == "DEPTH") {
        // Depth takes the scalar or the first component of a vector.
        epilogue << "    gl_FragDepth = float(" << Ref(v) << Swizzle(v.components == 1 ? 0 : 1)
                 << ");\n";
      }
      // Further pixel outputs (COLOR1..3) have no render target here and are dropped.
    }
    if (vertex) {
      declarations << "uniform vec4 " << kPositionFixup << ";\n";
      // The device renders with clip-space y negated (top row first, top-left fill rule)
      // and pixel centres moved by fw_posfixup.
      epilogue << "    gl_Position.y = -gl_Position.y;\n"
               << "    gl_Position.xy += fw_posfixup.xy * gl_Position.w;\n";
    }

    // The last `}` in the text is taken as the end of main.
    size_t mainAt = glsl.rfind("void main()");
    size_t open = mainAt == std::string::npos ? mainAt : glsl.find('{', mainAt);
    size_t close = glsl.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) {
      result.error = "internal: no main function in the translated program";
      return result;
    }
    // Inserting the epilogue, then the prologue, then the declarations works at ever earlier
    // offsets, so each position computed above stays valid.
    glsl.insert(close, epilogue.str());
    glsl.insert(open + 1, "\n" + prologue.str());
    glsl.insert(mainAt, declarations.str() + "\n");
    result.glsl = glsl;
    result.ok = true;
    // This time covers SPIRV-Cross and all the interface rewriting.
    result.spirvToGlslSeconds = secondsSince(crossStarted);
  } catch (const std::exception& e) {
    // Any exception from SPIRV-Cross becomes the error, with ok left false.
    result.error = std::string("translation to GLSL failed: ") + e.what();
  }
  return result;
}

}  // namespace gfx::hlsl
