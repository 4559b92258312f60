#pragma once
// The parsed form of an HLSL or effect file: the top-level declarations that the effect runtime
// and the HLSL compiler need to see (types, globals with semantics, registers, annotations and
// initialisers, structs, functions, techniques and passes). Function bodies are not parsed;
// they are kept as spans of the preprocessed text and handed to the compiler unchanged.

#include <functional>
#include <string>
#include <vector>

#include "gfx/hlsl/preprocessor.h"

namespace gfx::hlsl {

enum class TokenKind { Identifier, Number, String, Punctuation, End };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;
  int line = 0;       // output line of the preprocessed text, 1-based
  size_t offset = 0;  // byte offset into the preprocessed text
};

enum class BaseType {
  Void,
  Bool,
  Int,
  UInt,
  Half,
  Float,
  Double,
  Dword,  // numeric
  String,
  Texture,
  Sampler,
  PixelShader,
  VertexShader,  // objects
  Struct
};

enum class SamplerDim { Generic, Dim1D, Dim2D, Dim3D, Cube };

struct TypeRef {
  BaseType base = BaseType::Float;
  int rows = 1;  // 1 for scalars and vectors
  int cols = 1;  // vector size, or matrix columns
  bool isMatrix = false;
  bool isVector = false;
  bool rowMajor = false;  // packing of a matrix in constant registers
  SamplerDim samplerDim = SamplerDim::Generic;
  std::string structName;
  std::string spelling;  // the type as written, e.g. "float4x4", "sampler2D", "MyStruct"

  bool IsNumeric() const { return base <= BaseType::Dword; }
  bool IsObject() const { return base >= BaseType::String && base <= BaseType::VertexShader; }
  int Components() const { return rows * cols; }
};

struct StructMember {
  TypeRef type;
  std::string name;
  std::string semantic;
  int arrayCount = 0;  // 0: not an array
};

// A numeric field of a struct, nested structs flattened: its path from the struct ("a",
// "inner.b"), its type and its array count.
struct StructField {
  std::string path;
  TypeRef type;
  int arrayCount = 0;
};

struct StructDef {
  std::string name;
  std::vector<StructMember> members;
  size_t textBegin = 0, textEnd = 0;  // "struct ... };" in the preprocessed text
};

struct Annotation {
  TypeRef type;
  std::string name;
  std::vector<Token> value;
};

// One assignment inside a pass or a sampler_state block: `Name[index] = value;`.
struct StateAssignment {
  enum class Kind { Expression, Reference, Compile, Null, Asm };
  std::string name;
  int index = -1;  // the [n] after the name, -1 when absent
  Kind kind = Kind::Expression;
  std::vector<Token> value;    // Expression: the tokens; Reference: the name inside < >
  std::string profile, entry;  // Compile
  std::vector<std::vector<Token>> arguments;  // Compile: the call's arguments
  // Asm: the preprocessed text between the braces, and the output line of its first line.
  std::string asmText;
  int asmLine = 0;
  int line = 0;
};

struct GlobalVariable {
  std::string name;
  TypeRef type;
  std::vector<int> arrayDims;
  std::string semantic;
  std::string registerName;  // "c8", "s0", lower-case; "" when not given
  bool isStatic = false, isConst = false, isShared = false, isUniform = false;
  std::vector<Annotation> annotations;
  enum class Init { None, Value, SamplerState, Compile };
  Init init = Init::None;
  std::vector<Token> initTokens;               // Value: the expression or brace list
  std::vector<StateAssignment> samplerStates;  // SamplerState
  StateAssignment compile;                     // Compile (shader variables)
  std::vector<StateAssignment> shaderArray;    // Compile: the elements of a shader array
  size_t textBegin = 0, textEnd = 0;           // the declaration including ';'
  int line = 0;

  int ArrayElements() const {
    int count = 1;
    for (int d : arrayDims) count *= d;
    return arrayDims.empty() ? 0 : count;
  }
};

struct FunctionParameter {
  std::string modifiers;  // "in", "out", "inout", "uniform", or ""
  TypeRef type;
  std::string name;
  std::string semantic;
  int arrayCount = 0;
  size_t textBegin = 0, textEnd = 0;  // the parameter's text, without the separating comma
};

struct Function {
  std::string name;
  TypeRef returnType;
  std::string semantic;
  std::vector<FunctionParameter> parameters;
  size_t textBegin = 0;  // start of the declaration (modifiers, return type)
  size_t bodyBegin = 0;  // the '{'
  size_t textEnd = 0;    // after the '}' (or the ';' of a prototype)
  bool hasBody = false;
  std::vector<std::string> identifiers;  // identifiers used in the body, sorted, unique
  int line = 0;
};

struct Pass {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<StateAssignment> states;
  int line = 0;
};

struct Technique {
  std::string name;
  std::vector<Annotation> annotations;
  std::vector<Pass> passes;
  int line = 0;
};

// Items in source order, for the compiler's rewrite of the file.
struct TopLevelItem {
  enum class Kind { Struct, Global, Function, Technique, Typedef };
  Kind kind;
  int index;  // into the matching vector; Typedef: into typedefSpans
};

struct ParsedSource {
  PreprocessedSource source;
  std::vector<StructDef> structs;
  std::vector<GlobalVariable> globals;
  std::vector<Function> functions;
  std::vector<Technique> techniques;
  std::vector<std::pair<size_t, size_t>> typedefSpans;
  std::vector<TopLevelItem> items;

  const StructDef* FindStruct(const std::string& name) const;
  // The numeric fields of struct `name` in declaration order, for struct parameters: the value
  // holds them one after the other, and in constant registers each field (each element of a
  // field array) starts a register of its own. False for an unknown struct or one with an
  // object member or an array of structs inside.
  bool StructFields(const std::string& name, std::vector<StructField>* fields) const;
  const GlobalVariable* FindGlobal(const std::string& name) const;  // exact case
  const Function* FindFunction(const std::string& name) const;      // the one with a body
  // The value of a global's initialiser (Init::Value), with names of other numeric globals
  // resolved to their own initial values. False when it is not constant.
  bool EvaluateInitializer(const GlobalVariable& global, std::vector<float>* values) const;
};

struct ParseError {
  std::string message;  // "file(line): what"
  std::string file;
  int line = 0;
};

// Parses preprocessed text. On failure, `error` names the file and line of the offending token.
bool ParseSource(PreprocessedSource source, ParsedSource* out, ParseError* error);
// Preprocesses and parses a file; a relative `path` is read from `baseDirectory` when one is
// given (messages name it as written).
bool ParseFile(const std::string& path, ParsedSource* out, ParseError* error,
               const std::string& baseDirectory = std::string());

// Splits text into tokens (no preprocessing). The last token has kind End.
std::vector<Token> Tokenize(const std::string& text);

// Evaluates a constant expression as a flat list of floats: numbers, true/false, brace lists,
// constructor calls like float4(...), unary + - !, binary + - * / % with scalar broadcast, and
// names resolved through `lookup` (which returns false for unknown names). Returns false when
// the expression is not constant.
using NameLookup = std::function<bool(const std::string& name, std::vector<float>* values)>;
bool EvaluateConstant(const std::vector<Token>& tokens, const NameLookup& lookup,
                      std::vector<float>* values);

// The same with integer arithmetic where HLSL has it: `integral` tells whether a name's value
// is of an integer type, and an integer division truncates (5 / 2 is 2). `integral` receives
// whether the result is an integer; it may be null.
using TypedNameLookup =
    std::function<bool(const std::string& name, std::vector<float>* values, bool* integral)>;
bool EvaluateTypedConstant(const std::vector<Token>& tokens, const TypedNameLookup& lookup,
                           std::vector<float>* values, bool* integral);

// Reads a type name (float4, half3x3, sampler2D, texture, string, ...). Struct names are
// resolved by the caller; returns false for a word that is no built-in type.
bool ParseBuiltinType(const std::string& word, TypeRef* type);

}  // namespace gfx::hlsl
