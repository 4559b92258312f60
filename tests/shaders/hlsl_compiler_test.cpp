/*
 * Tests the HLSL effect pipeline from source text to GLSL: the preprocessor (includes, macros,
 * conditions and mapping output lines back to sources), the parser for globals, annotations,
 * techniques and constant expressions, the lowering step that assigns constant registers and
 * sampler stages, and the back end with its compile caches. TempDir holds the fixture files a test
 * writes and removes them afterwards, and Parse runs PreprocessText and then ParseSource, as most
 * parser tests need. The back-end tests share compile-cache state reached through free functions.
 * So each test that counts compiles with CompileCount first sets the disk-cache directory itself,
 * and the disk-cache test resets it when done.
 */
#include "gfx/hlsl/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "gfx/hlsl/preprocessor.h"
#include "gfx/hlsl/source_model.h"

namespace gfx::hlsl {
namespace {

// A scratch directory made unique within the process by the pid and a counter, and deleted
// recursively, with its contents, when the object is destroyed.
class TempDir {
 public:
  TempDir() {
    // The counter is static, so two TempDirs alive at once in one test, as in
    // DiskCacheServesALaterStart, still get different paths.
    path_ = std::filesystem::temp_directory_path() /
            ("fw_hlsl_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Writes text to a file under the directory and returns the full path that the compile functions
  // take.
  std::string Write(const std::string& name, const std::string& text) const {
    std::filesystem::path file = path_ / name;
    // Creates intermediate directories, so names such as "inc/common.fxh" work without a separate
    // mkdir.
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is returned and read.
    std::ofstream(file) << text;
    return file.string();
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Preprocesses under the name "test.fx" with no include directory and no defines, then parses.
// Syntax-error tests look for "test.fx(N)" in the message. The error text comes from whichever
// stage failed, and it is optional.
bool Parse(const std::string& text, ParsedSource* out, std::string* error = nullptr) {
  PreprocessedSource source;
  PreprocessError preprocessError;
  if (!PreprocessText(text, "test.fx", "", {}, &source, &preprocessError)) {
    if (error) *error = preprocessError.message;
    return false;
  }
  ParseError parseError;
  bool ok = ParseSource(source, out, &parseError);
  if (!ok && error) *error = parseError.message;
  return ok;
}

// A header included from main.fx defines SCALE and itself includes more.fxh, so this test covers
// both nested includes and macros defined in included files.
TEST(Preprocessor, IncludesDefinesAndConditionals) {
  TempDir dir;
  dir.Write("inc/common.fxh", "#define SCALE 2\n#include \"more.fxh\"\n");
  dir.Write("inc/more.fxh", "float fromMore;\n");
  std::string main = dir.Write("main.fx",
                               "#include \"inc/common.fxh\"\n"
                               "#define MUL(a, b) ((a) * (b))\n"
                               "#if SCALE > 1 && defined(SCALE)\n"
                               "float x = MUL(SCALE, 3);\n"
                               "#elif 1\n"
                               "float wrong;\n"
                               "#else\n"
                               "float wrong2;\n"
                               "#endif\n"
                               "#ifndef NOT_DEFINED\n"
                               "float y; /* a\n comment */ float z;\n"
                               "#endif\n");
  PreprocessedSource out;
  PreprocessError error;
  ASSERT_TRUE(PreprocessFile(main, {}, &out, &error)) << error.message;
  EXPECT_NE(out.text.find("float fromMore;"), std::string::npos);
  // MUL(SCALE, 3) expands its arguments after SCALE has become 2, giving "((2) * (3))". The #elif
  // and #else branches are dropped, so no "wrong" text survives.
  EXPECT_NE(out.text.find("float x = ((2) * (3));"), std::string::npos);
  EXPECT_EQ(out.text.find("wrong"), std::string::npos);
  EXPECT_NE(out.text.find("float z;"), std::string::npos);
  // Every output line maps back to its file and line.
  int zLine = 1 + static_cast<int>(std::count(out.text.begin(),
                                              out.text.begin() + out.text.find("float z;"), '\n'));
  EXPECT_EQ(out.Locate(zLine).line, 12);
  int moreLine = 1 + static_cast<int>(std::count(
                         out.text.begin(), out.text.begin() + out.text.find("fromMore"), '\n'));
  // fromMore comes in two include levels deep, and Locate must name that innermost file.
  EXPECT_NE(out.Locate(moreLine).file.find("more.fxh"), std::string::npos);
}

TEST(Preprocessor, ReportsMissingIncludeAndUnbalancedConditionals) {
  PreprocessedSource out;
  PreprocessError error;
  // The include search starts at a directory that does not exist, so the include fails, and the
  // message carries the including file and line as "a.fx(1)".
  EXPECT_FALSE(PreprocessText("#include \"nope.fxh\"\n", "a.fx", "/nonexistent", {}, &out, &error));
  EXPECT_NE(error.message.find("a.fx(1)"), std::string::npos);
  // An #if with no closing #endif fails at end of input. #error fails with its own text in the
  // message.
  EXPECT_FALSE(PreprocessText("#if 1\nfloat a;\n", "b.fx", "", {}, &out, &error));
  EXPECT_FALSE(PreprocessText("#error stop here\n", "c.fx", "", {}, &out, &error));
  EXPECT_NE(error.message.find("stop here"), std::string::npos);
}

// #if arithmetic that overflows 64 bits wraps around (in damaged files it once was undefined
// behaviour), and nesting deep enough to exhaust the stack is refused with the line's error.
TEST(Preprocessor, ConditionsWrapAroundAndBoundTheirNesting) {
  // kept says whether the "float kept;" line guarded by the condition survives preprocessing.
  struct Case {
    std::string condition;
    bool kept;
  };
  // The 64-bit minimum is written as an expression because 9223372036854775808 does not fit a
  // signed 64-bit literal.
  const std::string min = "(-9223372036854775807 - 1)";
  // Wrap-around traces: max + 1 becomes min, which is below 0. min - 1 becomes max. -min and min /
  // -1 stay min. 2^62 * 4 = 2^64 wraps to 0. min % -1 is 0. A hundred minus signs negate 1 an even
  // number of times, giving 1. "1 ? 0 : 1" picks 0, so the line is dropped.
  const Case cases[] = {
      {"9223372036854775807 + 1 < 0", true},
      {min + " - 1 > 0", true},
      {"-" + min + " < 0", true},
      {"4611686018427387904 * 4 == 0", true},
      {min + " / -1 < 0", true},
      {min + " % -1 == 0", true},
      {std::string(100, '(') + "1" + std::string(100, ')'), true},
      {std::string(100, '-') + "1 == 1", true},
      {"1 ? 0 : 1", false},
  };
  for (const Case& c : cases) {
    PreprocessedSource out;
    PreprocessError error;
    ASSERT_TRUE(PreprocessText("#if " + c.condition + "\nfloat kept;\n#endif\n", "w.fx", "", {},
                               &out, &error))
        << c.condition << ": " << error.message;
    EXPECT_EQ(out.text.find("kept") != std::string::npos, c.kept) << c.condition;
  }
  // Three expressions 5000 levels deep: parentheses, unary minus, and a right-nested ternary chain
  // "1 ? 1 ? … : 0 : 0". Each must be refused with an error instead of running out of stack.
  const std::string deep[] = {std::string(5000, '(') + "1" + std::string(5000, ')'),
                              std::string(5000, '-') + "1", "1" + [] {
                                std::string chain;
                                for (int i = 0; i < 5000; ++i) chain += " ? 1";
                                for (int i = 0; i < 5000; ++i) chain += " : 0";
                                return chain;
                              }()};
  for (const std::string& condition : deep) {
    PreprocessedSource out;
    PreprocessError error;
    EXPECT_FALSE(PreprocessText("#if " + condition + "\n#endif\n", "d.fx", "", {}, &out, &error));
    EXPECT_NE(error.message.find("d.fx(1): bad #if expression"), std::string::npos);
  }
  // The damaged file the fuzzer found: its second #if subtracts a number of 80 digits.
  std::ifstream found(std::string(FERROWANE_TEST_DATA) + "/fuzz/effect/if-overflow.fx",
                      std::ios::binary);
  ASSERT_TRUE(found);
  const std::string text((std::istreambuf_iterator<char>(found)), std::istreambuf_iterator<char>());
  PreprocessedSource out;
  PreprocessError error;
  EXPECT_FALSE(PreprocessText(text, "found.fx", "", {}, &out, &error));
  // rfind with position 0 matches only at the start, so the message must begin with this
  // file-and-line prefix.
  EXPECT_EQ(error.message.rfind("found.fx(2): bad #if expression", 0), 0u) << error.message;
}

// Array sizes are bounded: a size beyond an int (once undefined behaviour) or dimensions whose
// product no shader could hold fail with the line's error.
TEST(SourceParser, ArraySizesAreBounded) {
  struct Case {
    std::string declaration;
    int elements;  // 0: refused
  };
  // Traces: 4 × 3 = 12 elements. 65536 elements are accepted and 65537 are refused. 256 × 256 × 2
  // = 131072 is refused, although each dimension alone is small. Sizes given as floating-point
  // expressions are refused when too large for an int.
  const Case cases[] = {
      {"float4 a[4][3];", 12},
      {"float a[65536];", 65536},
      {"float a[65537];", 0},
      {"float a[1e10];", 0},
      {"float a[3e38 * 10];", 0},
      {"float a[256][256][2];", 0},
  };
  for (const Case& c : cases) {
    ParsedSource parsed;
    std::string error;
    // A newline is appended so the declaration ends as a line would in a file.
    const bool ok = Parse(c.declaration + "\n", &parsed, &error);
    if (c.elements == 0) {
      EXPECT_FALSE(ok) << c.declaration;
      EXPECT_NE(error.find("array"), std::string::npos) << c.declaration << ": " << error;
    } else {
      ASSERT_TRUE(ok) << c.declaration << ": " << error;
      ASSERT_EQ(parsed.globals.size(), 1u);
      // ArrayElements is the product of all dimensions, hence 12 for [4][3].
      EXPECT_EQ(parsed.globals[0].ArrayElements(), c.elements) << c.declaration;
    }
  }
  // The damaged file the fuzzer found.
  std::ifstream found(std::string(FERROWANE_TEST_DATA) + "/fuzz/effect/huge-array.fx",
                      std::ios::binary);
  ASSERT_TRUE(found);
  const std::string text((std::istreambuf_iterator<char>(found)), std::istreambuf_iterator<char>());
  ParsedSource parsed;
  std::string error;
  EXPECT_FALSE(Parse(text, &parsed, &error));
  EXPECT_NE(error.find("array"), std::string::npos) << error;
}

// Integer constants divide as HLSL's ints do; a remainder of operands no int can hold (a
// literal of twenty digits, once undefined behaviour) or by zero is refused.
TEST(SourceParser, IntegerRemaindersStayWithinAnInt) {
  // When evaluates is false, EvaluateTypedConstant must return false, and value is not checked.
  struct Case {
    const char* expression;
    bool evaluates;
    float value;
  };
  // Integer operands follow C rules: -7 % 3 truncates toward zero to -1, and 5 / 2 gives 2. A
  // float operand gives a float remainder, so 7.5 % 2 is 1.5. Literals of twenty digits do not fit
  // an int and are refused on either side.
  const Case cases[] = {
      {"7 % 3", true, 1.0f},          {"-7 % 3", true, -1.0f},
      {"5 / 2", true, 2.0f},          {"7.5 % 2", true, 1.5f},
      {"7 % 0", false, 0.0f},         {"88888888888888888888 % 3", false, 0.0f},
      {"3 % 88888888888888888888", false, 0.0f},
  };
  for (const Case& c : cases) {
    std::vector<Token> tokens = Tokenize(c.expression);
    while (!tokens.empty() && tokens.back().kind == TokenKind::End) tokens.pop_back();
    std::vector<float> values;
    EXPECT_EQ(EvaluateTypedConstant(tokens, nullptr, &values, nullptr), c.evaluates)
        << c.expression;
    if (c.evaluates) {
      EXPECT_EQ(values, std::vector<float>{c.value}) << c.expression;
    }
  }
}

// Eleven declaration lines give twelve globals, because "float a, b = 2;" declares two variables
// that are listed in order.
TEST(SourceParser, ParametersSemanticsAnnotationsAndInitialisers) {
  ParsedSource parsed;
  std::string error;
  ASSERT_TRUE(
      Parse("float4x4 WVP : WorldViewProjection;\n"
            "float Time : TIME < string UIName = \"Time\"; float UIMin = 0; > = 1.5;\n"
            "float4 Tint = {1, 0.5, 0.25, 1};\n"
            "static const float3 Weights[2] = { float3(1, 2, 3), {4, 5, 6} };\n"
            "row_major float3x4 Bones[2] : register(c10);\n"
            "bool Enabled = true;\n"
            "string Description = \"blur\";\n"
            "DWORD Flags = 0x10;\n"
            "texture Tex < string ResourceName = \"a.bmp\"; >;\n"
            "sampler2D Samp : register(s3) = sampler_state { Texture = <Tex>; "
            "MinFilter = Linear; AddressU = CLAMP; BorderColor = 0xff00ff00; };\n"
            "float a, b = 2;\n",
            &parsed, &error))
      << error;
  ASSERT_EQ(parsed.globals.size(), 12u);
  const GlobalVariable& wvp = parsed.globals[0];
  EXPECT_EQ(wvp.semantic, "WorldViewProjection");
  EXPECT_TRUE(wvp.type.isMatrix);
  EXPECT_EQ(wvp.type.rows * wvp.type.cols, 16);

  const GlobalVariable& time = parsed.globals[1];
  EXPECT_EQ(time.semantic, "TIME");
  ASSERT_EQ(time.annotations.size(), 2u);
  EXPECT_EQ(time.annotations[0].name, "UIName");
  EXPECT_EQ(time.annotations[0].value[0].text, "Time");
  std::vector<float> values;
  // values is reused across the checks below, and each compares the whole vector, so every
  // successful EvaluateConstant call must replace its contents rather than append.
  ASSERT_TRUE(EvaluateConstant(time.initTokens, nullptr, &values));
  EXPECT_EQ(values, std::vector<float>{1.5f});

  ASSERT_TRUE(EvaluateConstant(parsed.globals[2].initTokens, nullptr, &values));
  EXPECT_EQ(values, (std::vector<float>{1, 0.5f, 0.25f, 1}));
  ASSERT_TRUE(EvaluateConstant(parsed.globals[3].initTokens, nullptr, &values));
  // The nested float3 constructor and the inner brace list are flattened into one list of six
  // floats.
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(parsed.globals[3].isStatic);
  EXPECT_EQ(parsed.globals[3].arrayDims, std::vector<int>{2});

  const GlobalVariable& bones = parsed.globals[4];
  EXPECT_TRUE(bones.type.rowMajor);
  EXPECT_EQ(bones.registerName, "c10");
  EXPECT_EQ(parsed.globals[5].type.base, BaseType::Bool);
  EXPECT_EQ(parsed.globals[6].type.base, BaseType::String);
  EXPECT_EQ(parsed.globals[7].type.base, BaseType::Dword);
  ASSERT_TRUE(EvaluateConstant(parsed.globals[7].initTokens, nullptr, &values));
  // The hexadecimal literal 0x10 evaluates to 16.
  EXPECT_EQ(values, std::vector<float>{16});
  EXPECT_EQ(parsed.globals[8].type.base, BaseType::Texture);

  const GlobalVariable& samp = parsed.globals[9];
  EXPECT_EQ(samp.registerName, "s3");
  EXPECT_EQ(samp.init, GlobalVariable::Init::SamplerState);
  // The four sampler states are Texture, MinFilter, AddressU and BorderColor, in source order.
  // Index 2 is AddressU, whose value stays as the text "CLAMP".
  ASSERT_EQ(samp.samplerStates.size(), 4u);
  EXPECT_EQ(samp.samplerStates[0].name, "Texture");
  // "Texture = <Tex>" is kept as a reference to the global Tex, not as a value.
  EXPECT_EQ(samp.samplerStates[0].kind, StateAssignment::Kind::Reference);
  EXPECT_EQ(samp.samplerStates[0].value[0].text, "Tex");
  EXPECT_EQ(samp.samplerStates[2].value[0].text, "CLAMP");
  EXPECT_EQ(parsed.globals[10].name, "a");
  EXPECT_EQ(parsed.globals[11].name, "b");
}

TEST(SourceParser, TechniquesPassesAndStates) {
  ParsedSource parsed;
  std::string error;
  ASSERT_TRUE(
      Parse("float4 PS(float2 uv : TEXCOORD0, uniform float k) : COLOR { return k; }\n"
            "PixelShader Shared = compile ps_2_0 PS(2);\n"
            "technique First < string Name = \"x\"; > {\n"
            "  pass P0 { ZEnable = false; SrcBlend = SrcAlpha; ColorOp[1] = Modulate;\n"
            "            Sampler[0] = (Samp); VertexShader = NULL;\n"
            "            PixelShader = compile ps_2_0 PS(0.5 * 2); }\n"
            "  pass { PixelShader = asm { ps_1_1 mov r0, v0 }; Lighting = TRUE; }\n"
            "}\n"
            "technique Second { pass { PixelShader = (Shared); } }\n",
            &parsed, &error))
      << error;
  ASSERT_EQ(parsed.techniques.size(), 2u);
  const Technique& first = parsed.techniques[0];
  EXPECT_EQ(first.name, "First");
  ASSERT_EQ(first.passes.size(), 2u);
  const Pass& p0 = first.passes[0];
  EXPECT_EQ(p0.name, "P0");
  // P0 has six states: ZEnable, SrcBlend, ColorOp[1], Sampler[0], VertexShader and PixelShader.
  // The bracketed index is held apart from the name.
  ASSERT_EQ(p0.states.size(), 6u);
  EXPECT_EQ(p0.states[2].name, "ColorOp");
  EXPECT_EQ(p0.states[2].index, 1);
  EXPECT_EQ(p0.states[3].value.size(), 1u);  // parentheses stripped
  EXPECT_EQ(p0.states[4].kind, StateAssignment::Kind::Null);
  const StateAssignment& compile = p0.states[5];
  EXPECT_EQ(compile.kind, StateAssignment::Kind::Compile);
  EXPECT_EQ(compile.profile, "ps_2_0");
  EXPECT_EQ(compile.entry, "PS");
  ASSERT_EQ(compile.arguments.size(), 1u);
  std::vector<float> value;
  // The compile argument "0.5 * 2" is kept as tokens and folds to 1 when evaluated.
  ASSERT_TRUE(EvaluateConstant(compile.arguments[0], nullptr, &value));
  EXPECT_EQ(value, std::vector<float>{1.0f});
  EXPECT_EQ(first.passes[1].states[0].kind, StateAssignment::Kind::Asm);
  // The function PS does not appear among the globals, so globals[0] is the PixelShader variable
  // Shared, initialised by a compile expression.
  EXPECT_EQ(parsed.globals[0].init, GlobalVariable::Init::Compile);
  EXPECT_EQ(parsed.globals[0].compile.entry, "PS");
}

TEST(SourceParser, ReportsTheLineOfASyntaxError) {
  ParsedSource parsed;
  std::string error;
  EXPECT_FALSE(Parse("float a;\ntechnique T {\n  pass { ZEnable false; }\n}\n", &parsed, &error));
  EXPECT_NE(error.find("test.fx(3)"), std::string::npos) << error;
  EXPECT_FALSE(Parse("float a;\nunknowntype b;\n", &parsed, &error));
  EXPECT_NE(error.find("test.fx(2)"), std::string::npos) << error;
}

// Register allocation as the Direct3D 9 compiler does it: explicit registers first, then the
// lowest free ones in declaration order, only for globals the entry reaches.
TEST(HlslLowering, AllocatesRegistersAndSamplerStages) {
  ParsedSource parsed;
  ASSERT_TRUE(
      Parse("float4 Unused;\n"
            "float4 Fixed : register(c2);\n"
            "float4x4 M;\n"
            "row_major float2x4 R;\n"
            "float3 Arr[3];\n"
            "sampler2D Explicit : register(s2);\n"
            "sampler A;\n"
            "sampler B;\n"
            "float4 helper(float2 uv) { return tex2D(B, uv) + Arr[1].xyzz; }\n"
            "float4 main(float2 uv : TEXCOORD0) : COLOR {\n"
            "  return mul(float4(uv, 0, 1), M) + Fixed + R[0] + helper(uv) + "
            "tex2D(Explicit, uv) + texCUBE(A, uv.xyy);\n"
            "}\n",
            &parsed));
  CompileOptions options;
  options.entry = "main";
  options.profile = "ps_2_0";
  std::string hlsl;
  CompiledProgram layout;
  CompileError error;
  // Lowering fills layout with each constant's register range and each sampler's stage and
  // dimension, as checked below.
  ASSERT_TRUE(LowerToPlainHlsl(parsed, options, &hlsl, &layout, &error)) << error.message;
  auto registerOf = [&](const std::string& name) {
    for (const ConstantBinding& c : layout.constants) {
      if (c.name == name) return std::make_pair(c.firstRegister, c.registerCount);
    }
    return std::make_pair(-1, -1);
  };
  // Trace: Unused is never reached, so it has no range. Fixed holds c2. M, declared first, takes
  // the lowest four free registers in a row, c3–c6. R then fits into c0–c1. Arr takes c7–c9, so
  // the count is one past c9, ten. B and Arr are used only inside helper, so reachability follows
  // calls.
  EXPECT_EQ(registerOf("Unused").first, -1);
  EXPECT_EQ(registerOf("Fixed"), std::make_pair(2, 1));
  EXPECT_EQ(registerOf("M"), std::make_pair(3, 4));  // c0, c1 are too small for four registers
  EXPECT_EQ(registerOf("R"), std::make_pair(0, 2));  // row_major 2x4: two registers
  EXPECT_EQ(registerOf("Arr"), std::make_pair(7, 3));
  EXPECT_EQ(layout.constantRegisterCount, 10);
  // Explicit keeps its s2. A and B take the free stages 0 and 1. The dimension comes from the
  // lookup used: texCUBE gives Cube and tex2D gives 2D.
  ASSERT_EQ(layout.samplers.size(), 3u);
  EXPECT_EQ(layout.samplers[0].name, "Explicit");
  EXPECT_EQ(layout.samplers[0].stage, 2);
  EXPECT_EQ(layout.samplers[1].name, "A");
  EXPECT_EQ(layout.samplers[1].stage, 0);
  EXPECT_EQ(layout.samplers[1].dim, SamplerDim::Cube);
  EXPECT_EQ(layout.samplers[2].stage, 1);
  EXPECT_EQ(layout.samplers[2].dim, SamplerDim::Dim2D);

  // A caller's stage assignment wins over register(sN).
  options.samplerStages = {{"Explicit", 5}};
  // The same parsed source is lowered again, and layout is overwritten with the new result.
  ASSERT_TRUE(LowerToPlainHlsl(parsed, options, &hlsl, &layout, &error));
  EXPECT_EQ(layout.samplers[0].stage, 5);
}

// Each test gets a fresh TempDir for its source files, removed when the test ends.
class HlslBackEnd : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(HlslBackEnd, VertexProgramFollowsTheInterface) {
  std::string file = dir.Write("v.hlsl",
                               "float4x4 WVP;\n"
                               "struct VS_OUT { float4 Pos : POSITION; float2 UV : TEXCOORD1;"
                               " float4 Col : COLOR0; float Size : PSIZE; };\n"
                               "VS_OUT main(float4 p : POSITION, float3 n : NORMAL,"
                               " float2 uv : TEXCOORD0) {\n"
                               "  VS_OUT o; o.Pos = mul(p, WVP); o.UV = uv; o.Col = n.xyzz;"
                               " o.Size = 3; return o;\n}\n");
  CompiledProgram program;
  CompileError error;
  // CompileFile takes a path, entry name and profile, and gives GLSL text plus the program's
  // constant, sampler and varying layout.
  ASSERT_TRUE(CompileFile(file, "main", "vs_2_0", &program, &error)) << error.message;
  const std::string& glsl = program.glsl;
  EXPECT_EQ(glsl.rfind("#version 330", 0), 0u);
  // Attribute locations follow the input's semantic: POSITION at 0, NORMAL at 2 and TEXCOORD0 at
  // 8. Every input is declared vec4, whatever its HLSL type.
  EXPECT_NE(glsl.find("layout(location = 0) in vec4 fw_a_POSITION0;"), std::string::npos);
  EXPECT_NE(glsl.find("layout(location = 2) in vec4 fw_a_NORMAL0;"), std::string::npos);
  EXPECT_NE(glsl.find("layout(location = 8) in vec4 fw_a_TEXCOORD0;"), std::string::npos);
  EXPECT_NE(glsl.find("\nout vec4 fw_v_TEXCOORD1;"), std::string::npos);
  EXPECT_NE(glsl.find("\nout vec4 fw_v_COLOR0;"), std::string::npos);
  EXPECT_NE(glsl.find("uniform vec4 fw_vc[256];"), std::string::npos);
  EXPECT_NE(glsl.find("gl_PointSize"), std::string::npos);
  // PSIZE becomes gl_PointSize and POSITION becomes gl_Position, so neither appears in varyings
  // below. Only TEXCOORD1 and COLOR0 do, in declaration order.
  EXPECT_TRUE(program.writesPointSize);
  // The fix-up is the last statement of main.
  size_t fixup = glsl.find("gl_Position.xy += fw_posfixup.xy * gl_Position.w;");
  ASSERT_NE(fixup, std::string::npos);
  // The fix-up statement is 49 characters long. From 50 past its start, only spaces and newlines
  // may come before the text's last '}', so nothing in main runs after it.
  EXPECT_EQ(glsl.find_first_not_of(" \n", fixup + 50), glsl.rfind('}'));
  // WVP is a float4x4 and takes four registers.
  EXPECT_EQ(program.constantRegisterCount, 4);
  EXPECT_EQ(program.varyings, (std::vector<std::string>{"TEXCOORD1", "COLOR0"}));
}

TEST_F(HlslBackEnd, PixelProgramSamplersRegistersAndVpos) {
  std::string file = dir.Write("p.hlsl",
                               "float4 Color : register(c8);\n"
                               "sampler2D Img : register(s1);\n"
                               "half4 main(float2 uv : TEXCOORD0, float2 pos : VPOS) : COLOR {\n"
                               "  return tex2D(Img, uv) * Color + pos.x;\n}\n");
  CompiledProgram program;
  CompileError error;
  ASSERT_TRUE(CompileFile(file, "main", "ps_3_0", &program, &error)) << error.message;
  EXPECT_NE(program.glsl.find("uniform sampler2D fw_s1;"), std::string::npos);
  EXPECT_NE(program.glsl.find("fw_pc[8]"), std::string::npos);
  // VPOS becomes gl_FragCoord.xy minus half a pixel, because GL gives fragment centres at
  // half-integer coordinates while Direct3D 9 gives pixel positions at whole ones.
  EXPECT_NE(program.glsl.find("gl_FragCoord.xy - 0.5"), std::string::npos);
  EXPECT_NE(program.glsl.find("layout(location = 0) out vec4 fw_o_COLOR0;"), std::string::npos);
  // Color sits at register 8, so the count is 9 although no other register is used. VPOS is not a
  // varying, which leaves only TEXCOORD0.
  EXPECT_EQ(program.constantRegisterCount, 9);
  EXPECT_EQ(program.varyings, std::vector<std::string>{"TEXCOORD0"});
}

TEST_F(HlslBackEnd, ErrorsCarryFileAndLine) {
  std::string file = dir.Write("bad.hlsl",
                               "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n"
                               "  float4 x = 1;\n  return x + undefinedThing;\n}\n");
  CompiledProgram program;
  CompileError error;
  ASSERT_FALSE(CompileFile(file, "main", "ps_2_0", &program, &error));
  // The error line is the line that uses the undefined name, not the start of the function.
  EXPECT_EQ(error.line, 4);
  EXPECT_NE(error.message.find("undefinedThing"), std::string::npos) << error.message;
  // An entry name not in the file and a profile not known to the compiler must each fail.
  EXPECT_FALSE(CompileFile(file, "missing", "ps_2_0", &program, &error));
  EXPECT_NE(error.message.find("missing"), std::string::npos);
  EXPECT_FALSE(CompileFile(file, "main", "ps_9_9", &program, &error));
}

// A crash of glslang becomes an error for the shader at hand only.
TEST_F(HlslBackEnd, CompilerCrashFailsOnlyThatShader) {
  // glslang 12 crashes on msad4 (a Direct3D 10 intrinsic that some shader files still use).
  std::string crash = dir.Write("msad.hlsl",
                                "float4 main(float2 uv : TEXCOORD0) : COLOR"
                                " { return msad4(1u, uint2(1u, 2u), uint4(1u, 1u, 1u, 1u)).xxxx; }\n");
  std::string fine = dir.Write("fine.hlsl",
                               "float4 main(float2 uv : TEXCOORD0) : COLOR"
                               " { return uv.xyxy; }\n");
  CompiledProgram program;
  CompileError error;
  EXPECT_FALSE(CompileFile(crash, "main", "ps_2_0", &program, &error));
  EXPECT_NE(error.message.find("crashed"), std::string::npos) << error.message;
  // The compile after the crash still succeeds in the same test process, so the crash did not end
  // that process.
  EXPECT_TRUE(CompileFile(fine, "main", "ps_2_0", &program, &error)) << error.message;
}

// The pool of compiler processes: every request translated once, a crash among them failing
// that shader only, and the later compiles answered from the cache.
TEST_F(HlslBackEnd, PrecompiledInParallelWithCrashIsolation) {
  // The disk-cache setting is reset so the count below reflects only this test's compiles.
  SetShaderDiskCache("");
  std::string source = dir.Write(
      "pool.fx",
      "float4 k;\n"
      "float4 A() : COLOR { return k * 0.5; }\n"
      "float4 B(uniform float s) : COLOR { return k * s; }\n"
      "float4 Crash() : COLOR { return msad4(1u, uint2(1u, 2u), uint4(1u, 1u, 1u, 1u)).xxxx; }\n"
      "float4 V(float4 p : POSITION) : POSITION { return p * k; }\n");
  ParsedSource parsed;
  ParseError parseError;
  ASSERT_TRUE(ParseFile(source, &parsed, &parseError)) << parseError.message;
  std::vector<CompileRequest> requests;
  auto request = [&](const char* entry, const char* profile, std::vector<std::string> args) {
    CompileRequest r;
    // Each request points at parsed, which must outlive PrecompileParsed and the CompileParsed
    // calls below.
    r.source = &parsed;
    r.options.entry = entry;
    r.options.profile = profile;
    r.options.entryArguments = std::move(args);
    requests.push_back(r);
  };
  request("A", "ps_2_0", {});
  request("B", "ps_2_0", {"0.25"});
  request("B", "ps_2_0", {"0.75"});
  request("Crash", "ps_2_0", {});
  request("V", "vs_2_0", {});
  request("A", "ps_2_0", {});  // the same as the first: translated once
  const int before = CompileCount();
  PrecompileParsed(requests, 2);
  // Six requests hold five distinct compiles. The two B requests differ in their arguments and
  // count apart, and the second A is a duplicate. The crashing compile counts too.
  EXPECT_EQ(CompileCount(), before + 5);
  for (size_t i = 0; i < requests.size(); ++i) {
    CompiledProgram program;
    CompileError error;
    const bool crash = requests[i].options.entry == "Crash";
    EXPECT_EQ(CompileParsed(parsed, requests[i].options, &program, &error), !crash)
        << error.message;
    if (crash) EXPECT_NE(error.message.find("crashed"), std::string::npos) << error.message;
    else EXPECT_NE(program.glsl.find("void main()"), std::string::npos);
  }
  // The count is still unchanged after all six compiles, the crashing one included, so its failure
  // was also answered from the cache.
  EXPECT_EQ(CompileCount(), before + 5);
}

TEST_F(HlslBackEnd, CacheCompilesTheSameSourceOnce) {
  SetShaderDiskCache("");
  std::string file = dir.Write("c.hlsl", "float4 k;\nfloat4 main() : COLOR { return k * 0.25; }\n");
  CompiledProgram first, second;
  CompileError error;
  ASSERT_TRUE(CompileFile(file, "main", "ps_2_0", &first, &error)) << error.message;
  int count = CompileCount();
  ASSERT_TRUE(CompileFile(file, "main", "ps_2_0", &second, &error));
  // An identical file, entry and profile is served from the cache. Changing only the profile to
  // ps_3_0 costs a new compile.
  EXPECT_EQ(CompileCount(), count);
  EXPECT_EQ(first.glsl, second.glsl);
  ASSERT_TRUE(CompileFile(file, "main", "ps_3_0", &second, &error));
  EXPECT_EQ(CompileCount(), count + 1);
}

TEST_F(HlslBackEnd, DiskCacheServesALaterStart) {
  TempDir cache;
  // A file is written only to get a path inside the cache TempDir, and its parent directory is
  // used as the disk cache.
  std::string cacheDirectory = cache.Write("marker", "");
  cacheDirectory = std::filesystem::path(cacheDirectory).parent_path().string();
  SetShaderDiskCache(cacheDirectory);
  std::string file = dir.Write("d.hlsl", "float4 k;\nfloat4 main() : COLOR { return k * 0.75; }\n");
  CompiledProgram first, second;
  CompileError error;
  ASSERT_TRUE(CompileFile(file, "main", "ps_2_0", &first, &error)) << error.message;
  int count = CompileCount();
  // The in-memory cache is cleared, so the second compile can avoid compiling only by reading the
  // disk cache.
  ClearCompileCache();  // as a new process would start
  ASSERT_TRUE(CompileFile(file, "main", "ps_2_0", &second, &error));
  EXPECT_EQ(CompileCount(), count);
  EXPECT_EQ(first.glsl, second.glsl);
  // The register count is restored from disk along with the GLSL: one register for float4 k.
  EXPECT_EQ(second.constantRegisterCount, 1);

  // A damaged entry is a miss: the program is compiled again.
  for (const auto& entry : std::filesystem::directory_iterator(cacheDirectory)) {
    // Every cached program file (".glslc") is overwritten with unreadable content.
    if (entry.path().extension() == ".glslc") std::ofstream(entry.path()) << "garbage";
  }
  ClearCompileCache();
  ASSERT_TRUE(CompileFile(file, "main", "ps_2_0", &second, &error));
  EXPECT_EQ(CompileCount(), count + 1);
  EXPECT_EQ(first.glsl, second.glsl);
  // The setting is reset before the cache directory is deleted at the end of the test, so later
  // compiles do not use a removed directory.
  SetShaderDiskCache("");
}

TEST_F(HlslBackEnd, EntryArgumentsBindUniformParameters) {
  ParsedSource parsed;
  ASSERT_TRUE(
      Parse("sampler S0; sampler S1;\n"
            "float4 PS(float2 uv : TEXCOORD0, uniform float k, uniform bool useSecond,"
            " uniform sampler s) : COLOR {\n"
            "  return useSecond ? tex2D(s, uv) * k : k;\n}\n",
            &parsed));
  CompileOptions options;
  options.entry = "PS";
  options.profile = "ps_2_0";
  // The arguments bind the uniform parameters in order: k gets "0.5 * 3", useSecond gets true, and
  // s gets the global sampler S1.
  options.entryArguments = {"0.5 * 3", "true", "S1"};
  CompiledProgram program;
  CompileError error;
  ASSERT_TRUE(CompileParsed(parsed, options, &program, &error)) << error.message;
  // Only S1 is reached through the bound parameter, so S0 has no binding. The value of k appears
  // in the GLSL folded to 1.5.
  ASSERT_EQ(program.samplers.size(), 1u);
  EXPECT_EQ(program.samplers[0].name, "S1");
  EXPECT_NE(program.glsl.find("1.5"), std::string::npos) << program.glsl;
}

}  // namespace
}  // namespace gfx::hlsl
