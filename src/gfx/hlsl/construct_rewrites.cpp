/*
 * Rewrites HLSL constructs in a source text by tokenising it, collecting text edits against the
 * original offsets, then applying them from the end of the text backwards so that no edit shifts
 * the offsets of one still to come. Array casts `(T[N]) expr` become calls to fw_to_array_ helpers
 * followed by `.a`. Statements that assign to a vector constructor become calls to fw_unpack_
 * helpers. Flat brace initialisers of numeric arrays are re-nested by their dimensions.
 * RewriteConstructs records each helper it uses in ConstructHelpers, and HelperFunctions turns
 * that set into the HLSL definitions the rewritten text calls.
 */
#include "gfx/hlsl/construct_rewrites.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

namespace gfx::hlsl {

namespace {

// Offsets refer to the input text, not the output, which is why RewriteConstructs applies edits in
// descending order of begin.
struct Edit {
  size_t begin, end;  // the replaced span of the text; begin == end inserts
  std::string text;
};

bool IsOpen(const std::string& t) { return t == "(" || t == "[" || t == "{"; }
bool IsClose(const std::string& t) { return t == ")" || t == "]" || t == "}"; }

// The index of the token that closes the bracket at `open`, or tokens.size() - 1 (End).
size_t Matching(const std::vector<Token>& tokens, size_t open) {
  // All three bracket kinds share one depth counter, so their kinds are not told apart. An
  // unmatched bracket runs into the End token and yields its index, which callers detect by
  // checking the returned token's text.
  int depth = 0;
  for (size_t i = open; i < tokens.size(); ++i) {
    if (tokens[i].kind == TokenKind::End) return i;
    if (IsOpen(tokens[i].text)) ++depth;
    if (IsClose(tokens[i].text) && --depth == 0) return i;
  }
  return tokens.size() - 1;
}

// A numeric built-in type that can be an array's element: scalars, vectors and matrices.
bool NumericType(const std::string& word, TypeRef* type) {
  // Void is excluded explicitly on top of IsNumeric, so only types with a numeric base can be
  // array elements.
  return ParseBuiltinType(word, type) && type->IsNumeric() && type->base != BaseType::Void;
}

// The end (one past the last token) of the unary expression starting at `i`.
size_t UnaryExpressionEnd(const std::vector<Token>& tokens, size_t i) {
  // Prefix operators are skipped first. With no operand after them, the returned end is just past
  // those operators, so an empty operand gives back the starting index.
  while (i < tokens.size() && (tokens[i].text == "-" || tokens[i].text == "+" ||
                               tokens[i].text == "!" || tokens[i].text == "~"))
    ++i;
  if (i >= tokens.size() || tokens[i].kind == TokenKind::End) return i;
  if (tokens[i].text == "(") {
    // A parenthesised operand extends through its matching `)`.
    i = Matching(tokens, i) + 1;
  } else if (tokens[i].kind == TokenKind::Identifier || tokens[i].kind == TokenKind::Number) {
    ++i;
  } else {
    return i;
  }
  // Calls, indexing and member access.
  while (i < tokens.size()) {
    // Each postfix step extends the end. For example, `-a.b[2] + c` stops before `+`, so a cast
    // applies to `-a.b[2]` only, never to a whole binary expression.
    if (tokens[i].text == "(" || tokens[i].text == "[") {
      i = Matching(tokens, i) + 1;
    } else if (tokens[i].text == "." && i + 1 < tokens.size() &&
               tokens[i + 1].kind == TokenKind::Identifier) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

// For non-string tokens, the token text is exactly the source span. For strings, the end is found
// by searching for the next quote after the opening one, and a missing quote gives the end of the
// text.
size_t TokenEnd(const Token& t, const std::string& text) {
  if (t.kind != TokenKind::String) return t.offset + t.text.size();
  // A string token's text lacks its quotes.
  size_t close = text.find('"', t.offset + 1);
  return close == std::string::npos ? text.size() : close + 1;
}

// The value of an array dimension: a constant expression of numbers and static constants.
bool Dimension(const std::vector<Token>& tokens, size_t open, size_t close,
               const ParsedSource& source, int* value) {
  // The tokens strictly between the brackets are copied, and a default Token is appended to end
  // the expression for EvaluateConstant.
  std::vector<Token> expression(tokens.begin() + static_cast<long>(open) + 1,
                                tokens.begin() + static_cast<long>(close));
  Token end;
  expression.push_back(end);
  // Names resolve only to static globals whose initialisers can be evaluated, so a uniform or a
  // non-static global makes the dimension unknown.
  NameLookup lookup = [&source](const std::string& name, std::vector<float>* values) {
    const GlobalVariable* g = source.FindGlobal(name);
    return g && g->isStatic && source.EvaluateInitializer(*g, values);
  };
  std::vector<float> values;
  // The dimension must evaluate to exactly one value of at least 1. For example, `[N * 2]` with
  // `static const int N = 3` gives 6.
  if (!EvaluateConstant(expression, lookup, &values) || values.size() != 1 || values[0] < 1)
    return false;
  *value = static_cast<int>(values[0]);
  return true;
}

// `TYPE NAME[d1]..[dn] = { flat list }` with `{` at tokens[brace]: the list nested as the
// dimensions, or false when it is to stay as written.
bool NestInitialiser(const std::vector<Token>& tokens, const std::string& text, size_t equals,
                     const ParsedSource& source, Edit* edit) {
  // The caller guarantees that the token after `=` is `{`.
  const size_t brace = equals + 1;
  // Back from `=` over the dimensions to the name and the type.
  std::vector<int> dims;
  size_t i = equals;
  // The dimensions are walked from right to left and each one is inserted at the front, so
  // `m[2][3]` gives dims {2, 3} in declaration order.
  while (i > 0 && tokens[i - 1].text == "]") {
    size_t close = i - 1;
    int depth = 0;
    size_t open = close;
    // This scans back to the `[` that matches this `]`, and gives up if it reaches the first token
    // without finding one.
    for (;; --open) {
      if (tokens[open].text == "]") ++depth;
      if (tokens[open].text == "[" && --depth == 0) break;
      if (open == 0) return false;
    }
    int value = 0;
    if (!Dimension(tokens, open, close, source, &value)) return false;
    dims.insert(dims.begin(), value);
    i = open;
  }
  TypeRef type;
  // The declaration needs at least one dimension, an identifier just before the first `[`, and a
  // numeric built-in type before that name. An array of a struct type is therefore left alone.
  if (dims.empty() || i < 2 || tokens[i - 1].kind != TokenKind::Identifier ||
      !NumericType(tokens[i - 2].text, &type))
    return false;
  const size_t close = Matching(tokens, brace);
  // An unterminated list ends at End rather than at `}`, and is refused.
  if (tokens[close].text != "}") return false;
  // The top-level items of the list.
  std::vector<std::pair<size_t, size_t>> items;  // token ranges
  size_t start = brace + 1;
  // Items are split at top-level commas, and the pass at k == close flushes the last item.
  // Brackets inside an item are skipped whole, and empty items, such as the gap after a trailing
  // comma, are dropped by the k > start test.
  for (size_t k = brace + 1; k <= close; ++k) {
    if (k < close && IsOpen(tokens[k].text)) {
      if (tokens[k].text == "{") return false;  // nested already
      k = Matching(tokens, k);
      continue;
    }
    if (k == close || tokens[k].text == ",") {
      if (k > start) items.push_back({start, k});
      start = k + 1;
    }
  }
  // The total number of elements is the product of the dimensions, for example 4 * 4 = 16 for
  // `float m[4][4]`.
  int elements = 1;
  for (int d : dims) elements *= d;
  const int components = type.rows * type.cols;
  // Take `float2 v[2] = {1, 2, 3, 4}`: elements is 2, components is 2 and there are 4 items, so
  // each element is built from two consecutive items as `float2(1, 2)` and `float2(3, 4)`.
  const bool perComponent =
      components > 1 && static_cast<int>(items.size()) == elements * components;
  if (!perComponent && static_cast<int>(items.size()) != elements) return false;
  // A one-dimensional list with one value per element already has the nesting it needs.
  if (dims.size() == 1 && !perComponent) return false;  // already the shape it has
  // An item's text is copied from the source, from its first token to the end of its last, so the
  // spacing and expressions inside it are kept.
  auto itemText = [&](size_t first, size_t last) {
    return text.substr(tokens[first].offset,
                       TokenEnd(tokens[last - 1], text) - tokens[first].offset);
  };
  std::vector<std::string> values;
  for (int e = 0; e < elements; ++e) {
    if (!perComponent) {
      values.push_back(itemText(items[e].first, items[e].second));
      continue;
    }
    // The constructor uses the type as written in the declaration.
    std::string value = tokens[i - 2].text + "(";
    for (int c = 0; c < components; ++c) {
      const auto& item = items[static_cast<size_t>(e * components + c)];
      value += (c ? ", " : "") + itemText(item.first, item.second);
    }
    values.push_back(value + ")");
  }
  // Nested braces, outermost dimension first.
  size_t next = 0;
  // Values are consumed in order at the innermost level. For dims {2, 2} and values a, b, c, d,
  // this produces `{{a, b}, {c, d}}`.
  std::function<std::string(size_t)> nest = [&](size_t level) {
    if (level == dims.size()) return values[next++];
    std::string out = "{";
    for (int k = 0; k < dims[level]; ++k) out += (k ? ", " : "") + nest(level + 1);
    return out + "}";
  };
  // The edit replaces the whole list, from `{` through `}`.
  edit->begin = tokens[brace].offset;
  edit->end = tokens[close].offset + 1;
  edit->text = nest(0);
  return true;
}

}  // namespace

// Dword maps to uint, and every base not listed here, including any future one, falls back to
// float.
std::string ScalarName(BaseType base) {
  switch (base) {
    case BaseType::Bool:
      return "bool";
    case BaseType::Int:
      return "int";
    case BaseType::UInt:
    case BaseType::Dword:
      return "uint";
    default:
      return "float";
  }
}

std::string RewriteConstructs(const std::string& text, const ParsedSource& source,
                              ConstructHelpers* helpers) {
  const std::vector<Token> tokens = Tokenize(text);
  std::vector<Edit> edits;
  // The last token, End, is never the start of a match.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    TypeRef type;
    // (T[N]) expression
    if (tokens[i].text == "(" && i + 5 < tokens.size() && tokens[i + 2].text == "[" &&
        tokens[i + 4].text == "]" && tokens[i + 5].text == ")" &&
        tokens[i + 3].kind == TokenKind::Number && NumericType(tokens[i + 1].text, &type) &&
        !type.isMatrix && !type.isVector) {
      const size_t end = UnaryExpressionEnd(tokens, i + 6);
      // A cast with no operand after it, for example one followed by `;`, is left as written.
      if (end == i + 6) continue;
      // For example, `(float[3]) v` gives the name float_3. The cast is replaced with
      // `fw_to_array_float_3(`, and `).a` is inserted after `v`.
      const std::string name =
          ScalarName(type.base) + "_" + std::to_string(std::atoi(tokens[i + 3].text.c_str()));
      helpers->arrayCasts.insert(name);
      edits.push_back({tokens[i].offset, tokens[i + 5].offset + 1, "fw_to_array_" + name + "("});
      // This edit is an insertion at the operand's end, so its begin equals its end.
      edits.push_back({TokenEnd(tokens[end - 1], text), TokenEnd(tokens[end - 1], text), ").a"});
      continue;
    }
    // TYPE(a, b, ...) = value; as a statement
    if ((i == 0 || tokens[i - 1].text == ";" || tokens[i - 1].text == "{" ||
         tokens[i - 1].text == "}" || tokens[i - 1].text == ")" || tokens[i - 1].text == "else") &&
        tokens[i + 1].text == "(" && NumericType(tokens[i].text, &type) && type.isVector) {
      const size_t close = Matching(tokens, i + 1);
      // Only a constructor whose parentheses are directly followed by `=` counts as an assignment
      // target.
      if (close + 1 >= tokens.size() || tokens[close + 1].text != "=") continue;
      size_t end = close + 2;
      // The value runs to the statement's `;`, with bracketed groups skipped whole so that a `;`
      // inside them is not taken as the end.
      while (end < tokens.size() && tokens[end].kind != TokenKind::End && tokens[end].text != ";") {
        end = IsOpen(tokens[end].text) ? Matching(tokens, end) + 1 : end + 1;
      }
      if (end >= tokens.size() || tokens[end].text != ";") continue;
      // Counting top-level commas gives the number of parts, so `float3(a, b) = v;` has 2.
      int parts = 1;
      for (size_t k = i + 2; k < close; ++k) {
        if (IsOpen(tokens[k].text))
          k = Matching(tokens, k);
        else if (tokens[k].text == ",")
          ++parts;
      }
      const std::string vector = ScalarName(type.base) + std::to_string(type.cols);
      helpers->unpacks.insert({vector, parts});
      const std::string parts_text =
          text.substr(tokens[i + 2].offset, tokens[close].offset - tokens[i + 2].offset);
      const std::string value =
          text.substr(tokens[close + 2].offset, tokens[end].offset - tokens[close + 2].offset);
      // The edit stops before `;`, which stays in place. `float3(a, b) = v;` becomes
      // `fw_unpack_float3_2((float3)(v), a, b);`.
      edits.push_back({tokens[i].offset, tokens[end].offset,
                       "fw_unpack_" + vector + "_" + std::to_string(parts) + "((" + vector + ")(" +
                           value + "), " + parts_text + ")"});
      // Jumping to `;` keeps tokens inside the statement from being matched again.
      i = end;
      continue;
    }
    if (tokens[i].text == "=" && tokens[i + 1].text == "{") {
      Edit edit;
      if (NestInitialiser(tokens, text, i, source, &edit)) edits.push_back(edit);
    }
  }
  // Descending begin applies later edits first. The stable sort keeps edits that share an offset
  // in the order they were found.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
  std::string out = text;
  for (const Edit& edit : edits) {
    // The line breaks of a list written over several lines are kept, after it, so that the
    // lines that follow keep their numbers.
    const auto breaks = std::count(out.begin() + static_cast<long>(edit.begin),
                                   out.begin() + static_cast<long>(edit.end), '\n');
    out.replace(edit.begin, edit.end - edit.begin, edit.text + std::string(breaks, '\n'));
  }
  return out;
}

std::string HelperFunctions(const ConstructHelpers& helpers) {
  std::ostringstream out;
  for (const std::string& name : helpers.arrayCasts) {
    // The name has the form scalar_count, as built by RewriteConstructs, so the text before `_` is
    // the element type and the digits after it are the count.
    const size_t underscore = name.find('_');
    const std::string element = name.substr(0, underscore);
    const int count = std::atoi(name.c_str() + underscore + 1);
    const std::string type = "fw_array_" + name;
    // The array is wrapped in a struct, and the call site's trailing `.a` reads the array member.
    out << "struct " << type << " { " << element << " a[" << count << "]; };\n";
    // One overload per operand of enough components, in float and in int.
    for (const char* scalar : {"float", "int"}) {
      // Overloads run from count components up to 4. For float_3 this gives float3 and float4
      // operands, plus int3 and int4. k == 1 stands for a scalar parameter.
      for (int k = std::max(count, 1); k <= 4; ++k) {
        out << type << " fw_to_array_" << name << "(" << scalar;
        if (k > 1) out << k;
        out << " v) { " << type << " r;";
        // Element c takes component c, converted to the element type, and any extra components are
        // ignored.
        for (int c = 0; c < count; ++c)
          out << " r.a[" << c << "] = (" << element << ")"
              << (k > 1 ? "v[" + std::to_string(c) + "]" : "v") << ";";
        out << " return r; }\n";
      }
    }
  }
  // One overload per way of splitting the vector's components into the parts, in order.
  for (const auto& unpack : helpers.unpacks) {
    // Named copies: clang before 16 does not let a lambda capture structured bindings.
    const std::string& vector = unpack.first;
    const int parts = unpack.second;
    // For example, "float3" splits into the scalar "float" and size 3.
    const std::string scalar = vector.substr(0, vector.size() - 1);
    const int size = vector.back() - '0';
    std::vector<int> sizes(static_cast<size_t>(parts), 1);
    // This enumerates every split in which each part gets at least one component and the parts
    // cover all of them in order. For float3 with 2 parts, the sizes (1, 2) and (2, 1) give `p0 =
    // v.x; p1 = v.yz;` and `p0 = v.xy; p1 = v.z;`.
    std::function<void(int, int)> split = [&](int part, int left) {
      if (part == parts - 1) {
        if (left < 1) return;
        sizes[static_cast<size_t>(part)] = left;
        out << "void fw_unpack_" << vector << "_" << parts << "(" << vector << " v";
        for (int p = 0; p < parts; ++p) {
          out << ", out " << scalar;
          if (sizes[static_cast<size_t>(p)] > 1) out << sizes[static_cast<size_t>(p)];
          out << " p" << p;
        }
        out << ") {";
        int component = 0;
        for (int p = 0; p < parts; ++p) {
          out << " p" << p << " = v.";
          // Swizzle letters are used up in order across all the parts.
          for (int c = 0; c < sizes[static_cast<size_t>(p)]; ++c) out << "xyzw"[component++];
          out << ";";
        }
        out << " }\n";
        return;
      }
      for (int n = 1; n < left; ++n) {
        sizes[static_cast<size_t>(part)] = n;
        split(part + 1, left - n);
      }
    };
    // With more parts than components no split exists, so no overload is written.
    if (parts <= size) split(0, size);
  }
  return out.str();
}

}  // namespace gfx::hlsl
