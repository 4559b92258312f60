/*
 * Turns preprocessed HLSL or effect text into the ParsedSource model. Tokenize splits the text
 * into tokens that carry their line and byte offset, and a recursive-descent Parser walks them
 * once, filling structs, globals, functions, techniques and typedef spans and recording each in
 * `items` in source order. Function bodies are only scanned for matching braces and the
 * identifiers they use. Constant expressions such as array sizes and initialisers go through
 * ConstantEvaluator, with LookupGlobalConstant resolving names to the values of numeric globals. A
 * type can only name a struct or typedef that appears earlier in the text, because the parser
 * looks it up in what it has already collected.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "common/compare.h"
#include "gfx/hlsl/hlsl_compiler.h"
#include "gfx/hlsl/source_model.h"

namespace gfx::hlsl {

namespace {

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Three-character operators are tried before the two-character ones so that `<<=` is not split
// into `<<` and `=`. Anything else becomes a one-character punctuation token, so `->` yields `-`
// and then `>`.
const char* const kThreeCharOps[] = {"<<=", ">>="};
const char* const kTwoCharOps[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=",
                                   "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "::"};

}  // namespace

// Scans once, left to right: newlines bump the line counter, other whitespace is skipped, and each
// token records the line and byte offset where it starts. The parser later cuts spans out of the
// same text with those offsets. No comment syntax is handled, and `/` is plain punctuation.
std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    // Newlines are handled before the general whitespace test so that each one counts a line.
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    Token token;
    token.line = line;
    token.offset = i;
    if (IsIdentStart(c)) {
      size_t start = i;
      while (i < n && IsIdentChar(text[i])) ++i;
      token.kind = TokenKind::Identifier;
      token.text = text.substr(start, i - start);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t start = i;
      // Hex `0x1F` takes hex digits. Otherwise digits and dots are taken together, so `1.2.3`
      // stays one token. An exponent is taken only when digits follow the `e`, with an optional
      // sign before them.
      if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
      } else {
        while (i < n && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '.')) ++i;
        // `2e5` and `1.0e-3` take their exponent. In `2ex` no digit follows, so the `e` is left
        // here and the suffix loop below swallows it, with the `x`, into the same token.
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
          size_t k = i + 1;
          if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
          if (k < n && std::isdigit(static_cast<unsigned char>(text[k]))) {
            i = k;
            while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
          }
        }
      }
      while (i < n && IsIdentChar(text[i])) ++i;  // suffixes f, h, u, l
      // Trailing identifier characters (f, h, u, l or anything else) stay in the number's text,
      // and Primary reads the suffix from the last character.
      token.kind = TokenKind::Number;
      token.text = text.substr(start, i - start);
    } else if (c == '"') {
      // The token text excludes the quotes. A backslash skips the next character, so `\"` does not
      // end the string. An unterminated string stops at the newline, which is left for the line
      // count.
      size_t start = ++i;
      while (i < n && text[i] != '"' && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
      token.kind = TokenKind::String;
      // std::min covers a backslash as the last character, which steps i past n.
      token.text = text.substr(start, std::min(i, n) - start);
      if (i < n && text[i] == '"') ++i;
    } else {
      token.kind = TokenKind::Punctuation;
      token.text = std::string(1, c);
      for (const char* op : kThreeCharOps) {
        if (text.compare(i, 3, op) == 0) token.text = op;
      }
      if (token.text.size() == 1) {
        for (const char* op : kTwoCharOps) {
          if (text.compare(i, 2, op) == 0) token.text = op;
        }
      }
      // Advances by the length of the operator matched, one to three characters.
      i += token.text.size();
    }
    tokens.push_back(token);
  }
  // The End token sits at the text's length with the final line count, so an error at the end of
  // input still has a location and the parser can always peek at it.
  Token end;
  end.kind = TokenKind::End;
  end.line = line;
  end.offset = n;
  tokens.push_back(end);
  return tokens;
}

// Tries, in order, the object types (case-insensitive), DWORD, the scalar names with an optional
// vector size or RxC matrix suffix of 1 to 4, then bare `matrix` (4x4) and `vector` (4).
// `spelling` keeps the word exactly as written. On failure `type` is left untouched.
bool ParseBuiltinType(const std::string& word, TypeRef* type) {
  TypeRef t;
  t.spelling = word;
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Object {
    const char* name;
    BaseType base;
    SamplerDim dim;
  };
  static const Object objects[] = {
      {"string", BaseType::String, SamplerDim::Generic},
      {"texture", BaseType::Texture, SamplerDim::Generic},
      {"texture1d", BaseType::Texture, SamplerDim::Dim1D},
      {"texture2d", BaseType::Texture, SamplerDim::Dim2D},
      {"texture3d", BaseType::Texture, SamplerDim::Dim3D},
      {"texturecube", BaseType::Texture, SamplerDim::Cube},
      {"sampler", BaseType::Sampler, SamplerDim::Generic},
      {"sampler1d", BaseType::Sampler, SamplerDim::Dim1D},
      {"sampler2d", BaseType::Sampler, SamplerDim::Dim2D},
      {"sampler3d", BaseType::Sampler, SamplerDim::Dim3D},
      {"samplercube", BaseType::Sampler, SamplerDim::Cube},
      {"sampler_state", BaseType::Sampler, SamplerDim::Generic},
      {"pixelshader", BaseType::PixelShader, SamplerDim::Generic},
      {"vertexshader", BaseType::VertexShader, SamplerDim::Generic},
  };
  for (const Object& object : objects) {
    // Object type names are case-insensitive in the effect language (Texture, PixelShader),
    // except that HLSL writes the sampler and texture types in their usual spelling anyway.
    if (lower == object.name) {
      t.base = object.base;
      t.samplerDim = object.dim;
      *type = t;
      return true;
    }
  }
  if (word == "DWORD" || word == "dword") {
    t.base = BaseType::Dword;
    *type = t;
    return true;
  }
  struct Scalar {
    const char* name;
    BaseType base;
  };
  static const Scalar scalars[] = {
      {"float", BaseType::Float}, {"half", BaseType::Half},        {"double", BaseType::Double},
      {"int", BaseType::Int},     {"uint", BaseType::UInt},        {"bool", BaseType::Bool},
      {"void", BaseType::Void},   {"min16float", BaseType::Float}, {"min10float", BaseType::Float}};
  // A scalar name is matched as a prefix and the rest decides the shape. `half3` gives cols 3 with
  // isVector, `float3x4` gives rows 3 and cols 4 with isMatrix, and `float` gives a scalar. A rest
  // such as `5` or `4x5` falls through to the next entry and finally to false.
  for (const Scalar& scalar : scalars) {
    size_t len = std::char_traits<char>::length(scalar.name);
    if (word.compare(0, len, scalar.name) != 0) continue;
    std::string rest = word.substr(len);
    t.base = scalar.base;
    if (rest.empty()) {
      *type = t;
      return true;
    }
    if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
      t.cols = rest[0] - '0';
      t.isVector = true;
      *type = t;
      return true;
    }
    if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
        rest[2] <= '4') {
      t.rows = rest[0] - '0';
      t.cols = rest[2] - '0';
      t.isMatrix = true;
      *type = t;
      return true;
    }
  }
  if (word == "matrix") {
    t.rows = t.cols = 4;
    t.isMatrix = true;
    *type = t;
    return true;
  }
  if (word == "vector") {
    t.cols = 4;
    t.isVector = true;
    *type = t;
    return true;
  }
  return false;
}

// --- constant expressions ---------------------------------------------------------------------

namespace {

// Recursive-descent evaluator over a token range: Expression handles + and -, Term handles * / %,
// Unary handles prefix - + !, and Primary handles numbers, parentheses and casts, brace lists,
// constructors and names. So `1 + 2 * 3` is 7, and operators of equal rank group to the left.
// Every value is a flat vector of floats, and an `integral` flag travels alongside to select
// integer division and remainder.
class ConstantEvaluator {
 public:
  ConstantEvaluator(const std::vector<Token>& tokens, const TypedNameLookup& lookup)
      : tokens_(tokens), lookup_(lookup) {}

  // Succeeds only when the whole range was consumed: `1 2` parses `1` and then fails because a
  // token is left.
  bool Evaluate(std::vector<float>* values, bool* integral) {
    bool ok = Expression(values, integral);
    return ok && pos_ == tokens_.size();
  }

 private:
  const Token* Peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
  bool PeekIs(const char* text) const {
    const Token* t = Peek();
    return t && t->kind == TokenKind::Punctuation && t->text == text;
  }

  static bool FitsInt(float v) {
    return std::isfinite(v) && v >= -2147483648.0f && v <= 2147483647.0f;
  }

  // Integer operands give integer results, so 5 / 2 is 2 as HLSL computes it.
  static bool Combine(char op, const std::vector<float>& a, const std::vector<float>& b,
                      bool integral, std::vector<float>* out) {
    // For operands of different lengths, a scalar is broadcast, so `{1,2,3} + 10` gives
    // {11,12,13}. Two vectors of unequal length are cut to the shorter, so `{1,2,3} * {1,2}` gives
    // {1,4}. An empty operand, as from `{}`, is refused.
    if (a.empty() || b.empty()) return false;
    size_t n = std::max(a.size(), b.size());
    if (a.size() != n && a.size() != 1) n = std::min(a.size(), b.size());
    if (b.size() != n && b.size() != 1) n = std::min(a.size(), b.size());
    out->resize(n);
    for (size_t i = 0; i < n; ++i) {
      float x = a.size() == 1 ? a[0] : a[i];
      float y = b.size() == 1 ? b[0] : b[i];
      float r = 0.0f;
      switch (op) {
        case '+':
          r = x + y;
          break;
        case '-':
          r = x - y;
          break;
        case '*':
          r = x * y;
          break;
        // Integer division truncates toward zero: 7 / 2 is 3 and -7 / 2 is -3. Only the integer
        // case refuses a zero divisor; a float division by zero yields an infinity.
        case '/':
          if (integral && y == 0.0f) return false;
          r = integral ? std::trunc(x / y) : x / y;
          break;
        case '%':
          if (integral) {
            // An int's remainder: operands beyond an int (a literal of many digits) cannot be
            // one, and the expression is refused like a division by zero.
            if (!FitsInt(x) || !FitsInt(y)) return false;
            const long long divisor = static_cast<long long>(y);
            if (divisor == 0) return false;
            // The remainder follows C++ truncation, so -7 % 2 is -1.
            r = static_cast<float>(static_cast<long long>(x) % divisor);
          } else {
            // The float remainder keeps the sign of x: fmod(-7.5, 2) is -1.5.
            r = std::fmod(x, y);
          }
          break;
      }
      (*out)[i] = r;
    }
    return true;
  }

  // A sum is integral only while every term is, so `5 + 2.0` makes the result float and it is
  // combined as float from then on.
  bool Expression(std::vector<float>* values, bool* integral) {
    if (!Term(values, integral)) return false;
    while (PeekIs("+") || PeekIs("-")) {
      char op = tokens_[pos_++].text[0];
      std::vector<float> rhs;
      bool rhsIntegral = false;
      if (!Term(&rhs, &rhsIntegral)) return false;
      *integral = *integral && rhsIntegral;
      std::vector<float> result;
      if (!Combine(op, *values, rhs, *integral, &result)) return false;
      *values = result;
    }
    return true;
  }

  // Works like Expression one rank higher: `7 / 2 * 2` is (7 / 2) * 2, which is 6 with integers
  // and 7 with floats.
  bool Term(std::vector<float>* values, bool* integral) {
    if (!Unary(values, integral)) return false;
    while (PeekIs("*") || PeekIs("/") || PeekIs("%")) {
      char op = tokens_[pos_++].text[0];
      std::vector<float> rhs;
      bool rhsIntegral = false;
      if (!Unary(&rhs, &rhsIntegral)) return false;
      *integral = *integral && rhsIntegral;
      std::vector<float> result;
      if (!Combine(op, *values, rhs, *integral, &result)) return false;
      *values = result;
    }
    return true;
  }

  // Prefix operators apply element-wise and recurse, so `--1` is 1. `!` maps 0 to 1 and anything
  // else to 0, and marks the result integral as a bool would be.
  bool Unary(std::vector<float>* values, bool* integral) {
    if (PeekIs("-")) {
      ++pos_;
      if (!Unary(values, integral)) return false;
      for (float& v : *values) v = -v;
      return true;
    }
    if (PeekIs("+")) {
      ++pos_;
      return Unary(values, integral);
    }
    if (PeekIs("!")) {
      ++pos_;
      if (!Unary(values, integral)) return false;
      for (float& v : *values) v = v == 0.0f ? 1.0f : 0.0f;
      *integral = true;
      return true;
    }
    return Primary(values, integral);
  }

  // Reads comma-separated elements up to `close` and concatenates them, flattening nested braces:
  // `{{1,2},{3,4}}` gives {1,2,3,4}. A trailing comma is accepted, an empty list gives no values,
  // and any other token after an element fails. The elements' integral flags are dropped, so a
  // brace list counts as float.
  bool List(const char* close, std::vector<float>* values) {
    values->clear();
    if (PeekIs(close)) {
      ++pos_;
      return true;
    }
    for (;;) {
      std::vector<float> element;
      bool integral = false;
      if (PeekIs("{")) {
        ++pos_;
        if (!List("}", &element)) return false;
      } else if (!Expression(&element, &integral)) {
        return false;
      }
      values->insert(values->end(), element.begin(), element.end());
      if (PeekIs(",")) {
        ++pos_;
        if (PeekIs(close)) {  // trailing comma
          ++pos_;
          return true;
        }
        continue;
      }
      if (PeekIs(close)) {
        ++pos_;
        return true;
      }
      return false;
    }
  }

  // Bool, the integer types and DWORD count as integral for casts and constructors.
  static bool IsIntegralType(const TypeRef& type) {
    return type.base == BaseType::Int || type.base == BaseType::UInt ||
           type.base == BaseType::Bool || type.base == BaseType::Dword;
  }

  // Applies the target type's conversion: integers truncate (2.7 becomes 2, -2.7 becomes -2),
  // bools become 0 or 1, and float types keep their values.
  static void ConvertTo(const TypeRef& type, std::vector<float>* values) {
    if (!IsIntegralType(type)) return;
    for (float& v : *values) v = type.base == BaseType::Bool ? (v != 0.0f) : std::trunc(v);
  }

  // Parses one operand and sets `integral` from what it is. Integer literals, true/false and
  // values converted to integer types are integral; float literals and brace lists are not; names
  // report through the lookup.
  bool Primary(std::vector<float>* values, bool* integral) {
    const Token* t = Peek();
    if (!t) return false;
    *integral = false;
    if (t->kind == TokenKind::Number) {
      ++pos_;
      const std::string& s = t->text;
      // `0x10` reads as 16 through strtoull, which stops at any suffix. A literal is float when it
      // has a dot, an exponent or an f/h suffix, so `2` and `2u` are integers while `2.`, `1e3`,
      // `2f` and `2h` are floats.
      bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
      bool isFloat =
          !hex && (s.find('.') != std::string::npos || s.find('e') != std::string::npos ||
                   s.find('E') != std::string::npos || s.back() == 'f' || s.back() == 'F' ||
                   s.back() == 'h' || s.back() == 'H');
      if (hex) {
        *values = {static_cast<float>(std::strtoull(s.c_str(), nullptr, 16))};
      } else if (isFloat) {
        *values = {std::strtof(s.c_str(), nullptr)};
      } else {
        *values = {static_cast<float>(std::strtoll(s.c_str(), nullptr, 10))};
      }
      *integral = !isFloat;
      return true;
    }
    // A parenthesis is read as a cast when exactly a numeric built-in type name and `)` follow it;
    // otherwise it starts an ordinary parenthesised expression. For example, `(float3)0.5` gives
    // {0.5,0.5,0.5} and `(int)2.9` gives 2.
    if (t->kind == TokenKind::Punctuation && t->text == "(") {
      ++pos_;
      // A cast: (float3)x
      const Token* maybeType = Peek();
      TypeRef castType;
      if (maybeType && maybeType->kind == TokenKind::Identifier && pos_ + 1 < tokens_.size() &&
          tokens_[pos_ + 1].text == ")" && ParseBuiltinType(maybeType->text, &castType) &&
          castType.IsNumeric()) {
        pos_ += 2;
        // The cast binds to the unary expression after it, so `(int)2.5 * 2` is 2 * 2, which is 4,
        // not 5.
        if (!Unary(values, integral)) return false;
        // Only a scalar is widened to the cast's size; a longer value keeps its length.
        if (values->size() == 1) values->assign(castType.Components(), (*values)[0]);
        ConvertTo(castType, values);
        *integral = IsIntegralType(castType);
        return true;
      }
      if (!Expression(values, integral)) return false;
      if (!PeekIs(")")) return false;
      ++pos_;
      return true;
    }
    if (t->kind == TokenKind::Punctuation && t->text == "{") {
      ++pos_;
      return List("}", values);
    }
    if (t->kind == TokenKind::Identifier) {
      ++pos_;
      if (t->text == "true") {
        *values = {1.0f};
        *integral = true;
        return true;
      }
      if (t->text == "false") {
        *values = {0.0f};
        *integral = true;
        return true;
      }
      TypeRef type;
      // A constructor call such as `float4(...)` flattens its arguments through List and
      // broadcasts a single value, so `float3(1)` gives {1,1,1}. The count must then match the
      // type: `float4(float2(1,2),3,4)` succeeds and `float4(1,2)` fails. `int2(1.7, -1.7)` gives
      // {1,-1}.
      if (PeekIs("(") && ParseBuiltinType(t->text, &type) && type.IsNumeric()) {
        ++pos_;
        if (!List(")", values)) return false;
        if (values->size() == 1 && type.Components() > 1)
          values->assign(type.Components(), (*values)[0]);
        ConvertTo(type, values);
        *integral = IsIntegralType(type);
        return static_cast<int>(values->size()) == type.Components();
      }
      // Any other name goes to the lookup; a missing lookup or an unknown name makes the
      // expression non-constant.
      if (!lookup_ || !lookup_(t->text, values, integral)) return false;
      // An element of an array constant: name[index].
      if (PeekIs("[")) {
        ++pos_;
        std::vector<float> index;
        bool indexIntegral = false;
        if (!Expression(&index, &indexIntegral) || index.size() != 1 || !PeekIs("]")) return false;
        ++pos_;
        (void)indexIntegral;
        // Element size is unknown here; only scalar arrays are indexed in constant expressions.
        size_t at = static_cast<size_t>(index[0]);
        // The index must fall inside the values: `a[2]` with a = {1,2,3} gives {3}. A fractional
        // index is truncated, and a negative index or one past the end fails.
        if (index[0] < 0 || at >= values->size()) return false;
        *values = {(*values)[at]};
      }
      return true;
    }
    return false;
  }

  // These are references, not copies: the evaluator must not outlive the tokens and lookup it was
  // built with.
  const std::vector<Token>& tokens_;
  const TypedNameLookup& lookup_;
  size_t pos_ = 0;
};

// Tokenize always appends an End token, which the evaluator would see as an unconsumed token, so
// it is dropped here; token lists from Tokenize and slices taken by the parser then evaluate
// alike. An empty expression is not a constant. A null `integral` is replaced by a local so the
// evaluator can always write through it.
bool EvaluateTrimmed(const std::vector<Token>& tokens, const TypedNameLookup& lookup,
                     std::vector<float>* values, bool* integral) {
  std::vector<Token> trimmed = tokens;
  if (!trimmed.empty() && trimmed.back().kind == TokenKind::End) trimmed.pop_back();
  if (trimmed.empty()) return false;
  ConstantEvaluator evaluator(trimmed, lookup);
  bool ignored = false;
  return evaluator.Evaluate(values, integral ? integral : &ignored);
}

// Resolves names to the initial values of numeric globals declared before `limit` (all of them
// when limit is the end), following references between them up to a fixed depth.
bool LookupGlobalConstant(const std::vector<GlobalVariable>& globals, size_t limit,
                          const std::string& name, std::vector<float>* values, bool* integral,
                          int depth) {
  // Each nested lookup passes depth + 1, and a chain of references deeper than this is refused.
  if (depth > 16) return false;
  // Only globals before `limit` are searched, and the first one with the name decides. If it is
  // not a numeric global with a value initialiser, the name is not constant, even if a later
  // global has the same name.
  for (size_t i = 0; i < limit && i < globals.size(); ++i) {
    const GlobalVariable& g = globals[i];
    if (g.name != name) continue;
    if (g.init != GlobalVariable::Init::Value || !g.type.IsNumeric()) return false;
    // A global's initialiser may only use globals declared before it (limit i), so a reference to
    // itself or to a later global is unknown and no cycle can form.
    TypedNameLookup inner = [&](const std::string& n, std::vector<float>* v, bool* in) {
      return LookupGlobalConstant(globals, i, n, v, in, depth + 1);
    };
    bool ignored = false;
    if (!EvaluateTrimmed(g.initTokens, inner, values, &ignored)) return false;
    *integral = g.type.base == BaseType::Int || g.type.base == BaseType::UInt ||
                g.type.base == BaseType::Bool || g.type.base == BaseType::Dword;
    // The value is converted to the global's declared type. With `static const int N = 7 / 2.0;`
    // the expression gives 3.5 and N reads as 3, integral, so `N / 2` then gives 1.
    if (*integral) {
      for (float& v : *values) v = g.type.base == BaseType::Bool ? (v != 0.0f) : std::trunc(v);
    }
    return true;
  }
  return false;
}

}  // namespace

// Adapts an untyped lookup by reporting every name it resolves as non-integral. With N resolved to
// 5, `N / 2` gives 2.5, while `5 / 2` gives 2.
bool EvaluateConstant(const std::vector<Token>& tokens, const NameLookup& lookup,
                      std::vector<float>* values) {
  TypedNameLookup typed;
  if (lookup) {
    typed = [&lookup](const std::string& name, std::vector<float>* v, bool* integral) {
      *integral = false;
      return lookup(name, v);
    };
  }
  return EvaluateTrimmed(tokens, typed, values, nullptr);
}

bool EvaluateTypedConstant(const std::vector<Token>& tokens, const TypedNameLookup& lookup,
                           std::vector<float>* values, bool* integral) {
  return EvaluateTrimmed(tokens, lookup, values, integral);
}

// Finds the global's position from its address, so `global` must be an element of this->globals;
// an index outside the vector returns false. Names are looked up across all globals, and each
// referenced global is evaluated only against those declared before it. The integral flag is not
// passed on, so callers get only the float values.
bool ParsedSource::EvaluateInitializer(const GlobalVariable& global,
                                       std::vector<float>* values) const {
  size_t index = static_cast<size_t>(&global - globals.data());
  if (index >= globals.size()) return false;
  TypedNameLookup lookup = [&](const std::string& name, std::vector<float>* v, bool* integral) {
    return LookupGlobalConstant(globals, globals.size(), name, v, integral, 1);
  };
  bool integral = false;
  if (!EvaluateTrimmed(global.initTokens, lookup, values, &integral)) return false;
  return true;
}

// --- the parser -------------------------------------------------------------------------------

namespace {

// Recursive-descent parser over the token vector with a single cursor `pos_`. Each Parse method
// starts at its keyword or first token, leaves the cursor after what it consumed, and returns
// false after Fail has filled the error. Each top-level construct pushes its TopLevelItem, with
// the index its element is about to take, just before pushing the element, so `items` and the
// vectors stay aligned.
class Parser {
 public:
  Parser(ParsedSource* out, ParseError* error) : out_(out), error_(error) {}

  bool Run() {
    tokens_ = Tokenize(out_->source.text);
    // Each TopLevel call consumes at least one token or fails, so the loop ends.
    while (!AtEnd()) {
      if (!TopLevel()) return false;
    }
    return true;
  }

 private:
  // Reading past the end yields the End token, so lookahead never leaves the vector.
  const Token& Peek(size_t ahead = 0) const {
    size_t at = std::min(pos_ + ahead, tokens_.size() - 1);
    return tokens_[at];
  }
  bool AtEnd() const { return Peek().kind == TokenKind::End; }
  // String tokens never match, so a string holding `;` inside an initialiser does not end it.
  bool Is(const char* text, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind != TokenKind::String && t.kind != TokenKind::End && t.text == text;
  }
  // Keywords of the effect language, such as technique, pass, compile, asm, NULL and
  // sampler_state, are matched without regard to case.
  bool IsNoCase(const char* text, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    return t.kind == TokenKind::Identifier && EqualsNoCase(t.text, text);
  }
  // Stops at the End token, so loops that call Next must test AtEnd to finish.
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (pos_ + 1 < tokens_.size()) ++pos_;
    return t;
  }

  // The End token can carry a line one past the last line of text when the text ends with a
  // newline. The clamp keeps the line within the source's line table before it is turned into a
  // file and line. The message reads like `file(12): expected ';' near '}'`.
  bool Fail(const std::string& what) {
    const Token& t = Peek();
    int line = std::min<int>(t.line, static_cast<int>(out_->source.lines.size()));
    SourceLine where = out_->source.Locate(line);
    std::ostringstream message;
    message << where.file << "(" << where.line << "): " << what;
    if (t.kind != TokenKind::End) message << " near '" << t.text << "'";
    error_->message = message.str();
    error_->file = where.file;
    error_->line = where.line;
    return false;
  }

  bool Expect(const char* text) {
    if (!Is(text)) return Fail(std::string("expected '") + text + "'");
    Next();
    return true;
  }

  bool ExpectIdentifier(std::string* name) {
    if (Peek().kind != TokenKind::Identifier) return Fail("expected a name");
    *name = Next().text;
    return true;
  }

  // Skips a balanced group starting at the current opening token; returns false at the end.
  // `asm { ... }` after the word asm: the text between the braces is kept for the assembler.
  bool ParseAsmBlock(StateAssignment* state) {
    // The kind is set first, so even a failed block is marked Asm. `asmText` is cut from the
    // preprocessed text between the braces' byte offsets, so it keeps its spacing and newlines,
    // and `asmLine` is the line of the `{`.
    state->kind = StateAssignment::Kind::Asm;
    if (!Is("{")) return Expect("{");
    const Token open = Peek();
    if (!SkipBalanced("{", "}")) return false;
    // After SkipBalanced the cursor is just past the matching `}`, which is therefore the previous
    // token.
    const Token& close = tokens_[pos_ - 1];
    state->asmText = out_->source.text.substr(open.offset + 1, close.offset - open.offset - 1);
    state->asmLine = open.line;
    return true;
  }

  // Consumes `open`, then counts nesting of the same pair until the matching `close`, which it
  // also consumes, so `[a[1]]` ends at the outer `]`. Reaching End fails with the missing token
  // named.
  bool SkipBalanced(const char* open, const char* close) {
    if (!Expect(open)) return false;
    int depth = 1;
    while (!AtEnd()) {
      if (Is(open)) ++depth;
      if (Is(close) && --depth == 0) {
        Next();
        return true;
      }
      Next();
    }
    return Fail(std::string("missing '") + close + "'");
  }

  // Reads one type word into `type` and replaces it entirely, so a caller that set a field such as
  // rowMajor beforehand must restore it. The template forms `vector<float, 3>` and `matrix<half,
  // 2, 3>` are rebuilt with the spellings `float3` and `half2x3`.
  bool ParseType(TypeRef* type) {
    if (Peek().kind != TokenKind::Identifier) return Fail("expected a type");
    std::string word = Next().text;
    if (word == "vector" && Is("<")) {
      Next();
      std::string scalar;
      if (!ExpectIdentifier(&scalar)) return false;
      ParseBuiltinType(scalar, type);
      if (!Expect(",")) return false;
      type->cols = std::atoi(Next().text.c_str());
      type->isVector = true;
      type->spelling = scalar + std::to_string(type->cols);
      return Expect(">");
    }
    if (word == "matrix" && Is("<")) {
      Next();
      std::string scalar;
      if (!ExpectIdentifier(&scalar)) return false;
      ParseBuiltinType(scalar, type);
      if (!Expect(",")) return false;
      type->rows = std::atoi(Next().text.c_str());
      if (!Expect(",")) return false;
      type->cols = std::atoi(Next().text.c_str());
      type->isMatrix = true;
      type->spelling = scalar + std::to_string(type->rows) + "x" + std::to_string(type->cols);
      return Expect(">");
    }
    if (ParseBuiltinType(word, type)) return true;
    // Typedefs and structs are found only if they were parsed earlier in the file. A typedef name
    // takes the aliased type, including its spelling.
    for (const auto& [alias, aliased] : typedefs_) {
      if (alias == word) {
        *type = aliased;
        return true;
      }
    }
    if (out_->FindStruct(word)) {
      *type = TypeRef();
      type->base = BaseType::Struct;
      type->structName = word;
      type->spelling = word;
      return true;
    }
    // Steps back so that the error points at the unknown word rather than at the token after it.
    pos_--;
    return Fail("unknown type '" + word + "'");
  }

  // Constructs of later HLSL versions that an effect file may contain but this compiler does
  // not take; named so that the error says what is not supported.
  const char* UnsupportedConstruct() const {
    struct Construct {
      const char* word;
      const char* what;
    };
    static const Construct constructs[] = {
        {"interface", "interfaces are not supported"},
        {"class", "classes are not supported"},
        {"namespace", "namespaces are not supported"},
        {"groupshared", "groupshared variables are not supported"},
        {"SamplerState", "separate sampler objects (SamplerState) are not supported"},
        {"SamplerComparisonState", "comparison samplers are not supported"},
        {"Buffer", "typed buffers are not supported"},
        {"StructuredBuffer", "structured buffers are not supported"},
        {"RWTexture2D", "writable textures are not supported"},
        {"RWStructuredBuffer", "writable buffers are not supported"},
        {"fxgroup", "effect groups (fxgroup) are not supported"},
        {"BlendState", "state objects of later effect versions (BlendState) are not supported"},
        {"DepthStencilState",
         "state objects of later effect versions (DepthStencilState) are not supported"},
        {"RasterizerState",
         "state objects of later effect versions (RasterizerState) are not supported"},
    };
    const Token& t = Peek();
    if (t.kind != TokenKind::Identifier) return nullptr;
    for (const Construct& c : constructs) {
      if (t.text == c.word) return c.what;
    }
    // Texture2D<float4> and the like.
    TypeRef type;
    // `Texture2D<float4>` is caught because `Texture2D` lower-cases to a known texture type and a
    // `<` follows it.
    if (Is("<", 1) && ParseBuiltinType(t.text, &type) && type.base == BaseType::Texture)
      return "templated texture types are not supported";
    return nullptr;
  }

  // Storage, packing and interpolation modifiers. Callers skip them before a type, and only
  // TopLevel records some of them.
  static bool IsModifier(const std::string& word) {
    static const char* const modifiers[] = {
        "static",   "const",     "uniform",      "extern",        "shared",
        "volatile", "row_major", "column_major", "inline",        "nointerpolation",
        "precise",  "linear",    "centroid",     "noperspective", "groupshared"};
    for (const char* m : modifiers) {
      if (word == m) return true;
    }
    return false;
  }

  // Annotations of the form `< type name = value; ... >` are optional. Each value's tokens up to
  // the `;` at brace depth 0 are kept unevaluated, so `float2 r = {0, 1};` keeps `{0, 1}`. Array
  // brackets after the name are skipped.
  bool ParseAnnotations(std::vector<Annotation>* annotations) {
    if (!Is("<")) return true;
    Next();
    while (!Is(">")) {
      if (AtEnd()) return Fail("missing '>' after annotations");
      Annotation annotation;
      if (!ParseType(&annotation.type)) return false;
      if (!ExpectIdentifier(&annotation.name)) return false;
      while (Is("[")) {
        if (!SkipBalanced("[", "]")) return false;
      }
      if (!Expect("=")) return false;
      int depth = 0;
      while (!AtEnd() && !(depth == 0 && Is(";"))) {
        if (Is("{")) ++depth;
        if (Is("}")) --depth;
        annotation.value.push_back(Next());
      }
      if (!Expect(";")) return false;
      annotations->push_back(annotation);
    }
    Next();
    return true;
  }

  // `: SEMANTIC`, `: register(...)`, `: packoffset(...)` suffixes, in any number.
  bool ParseSemantics(std::string* semantic, std::string* registerName) {
    // `: COLOR0 : register(ps, c8)` sets the semantic COLOR0 and the registerName `c8`. Of the
    // register arguments only the last is kept, lower-cased, so `register(C8)` also gives `c8`.
    // packoffset is consumed and dropped, a later semantic replaces an earlier one, and either
    // output may be null to discard it.
    while (Is(":")) {
      Next();
      std::string word;
      if (!ExpectIdentifier(&word)) return false;
      if (word == "register" || word == "packoffset") {
        if (!Expect("(")) return false;
        std::vector<std::string> parts;
        while (!Is(")")) {
          if (AtEnd()) return Fail("missing ')'");
          const Token& t = Next();
          if (t.text != ",") parts.push_back(t.text);
        }
        Next();
        if (word == "register" && registerName && !parts.empty()) {
          std::string reg;
          for (char c : parts.back())
            reg += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          *registerName = reg;
        }
      } else if (semantic) {
        *semantic = word;
      }
    }
    return true;
  }

  // Tries the value forms in order: `compile`, `asm { }`, a `<name>` reference, a lone NULL, and
  // otherwise an expression whose tokens run to the `;` outside parentheses and braces.
  bool ParseStateAssignment(StateAssignment* state) {
    state->line = Peek().line;
    if (!ExpectIdentifier(&state->name)) return false;
    if (Is("[")) {
      Next();
      // The index is read with atoi from a single token, so `Texture[1]` gives 1 and a non-numeric
      // token gives 0.
      state->index = std::atoi(Peek().text.c_str());
      Next();
      if (!Expect("]")) return false;
    }
    if (!Expect("=")) return false;
    if (IsNoCase("compile")) {
      Next();
      if (!ParseCompileTail(state)) return false;
      return Expect(";");
    }
    if (IsNoCase("asm")) {
      Next();
      if (!ParseAsmBlock(state)) return false;
      if (Is(";")) Next();
      return true;
    }
    if (Is("<")) {
      Next();
      state->kind = StateAssignment::Kind::Reference;
      while (!Is(">")) {
        if (AtEnd()) return Fail("missing '>'");
        state->value.push_back(Next());
      }
      Next();
      return Expect(";");
    }
    // NULL counts only when `;` follows it directly; `NULL + x` stays an expression.
    if (IsNoCase("NULL") && Is(";", 1)) {
      Next();
      state->kind = StateAssignment::Kind::Null;
      return Expect(";");
    }
    state->kind = StateAssignment::Kind::Expression;
    int depth = 0;
    while (!(depth == 0 && Is(";"))) {
      if (AtEnd()) return Fail("missing ';'");
      if (Is("(") || Is("{")) ++depth;
      if (Is(")") || Is("}")) --depth;
      state->value.push_back(Next());
    }
    Next();
    // `(name)` and `name` both name a parameter or a word; strip one pair of parentheses.
    if (state->value.size() == 3 && state->value[0].text == "(" && state->value[2].text == ")")
      state->value = {state->value[1]};
    return true;
  }

  // Parses a `{ ... }` of assignments, as in passes and sampler_state, and leaves the cursor after
  // the `}`.
  bool ParseStateBlock(std::vector<StateAssignment>* states) {
    if (!Expect("{")) return false;
    while (!Is("}")) {
      if (AtEnd()) return Fail("missing '}'");
      StateAssignment state;
      if (!ParseStateAssignment(&state)) return false;
      states->push_back(state);
    }
    Next();
    return true;
  }

  // Accepts any of the technique keywords. The name and annotations are optional, and only `pass`
  // blocks may appear inside, each with an optional name. A `;` after the closing brace is
  // allowed.
  bool ParseTechnique() {
    Technique technique;
    technique.line = Peek().line;
    Next();  // technique keyword
    if (Peek().kind == TokenKind::Identifier) technique.name = Next().text;
    if (!ParseAnnotations(&technique.annotations)) return false;
    if (!Expect("{")) return false;
    while (!Is("}")) {
      if (!IsNoCase("pass")) return Fail("expected 'pass'");
      Pass pass;
      pass.line = Peek().line;
      Next();
      if (Peek().kind == TokenKind::Identifier) pass.name = Next().text;
      if (!ParseAnnotations(&pass.annotations)) return false;
      if (!ParseStateBlock(&pass.states)) return false;
      technique.passes.push_back(pass);
    }
    Next();
    if (Is(";")) Next();
    out_->items.push_back(
        {TopLevelItem::Kind::Technique, static_cast<int>(out_->techniques.size())});
    out_->techniques.push_back(technique);
    return true;
  }

  // Called only for `struct Name {`. Members that share a type are split per declarator: `float a,
  // b[2] : T;` gives two members, with b of count 2 and semantic T. textBegin is the `struct`
  // keyword and textEnd is just past the closing `;`, which must follow the `}` directly.
  bool ParseStruct(size_t begin) {
    Next();  // struct
    StructDef def;
    def.textBegin = begin;
    if (!ExpectIdentifier(&def.name)) return false;
    if (!Expect("{")) return false;
    while (!Is("}")) {
      if (AtEnd()) return Fail("missing '}'");
      while (Peek().kind == TokenKind::Identifier && IsModifier(Peek().text)) Next();
      StructMember member;
      if (!ParseType(&member.type)) return false;
      for (;;) {
        StructMember declared = member;
        if (!ExpectIdentifier(&declared.name)) return false;
        if (Is("[")) {
          Next();
          declared.arrayCount = std::atoi(Peek().text.c_str());
          Next();
          if (!Expect("]")) return false;
        }
        if (!ParseSemantics(&declared.semantic, nullptr)) return false;
        def.members.push_back(declared);
        if (!Is(",")) break;
        Next();
      }
      if (!Expect(";")) return false;
    }
    Next();
    if (!Is(";")) return Fail("expected ';' after struct");
    def.textEnd = Next().offset + 1;
    out_->items.push_back({TopLevelItem::Kind::Struct, static_cast<int>(out_->structs.size())});
    out_->structs.push_back(def);
    return true;
  }

  // Continues after the return type and name. Each parameter's span runs from its first modifier
  // to the `,` or `)` after it, so a default value stays in the span although it is not stored.
  // `(void)` gives no parameters.
  bool ParseFunctionRest(size_t begin, const TypeRef& returnType, const std::string& name,
                         int line) {
    Function function;
    function.textBegin = begin;
    function.returnType = returnType;
    function.name = name;
    function.line = line;
    if (!Expect("(")) return false;
    while (!Is(")")) {
      if (AtEnd()) return Fail("missing ')'");
      FunctionParameter parameter;
      parameter.textBegin = Peek().offset;
      while (Peek().kind == TokenKind::Identifier &&
             (IsModifier(Peek().text) || Peek().text == "in" || Peek().text == "out" ||
              Peek().text == "inout")) {
        if (!parameter.modifiers.empty()) parameter.modifiers += ' ';
        parameter.modifiers += Next().text;
      }
      if (Is("void") && Is(")", 1)) {
        Next();
        break;
      }
      if (!ParseType(&parameter.type)) return false;
      if (!ExpectIdentifier(&parameter.name)) return false;
      if (Is("[")) {
        Next();
        parameter.arrayCount = std::atoi(Peek().text.c_str());
        Next();
        if (!Expect("]")) return false;
      }
      if (!ParseSemantics(&parameter.semantic, nullptr)) return false;
      if (Is("=")) {  // default argument
        Next();
        int depth = 0;
        // The default value runs to the next `,` or `)` outside parentheses, so in `float4 c =
        // float4(1, 2, 3, 4)` the inner commas are skipped.
        while (!(depth == 0 && (Is(",") || Is(")")))) {
          if (AtEnd()) return Fail("missing ')'");
          if (Is("(")) ++depth;
          if (Is(")")) --depth;
          Next();
        }
      }
      parameter.textEnd = Peek().offset;
      function.parameters.push_back(parameter);
      if (Is(",")) Next();
    }
    Next();
    if (!ParseSemantics(&function.semantic, nullptr)) return false;
    // A prototype ends at `;` with hasBody false, and FindFunction passes over it.
    if (Is(";")) {
      function.textEnd = Next().offset + 1;
    } else {
      if (!Is("{")) return Fail("expected a function body");
      function.hasBody = true;
      function.bodyBegin = Peek().offset;
      // The body is not parsed. Braces are counted from the opening `{` (depth 1) to its match,
      // and every identifier on the way is collected, keywords and type names included; std::set
      // keeps them sorted and unique. textEnd lands just past the closing `}`.
      std::set<std::string> identifiers;
      int depth = 0;
      while (!AtEnd()) {
        if (Is("{")) ++depth;
        if (Is("}") && --depth == 0) break;
        if (Peek().kind == TokenKind::Identifier) identifiers.insert(Peek().text);
        Next();
      }
      // Leaving the loop at End means the braces did not balance.
      if (AtEnd()) return Fail("missing '}' at the end of function " + name);
      function.textEnd = Next().offset + 1;
      function.identifiers.assign(identifiers.begin(), identifiers.end());
    }
    out_->items.push_back({TopLevelItem::Kind::Function, static_cast<int>(out_->functions.size())});
    out_->functions.push_back(function);
    return true;
  }

  // `compile PROFILE entry(args)` or `asm { ... }`.
  bool ParseShaderValue(StateAssignment* state) {
    // The line of `compile` or `asm` becomes the state's line.
    state->line = Peek().line;
    if (IsNoCase("asm")) {
      Next();
      return ParseAsmBlock(state);
    }
    if (!IsNoCase("compile")) return Fail("expected 'compile' or 'asm'");
    Next();
    return ParseCompileTail(state);
  }

  // What follows `compile`: the profile, the entry and its arguments (each kept as its tokens,
  // split at the top-level commas; `PS()` has none).
  bool ParseCompileTail(StateAssignment* state) {
    // The arguments are split at commas outside parentheses, so `compile vs_2_0 VS(f(a, b), 2)`
    // gives two arguments. `VS()` gives none, and so does `VS` without parentheses. An empty
    // argument between commas is kept as an empty token list.
    state->kind = StateAssignment::Kind::Compile;
    if (!ExpectIdentifier(&state->profile)) return false;
    if (!ExpectIdentifier(&state->entry)) return false;
    if (Is("(")) {
      Next();
      std::vector<Token> argument;
      int depth = 0;
      while (!(depth == 0 && Is(")"))) {
        if (AtEnd()) return Fail("missing ')'");
        if (Is("(")) ++depth;
        if (Is(")")) --depth;
        if (depth == 0 && Is(",")) {
          state->arguments.push_back(argument);
          argument.clear();
          Next();
          continue;
        }
        argument.push_back(Next());
      }
      Next();
      if (!argument.empty() || !state->arguments.empty()) state->arguments.push_back(argument);
    }
    return true;
  }

  // Chooses the initialiser form from what follows `=`: a sampler_state block, a brace list of
  // shaders for shader variables, compile or asm, or else a value expression. The cursor is left
  // on the `;` or `,` that ends the declarator, and TopLevel consumes it.
  bool ParseInitializer(GlobalVariable* variable) {
    if (IsNoCase("sampler_state")) {
      Next();
      variable->init = GlobalVariable::Init::SamplerState;
      return ParseStateBlock(&variable->samplerStates);
    }
    const bool isShader = variable->type.base == BaseType::PixelShader ||
                          variable->type.base == BaseType::VertexShader;
    if (isShader && Is("{")) {
      // A shader array: `PixelShader list[2] = { compile ps_2_0 A(), compile ps_2_0 B() };`
      Next();
      variable->init = GlobalVariable::Init::Compile;
      while (!Is("}")) {
        StateAssignment element;
        if (!ParseShaderValue(&element)) return false;
        variable->shaderArray.push_back(element);
        if (Is(","))
          Next();
        else if (!Is("}"))
          return Fail("expected ',' or '}' in a shader array");
      }
      Next();
      return true;
    }
    if (IsNoCase("compile") || IsNoCase("asm")) {
      variable->init = GlobalVariable::Init::Compile;
      return ParseShaderValue(&variable->compile);
    }
    variable->init = GlobalVariable::Init::Value;
    // The depth counts brackets so that in `float a[2] = {1, 2}, b = 3;` the first initialiser
    // stops at the comma after `}`, not inside the braces.
    int depth = 0;
    // A ';' always ends the initialiser: brace lists never hold one.
    while (!Is(";") && !(depth == 0 && Is(","))) {
      if (AtEnd()) return Fail("missing ';'");
      if (Is("(") || Is("{") || Is("[")) ++depth;
      if (Is(")") || Is("}") || Is("]")) --depth;
      variable->initTokens.push_back(Next());
    }
    return true;
  }

  // Dispatches on the leading tokens: a stray `;`, the technique keywords, `struct Name {`,
  // typedef, the refused constructs, and otherwise a declaration. That declaration becomes a
  // function when `(` follows the name, or else one or more globals.
  bool TopLevel() {
    if (Is(";")) {
      Next();
      return true;
    }
    // `begin` is the byte offset of the first token, modifiers included, so struct, typedef,
    // function and global spans all start there.
    const size_t begin = Peek().offset;
    const int line = Peek().line;
    if (IsNoCase("technique") || IsNoCase("technique9") || IsNoCase("technique10") ||
        IsNoCase("technique11")) {
      return ParseTechnique();
    }
    if (Is("struct") && Peek(1).kind == TokenKind::Identifier && Is("{", 2)) {
      return ParseStruct(begin);
    }
    if (Is("typedef")) {
      Next();
      while (Peek().kind == TokenKind::Identifier && IsModifier(Peek().text)) Next();
      TypeRef aliased;
      if (!ParseType(&aliased)) return false;
      std::string alias;
      if (!ExpectIdentifier(&alias)) return false;
      if (!Is(";")) return Fail("expected ';' after typedef");
      // The typedef's span runs to just past the `;`, and the alias becomes usable only for
      // declarations after this one.
      size_t end = Next().offset + 1;
      typedefs_.push_back({alias, aliased});
      out_->items.push_back(
          {TopLevelItem::Kind::Typedef, static_cast<int>(out_->typedefSpans.size())});
      out_->typedefSpans.push_back({begin, end});
      return true;
    }
    if (Is("cbuffer") || Is("tbuffer")) return Fail("constant buffers are not supported");
    if (const char* what = UnsupportedConstruct()) return Fail(what);
    GlobalVariable base;
    while (Peek().kind == TokenKind::Identifier && IsModifier(Peek().text)) {
      const std::string& m = Next().text;
      if (m == "static") base.isStatic = true;
      if (m == "const") base.isConst = true;
      if (m == "shared") base.isShared = true;
      if (m == "uniform") base.isUniform = true;
      if (m == "row_major") base.type.rowMajor = true;
    }
    // ParseType overwrites the whole TypeRef, so the row_major flag read with the modifiers is
    // saved and put back.
    bool rowMajor = base.type.rowMajor;
    if (!ParseType(&base.type)) return false;
    base.type.rowMajor = rowMajor;
    std::string name;
    if (!ExpectIdentifier(&name)) return false;
    // A `(` after the name makes this a function, whose return type is the type just read.
    if (Is("(")) return ParseFunctionRest(begin, base.type, name, line);
    for (;;) {
      // Each declarator of `float a, b[4];` starts from the same modifiers and type and shares the
      // statement's start offset.
      GlobalVariable variable = base;
      variable.name = name;
      variable.line = line;
      variable.textBegin = begin;
      while (Is("[")) {
        Next();
        if (Is("]")) return Fail("unsized arrays are not supported");
        std::vector<Token> sizeTokens;
        while (!Is("]")) {
          if (AtEnd()) return Fail("missing ']'");
          sizeTokens.push_back(Next());
        }
        Next();
        std::vector<float> size;
        const std::vector<GlobalVariable>& earlier = out_->globals;
        // Size expressions may use numeric globals declared earlier, so with `static const int N =
        // 4;` the size `N * 2` gives 8.
        TypedNameLookup lookup = [&](const std::string& n, std::vector<float>* v, bool* in) {
          return LookupGlobalConstant(earlier, earlier.size(), n, v, in, 1);
        };
        bool integral = false;
        if (!EvaluateTypedConstant(sizeTokens, lookup, &size, &integral) || size.size() != 1 ||
            size[0] < 1)
          return Fail("array size is not a constant");
        // No shader has room for more elements than this (constant registers number in the
        // hundreds); the bound also keeps the element count of every dimension within an int.
        constexpr double kMaxArrayElements = 65536;
        // The running element count, such as 32 after `[4][8]`, is bounded before the new
        // dimension is stored, and a fractional size is cut down, so 2.5 gives 2. The negated
        // comparison also refuses a NaN size, which passes the `< 1` test above.
        const double elements = std::max(1, variable.ArrayElements()) * std::floor(size[0]);
        if (!(elements <= kMaxArrayElements)) return Fail("array is too large");
        variable.arrayDims.push_back(static_cast<int>(size[0]));
      }
      if (!ParseSemantics(&variable.semantic, &variable.registerName)) return false;
      if (!ParseAnnotations(&variable.annotations)) return false;
      if (Is("{") && variable.type.base == BaseType::Sampler) {
        // The short form: `sampler2D name { states };`
        variable.init = GlobalVariable::Init::SamplerState;
        if (!ParseStateBlock(&variable.samplerStates)) return false;
      } else if (Is("=")) {
        Next();
        if (!ParseInitializer(&variable)) return false;
      }
      out_->items.push_back({TopLevelItem::Kind::Global, static_cast<int>(out_->globals.size())});
      out_->globals.push_back(variable);
      // After a `,` the loop repeats with the same base, and the next declarator's name must
      // follow directly.
      if (Is(",")) {
        Next();
        if (!ExpectIdentifier(&name)) return false;
        continue;
      }
      if (!Is(";")) return Fail("expected ';'");
      size_t end = Next().offset + 1;
      // Every declarator of the statement shares the statement's text span.
      for (auto it = out_->globals.rbegin(); it != out_->globals.rend(); ++it) {
        // Walking back stops at the first global of an earlier statement, whose start offset
        // differs.
        if (it->textBegin != begin) break;
        it->textEnd = end;
      }
      return true;
    }
  }

  ParsedSource* out_;
  ParseError* error_;
  std::vector<Token> tokens_;
  // Index of the next token; never past the End token.
  size_t pos_ = 0;
  // Aliases in declaration order; ParseType takes the first match.
  std::vector<std::pair<std::string, TypeRef>> typedefs_;
};

}  // namespace

// Flattens recursively. With `struct In { float2 uv; }` and `struct V { float4 p; In i; float
// w[3]; }`, V gives p, i.uv and w with array count 3. A member of object or void type, an array of
// structs, or a struct that names itself makes it fail, and fields appended before such a failure
// remain. A struct that yields no numeric fields also fails.
bool ParsedSource::StructFields(const std::string& name, std::vector<StructField>* fields) const {
  const StructDef* def = FindStruct(name);
  if (!def) return false;
  for (const StructMember& member : def->members) {
    if (member.type.base == BaseType::Struct) {
      std::vector<StructField> inner;
      // A nested struct array would need a register stride per element: not taken.
      if (member.arrayCount > 0 || member.type.structName == name ||
          !StructFields(member.type.structName, &inner))
        return false;
      for (StructField& field : inner) {
        field.path = member.name + "." + field.path;
        fields->push_back(field);
      }
      continue;
    }
    // IsNumeric also covers Void, which sits among the numeric kinds of BaseType, so it is
    // excluded here.
    if (!member.type.IsNumeric() || member.type.base == BaseType::Void) return false;
    fields->push_back({member.name, member.type, member.arrayCount});
  }
  return !fields->empty();
}

// Linear search by exact name; the first struct with the name wins.
const StructDef* ParsedSource::FindStruct(const std::string& name) const {
  for (const StructDef& def : structs) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

const GlobalVariable* ParsedSource::FindGlobal(const std::string& name) const {
  for (const GlobalVariable& g : globals) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

const Function* ParsedSource::FindFunction(const std::string& name) const {
  for (const Function& f : functions) {
    if (f.name == name && f.hasBody) return &f;
  }
  return nullptr;
}

// `out` is reset first, so after a failed parse it holds whatever was parsed up to the error.
bool ParseSource(PreprocessedSource source, ParsedSource* out, ParseError* error) {
  *out = ParsedSource();
  out->source = std::move(source);
  Parser parser(out, error);
  return parser.Run();
}

bool ParseFile(const std::string& path, ParsedSource* out, ParseError* error,
               const std::string& baseDirectory) {
  // The Timer's destructor adds the elapsed time to the parse total on every return, including a
  // preprocessing failure.
  const auto started = std::chrono::steady_clock::now();
  struct Timer {
    std::chrono::steady_clock::time_point started;
    ~Timer() {
      CompileTimesSoFar().parseSeconds +=
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  } timer{started};
  PreprocessedSource source;
  PreprocessError preprocessError;
  // A preprocessing failure passes on its own message, with the file set to `path` as given;
  // `line` is not set here.
  if (!PreprocessFile(path, {}, &source, &preprocessError, baseDirectory)) {
    error->message = preprocessError.message;
    error->file = path;
    return false;
  }
  return ParseSource(std::move(source), out, error);
}

}  // namespace gfx::hlsl
