/*
 * Runs a C-style preprocessor over HLSL source text. It strips comments, joins continued lines,
 * evaluates #if/#ifdef/#elif/#else/#endif, expands object-like and function-like macros with # and
 * ##, and splices in #include files whose names are matched to disk without regard to case.
 * PreprocessFile resolves and reads a file, and PreprocessText seeds a Preprocessor with the given
 * defines; ProcessText then walks the lines and calls itself for each include. Each output line is
 * appended together with a matching file/line entry, so Locate can map an output line back to its
 * source. The first error stops processing and is stored as "file(line): message".
 */
#include "gfx/hlsl/preprocessor.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace gfx::hlsl {

namespace {

// The cast to unsigned char keeps negative char values out of the <cctype> functions, where they
// would be undefined.
bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// An object-like macro has functionLike false and no params; body is the trimmed replacement text.
struct Macro {
  bool functionLike = false;
  std::vector<std::string> params;
  std::string body;
};

// Reads in binary mode, so any '\r' bytes reach SplitLogicalLines, which drops them; on failure
// `out` is left untouched.
bool ReadWholeFile(const std::string& path, std::string* out) {
  // A directory opens as a stream on Linux; it is not a source file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream buffer;
  buffer << file.rdbuf();
  *out = buffer.str();
  return true;
}

// Byte-by-byte comparison that ignores case, used to match a written path segment against a
// directory entry; names of different length never match.
bool SameNameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// Maps a name as written to one that exists, walking segment by segment and swapping each missing
// segment for a directory entry that differs only in case. For example, "Shaders\\Common.hlsli"
// with "shaders/common.hlsli" on disk gives "shaders/common.hlsli". The result stays relative to
// root and is never joined with it. If any segment has no match, the normalized name as written is
// returned, so the caller's open fails under that name.
std::string FindSourcePath(const std::string& name, const std::string& root) {
  std::string slashed = name;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const std::filesystem::path written = std::filesystem::path(slashed).lexically_normal();
  // Joins with root only when root is set and the path is relative, matching Preprocessor::OnDisk.
  auto onDisk = [&](const std::filesystem::path& p) {
    return root.empty() || p.is_absolute() ? p : std::filesystem::path(root) / p;
  };
  std::error_code error;
  // Fast path: an exact match needs no directory listing.
  if (std::filesystem::exists(onDisk(written), error)) return written.string();
  std::filesystem::path found;
  for (const std::filesystem::path& part : written) {
    const std::string segment = part.string();
    std::filesystem::path next = found / part;
    // "..", the root and a drive name cannot be found by listing a folder, so they are kept as
    // written, as is any segment that already exists with its exact case.
    if (segment == ".." || segment == "/" || part.has_root_name() ||
        std::filesystem::exists(onDisk(next), error)) {
      found = next;
      continue;
    }
    // The folder's entry that differs only in case; of several, the first in byte order.
    std::string match;
    // An empty `found` means the first segment is being resolved, so root itself (or the working
    // directory) is listed.
    const std::filesystem::path folder = onDisk(found.empty() ? std::filesystem::path(".") : found);
    // An error while opening or stepping the iterator ends the loop with no match, which then
    // returns the name as written.
    std::filesystem::directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      const std::string entry = it->path().filename().string();
      // Picking the smallest name makes the result independent of the order in which the directory
      // is listed.
      if (SameNameNoCase(entry, segment) && (match.empty() || entry < match)) match = entry;
    }
    if (match.empty()) return written.string();
    found /= match;
  }
  return found.string();
}

namespace {

// Removes comments and joins continued lines. Each removed line break is re-emitted after the
// joined line so line numbers stay aligned with the file.
std::vector<std::string> SplitLogicalLines(const std::string& text) {
  // First pass: copy the text without comments or '\r'. Second pass: split it into lines, folding
  // backslash-newline joins.
  std::string clean;
  clean.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    // The newline that ends a line comment is left in place so that the line still ends.
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    // A block comment becomes one space so the tokens on either side do not merge; its newlines
    // are kept for numbering. An unterminated comment runs to the end of the text.
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      i += 2;
      clean += ' ';
      while (i < n && !(text[i] == '*' && i + 1 < n && text[i + 1] == '/')) {
        if (text[i] == '\n') clean += '\n';
        ++i;
      }
      i += 2;
      continue;
    }
    if (c == '"') {
      clean += c;
      ++i;
      while (i < n && text[i] != '"' && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < n) clean += text[i++];
        clean += text[i++];
      }
      if (i < n && text[i] == '"') clean += text[i++];
      continue;
    }
    // Dropping '\r' makes CRLF files split the same way as LF files.
    if (c == '\r') {
      ++i;
      continue;
    }
    clean += c;
    ++i;
  }
  std::vector<std::string> lines;
  std::string current;
  int pendingBreaks = 0;
  // pendingBreaks counts the joins in the current line; that many empty lines follow it. For
  // example, "a \\\n b\nc" gives "a  b", "", "c": three lines, just as in the file.
  for (size_t k = 0; k < clean.size(); ++k) {
    if (clean[k] == '\\' && k + 1 < clean.size() && clean[k + 1] == '\n') {
      ++pendingBreaks;
      ++k;
      continue;
    }
    if (clean[k] == '\n') {
      lines.push_back(current);
      current.clear();
      for (; pendingBreaks > 0; --pendingBreaks) lines.emplace_back();
      continue;
    }
    current += clean[k];
  }
  // The last line is always pushed, so text ending in '\n' gives a trailing empty line ("x\n"
  // gives "x", "").
  lines.push_back(current);
  for (; pendingBreaks > 0; --pendingBreaks) lines.emplace_back();
  return lines;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Integer expression evaluator for #if. Arithmetic wraps around in 64 bits instead of
// overflowing (a damaged file's huge numbers give some value, never undefined behaviour), and
// nesting is bounded so that a line of a thousand "(" or "-" fails instead of exhausting the
// stack.
class ConditionParser {
 public:
  // Holds a reference, so `text` must outlive the parser.
  explicit ConditionParser(const std::string& text) : text_(text) {}
  // Succeeds only if no step failed and the whole text was consumed; "1 2" fails because "2" is
  // left over.
  bool Evaluate(long long* value) {
    *value = Conditional();
    SkipSpace();
    return ok_ && pos_ == text_.size();
  }

 private:
  static constexpr int kMaxDepth = 256;
  // The operations are done in unsigned arithmetic, where overflow is defined as modulo 2^64, and
  // the result is converted back to signed.
  static long long Wrap(unsigned long long v) { return static_cast<long long>(v); }
  static long long Add(long long a, long long b) {
    return Wrap(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
  }
  static long long Sub(long long a, long long b) {
    return Wrap(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
  }
  static long long Mul(long long a, long long b) {
    return Wrap(static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b));
  }
  // LLONG_MIN / -1 wraps to LLONG_MIN, its remainder is 0.
  long long Div(long long a, long long b, bool remainder) {
    if (b == 0) {
      ok_ = false;
      return 0;
    }
    if (b == -1) return remainder ? 0 : Sub(0, a);
    return remainder ? a % b : a / b;
  }

  // Counts one level of recursion for as long as it lives; past the bound the expression fails
  // and the rest of the text is skipped, so every level above returns at once.
  struct Nesting {
    ConditionParser* parser;
    bool ok;
    // The depth is incremented even when the bound is passed, so the destructor's decrement keeps
    // it balanced.
    explicit Nesting(ConditionParser* p) : parser(p), ok(++p->depth_ <= kMaxDepth) {
      if (!ok) {
        p->ok_ = false;
        p->pos_ = p->text_.size();
      }
    }
    ~Nesting() { --parser->depth_; }
  };

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  // Skips leading space, then matches `op` literally. A one-character operator is refused when it
  // is the start of a longer one. For example, in "1 && 0", BitAnd's Accept("&") fails, so
  // LogicalAnd takes "&&".
  bool Accept(const char* op) {
    SkipSpace();
    size_t len = std::char_traits<char>::length(op);
    if (text_.compare(pos_, len, op) != 0) return false;
    // Do not take "<" from "<<" or "<=", "&" from "&&", and so on.
    if (len == 1 && pos_ + 1 < text_.size()) {
      char next = text_[pos_ + 1];
      char c = op[0];
      if ((c == '<' || c == '>') && (next == c || next == '=')) return false;
      if ((c == '&' || c == '|') && next == c) return false;
      if ((c == '!' || c == '=') && next == '=') return false;
    }
    pos_ += len;
    return true;
  }
  // Each level below calls the next tighter one, so precedence runs as in C from ?: down to unary
  // operators. The ternary recurses into Conditional for both branches, which makes it
  // right-associative.
  long long Conditional() {
    Nesting nesting(this);
    if (!nesting.ok) return 0;
    long long c = LogicalOr();
    if (Accept("?")) {
      long long a = Conditional();
      if (!Accept(":")) ok_ = false;
      long long b = Conditional();
      return c ? a : b;
    }
    return c;
  }
  // The logical operators normalize their results to 0 or 1.
  long long LogicalOr() {
    long long v = LogicalAnd();
    while (Accept("||")) {
      long long r = LogicalAnd();
      v = (v || r) ? 1 : 0;
    }
    return v;
  }
  long long LogicalAnd() {
    long long v = BitOr();
    while (Accept("&&")) {
      long long r = BitOr();
      v = (v && r) ? 1 : 0;
    }
    return v;
  }
  long long BitOr() {
    long long v = BitXor();
    while (Accept("|")) v |= BitXor();
    return v;
  }
  long long BitXor() {
    long long v = BitAnd();
    while (Accept("^")) v ^= BitAnd();
    return v;
  }
  long long BitAnd() {
    long long v = Equality();
    while (Accept("&")) v &= Equality();
    return v;
  }
  // Comparisons give 0 or 1 and chain from the left: "1 == 1 == 1" is (1 == 1) == 1, which is 1.
  long long Equality() {
    long long v = Relational();
    for (;;) {
      if (Accept("=="))
        v = v == Relational();
      else if (Accept("!="))
        v = v != Relational();
      else
        return v;
    }
  }
  long long Relational() {
    long long v = Shift();
    for (;;) {
      if (Accept("<="))
        v = v <= Shift();
      else if (Accept(">="))
        v = v >= Shift();
      else if (Accept("<"))
        v = v < Shift();
      else if (Accept(">"))
        v = v > Shift();
      else
        return v;
    }
  }
  // The shift count is masked to 0..63 so that a large or negative count has a defined result; 1
  // << 65 gives 2.
  long long Shift() {
    long long v = Additive();
    for (;;) {
      if (Accept("<<"))
        v = v << (Additive() & 63);
      else if (Accept(">>"))
        v = v >> (Additive() & 63);
      else
        return v;
    }
  }
  long long Additive() {
    long long v = Multiplicative();
    for (;;) {
      if (Accept("+"))
        v = Add(v, Multiplicative());
      else if (Accept("-"))
        v = Sub(v, Multiplicative());
      else
        return v;
    }
  }
  long long Multiplicative() {
    long long v = Unary();
    for (;;) {
      if (Accept("*")) {
        v = Mul(v, Unary());
      } else if (Accept("/")) {
        v = Div(v, Unary(), false);
      } else if (Accept("%")) {
        v = Div(v, Unary(), true);
      } else {
        return v;
      }
    }
  }
  // Unary operators recurse into each other without passing through Conditional, so this level
  // counts depth as well; 300 "-" in a row fail instead of recursing that deep.
  long long Unary() {
    Nesting nesting(this);
    if (!nesting.ok) return 0;
    if (Accept("!")) return !Unary();
    if (Accept("~")) return ~Unary();
    if (Accept("-")) return Sub(0, Unary());
    if (Accept("+")) return Unary();
    return Primary();
  }
  // Accepts only parentheses and numbers; EvaluateCondition has already turned every identifier
  // into a number.
  long long Primary() {
    SkipSpace();
    if (Accept("(")) {
      long long v = Conditional();
      if (!Accept(")")) ok_ = false;
      return v;
    }
    if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      const char* start = text_.c_str() + pos_;
      char* end = nullptr;
      // Base 0 takes C prefixes: "0x10" reads 16 and "010" reads 8. A value out of range is
      // clamped by strtoll.
      long long v = std::strtoll(start, &end, 0);
      pos_ += end - start;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;  // 1u, 2L, 1.0f
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      }
      return v;
    }
    ok_ = false;
    return 0;
  }

  const std::string& text_;
  size_t pos_ = 0;
  int depth_ = 0;  // levels of Conditional and Unary entered
  bool ok_ = true;
};

// One instance serves one PreprocessText call. macros_ is shared by the top file and all its
// includes, so a macro defined in an include stays visible to the includer after it. The
// conditional stack is per file, so each #if must close in the file that opened it.
class Preprocessor {
 public:
  Preprocessor(const std::map<std::string, std::string>& defines, PreprocessedSource* out,
               PreprocessError* error)
      : out_(out), error_(error) {
    // Each supplied define becomes an object-like macro whose body is the value exactly as given.
    for (const auto& [name, value] : defines) macros_[name] = Macro{false, {}, value};
  }

  // `directory` is where the top file's quoted includes are looked up, and it is also kept as the
  // folder tried first for <...> includes from any file.
  bool Run(const std::string& text, const std::string& name, const std::string& directory,
           const std::string& baseDirectory) {
    rootDirectory_ = directory;
    baseDirectory_ = baseDirectory;
    return ProcessText(text, name, directory, 0);
  }

 private:
  // Returns false so callers can `return Fail(...)`; as every caller returns at once, only the
  // first error is recorded.
  bool Fail(const std::string& file, int line, const std::string& what) {
    std::ostringstream message;
    message << file << "(" << line << "): " << what;
    error_->message = message.str();
    return false;
  }

  // Every call adds exactly one text line and one lines entry, which keeps output line k matched
  // with lines[k - 1] for Locate.
  void Emit(const std::string& text, const std::string& file, int line) {
    out_->text += text;
    out_->text += '\n';
    out_->lines.push_back({file, line});
  }

  bool ProcessText(const std::string& text, const std::string& file, const std::string& directory,
                   int depth) {
    // The bound stops include cycles: a file that includes itself fails once depth 33 is reached.
    if (depth > 32) return Fail(file, 1, "#include nested too deeply");
    std::vector<std::string> lines = SplitLogicalLines(text);
    // Each entry: {this branch active, some branch taken already, parent active}.
    struct Conditional {
      bool active;
      bool taken;
      bool parentActive;
      // Set by #else, so that a later #elif or #else in the same group is rejected.
      bool sawElse;
    };
    std::vector<Conditional> stack;
    // Lines outside any #if are active.
    auto active = [&] { return stack.empty() || stack.back().active; };
    // #line renames the file and renumbers the lines that follow it.
    std::string shownFile = file;
    // Added to the physical line number so that #line can renumber the lines after it.
    int lineDelta = 0;
    for (size_t index = 0; index < lines.size(); ++index) {
      const int lineNumber = static_cast<int>(index) + 1 + lineDelta;
      std::string line = Trim(lines[index]);
      if (line.empty() || line[0] != '#') {
        // Lines in an inactive branch are emitted empty so that numbering holds.
        if (!active()) {
          Emit(std::string(), shownFile, lineNumber);
          continue;
        }
        // A macro call whose arguments go on over the next lines is expanded as one line; the
        // lines it took are emitted empty so the numbering stays.
        std::string joined = lines[index];
        size_t consumed = 0;
        // Joining stops at the end of the file, at a directive line, or after 256 extra lines.
        // Expand then leaves a call that is still open as written.
        while (UnterminatedCall(joined) && index + consumed + 1 < lines.size() &&
               Trim(lines[index + consumed + 1]).rfind('#', 0) != 0 && consumed < 256) {
          ++consumed;
          joined += ' ';
          joined += lines[index + consumed];
        }
        Emit(Expand(joined, {}), shownFile, lineNumber);
        for (size_t k = 1; k <= consumed; ++k)
          Emit(std::string(), shownFile, lineNumber + static_cast<int>(k));
        index += consumed;
        continue;
      }
      // Space between '#' and the word is allowed, so "#  define X 1" is still a define.
      std::string rest = Trim(line.substr(1));
      size_t wordEnd = 0;
      while (wordEnd < rest.size() && IsIdentChar(rest[wordEnd])) ++wordEnd;
      const std::string directive = rest.substr(0, wordEnd);
      const std::string argument = Trim(rest.substr(wordEnd));
      // A directive line yields an empty output line; #include takes it back out.
      Emit("", shownFile, lineNumber);
      if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
        // In an inactive region a nested #if still pushes an entry so that #endif pairs correctly,
        // but its condition is never evaluated, so no branch of it can become active.
        bool parentActive = active();
        bool value = false;
        if (parentActive) {
          if (directive == "if") {
            if (!EvaluateCondition(argument, &value))
              return Fail(shownFile, lineNumber, "bad #if expression: " + argument);
          } else {
            std::string macroName = FirstIdentifier(argument);
            if (macroName.empty())
              return Fail(shownFile, lineNumber, "#" + directive + " needs a name");
            // Only the first identifier counts; text after it is ignored.
            value = (macros_.count(macroName) != 0) == (directive == "ifdef");
          }
        }
        stack.push_back({parentActive && value, value, parentActive, false});
      } else if (directive == "elif") {
        if (stack.empty() || stack.back().sawElse)
          return Fail(shownFile, lineNumber, "#elif without #if");
        Conditional& top = stack.back();
        bool value = false;
        // Once a branch has been taken, the expressions of later #elif lines are not evaluated.
        if (top.parentActive && !top.taken) {
          if (!EvaluateCondition(argument, &value))
            return Fail(shownFile, lineNumber, "bad #elif expression: " + argument);
        }
        top.active = top.parentActive && !top.taken && value;
        top.taken = top.taken || value;
      } else if (directive == "else") {
        if (stack.empty() || stack.back().sawElse)
          return Fail(shownFile, lineNumber, "#else without #if");
        Conditional& top = stack.back();
        top.active = top.parentActive && !top.taken;
        top.taken = true;
        top.sawElse = true;
      } else if (directive == "endif") {
        if (stack.empty()) return Fail(shownFile, lineNumber, "#endif without #if");
        stack.pop_back();
      } else if (!active()) {
        continue;
      } else if (directive == "define") {
        if (!Define(argument)) return Fail(shownFile, lineNumber, "bad #define");
      } else if (directive == "undef") {
        // Erasing a name that is not defined, or an empty name, changes nothing.
        macros_.erase(FirstIdentifier(argument));
      } else if (directive == "include") {
        std::string target;
        bool quoted = false;
        // The argument is macro-expanded before its delimiters are looked at, so "#include NAME"
        // works when NAME expands to a quoted or bracketed name.
        std::string expanded = Trim(Expand(argument, {}));
        if (expanded.size() >= 2 && expanded.front() == '"') {
          size_t close = expanded.find('"', 1);
          if (close == std::string::npos) return Fail(shownFile, lineNumber, "bad #include");
          target = expanded.substr(1, close - 1);
          quoted = true;
        } else if (expanded.size() >= 2 && expanded.front() == '<') {
          size_t close = expanded.find('>', 1);
          if (close == std::string::npos) return Fail(shownFile, lineNumber, "bad #include");
          target = expanded.substr(1, close - 1);
        } else {
          return Fail(shownFile, lineNumber, "bad #include");
        }
        // Names are written for Windows: see FindSourcePath.
        auto find = [&](const std::string& folder) {
          return std::filesystem::path(
              FindSourcePath(folder.empty() ? target : folder + "/" + target, baseDirectory_));
        };
        // Quoted names are resolved against the including file's folder. Bracketed names try
        // rootDirectory_ first and fall back to the including file's folder.
        std::filesystem::path full = find(quoted ? directory : rootDirectory_);
        std::error_code ignored;
        if (!quoted && !std::filesystem::exists(OnDisk(full), ignored)) full = find(directory);
        std::string included;
        if (!ReadWholeFile(OnDisk(full).string(), &included))
          return Fail(shownFile, lineNumber, "cannot open include file " + target);
        // The include's lines replace the directive's line in the output.
        out_->text.pop_back();
        size_t lastBreak = out_->text.rfind('\n');
        out_->text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
        out_->lines.pop_back();
        // The resolved path becomes the included file's shown name, and its folder becomes the
        // base for that file's own quoted includes.
        if (!ProcessText(included, full.string(), full.parent_path().string(), depth + 1))
          return false;
      } else if (directive == "error") {
        return Fail(shownFile, lineNumber, "#error " + argument);
      } else if (directive == "line") {
        // #line N ["file"]: the next line is line N (of that file).
        std::string expanded = Trim(Expand(argument, {}));
        char* end = nullptr;
        long number = std::strtol(expanded.c_str(), &end, 10);
        if (end == expanded.c_str() || number < 0) return Fail(shownFile, lineNumber, "bad #line");
        std::string rest = Trim(std::string(end));
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
          shownFile = rest.substr(1, rest.size() - 2);
        lineDelta += static_cast<int>(number) - (lineNumber + 1);
      } else if (directive == "pragma" || directive.empty()) {
        // Nothing to do: no pragma changes how this system compiles.
      } else {
        return Fail(shownFile, lineNumber, "unknown directive #" + directive);
      }
    }
    // An unclosed #if is reported at the last line, under the file's own name rather than any
    // #line name.
    if (!stack.empty()) return Fail(file, static_cast<int>(lines.size()), "#if without #endif");
    return true;
  }

  // True when `text` ends inside the argument list of a function-like macro call.
  bool UnterminatedCall(const std::string& text) const {
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
      char c = text[i];
      if (c == '"') {
        ++i;
        while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        ++i;
        continue;
      }
      if (!IsIdentStart(c)) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
          while (i < n && IsIdentChar(text[i])) ++i;
        } else {
          ++i;
        }
        continue;
      }
      size_t start = i;
      while (i < n && IsIdentChar(text[i])) ++i;
      auto found = macros_.find(text.substr(start, i - start));
      if (found == macros_.end() || !found->second.functionLike) continue;
      size_t j = i;
      while (j < n && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      if (j >= n || text[j] != '(') continue;
      int depth = 0;
      for (; j < n; ++j) {
        if (text[j] == '(') ++depth;
        if (text[j] == ')' && --depth == 0) break;
      }
      if (j >= n) return true;
      i = j + 1;
    }
    return false;
  }

  // Returns an empty string when the first non-space character cannot start an identifier.
  static std::string FirstIdentifier(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    if (i < text.size() && IsIdentStart(text[i])) {
      while (i < text.size() && IsIdentChar(text[i])) ++i;
    }
    return text.substr(start, i - start);
  }

  // The name must start at the first character of `argument`, and "(" must follow it directly to
  // make a function-like macro, so "F (x)" is object-like with body "(x)". Empty parameters are
  // dropped, so "F()" has none. A second #define of a name replaces the first.
  bool Define(const std::string& argument) {
    size_t i = 0;
    if (argument.empty() || !IsIdentStart(argument[0])) return false;
    while (i < argument.size() && IsIdentChar(argument[i])) ++i;
    std::string name = argument.substr(0, i);
    Macro macro;
    if (i < argument.size() && argument[i] == '(') {
      macro.functionLike = true;
      size_t close = argument.find(')', i);
      if (close == std::string::npos) return false;
      std::string params = argument.substr(i + 1, close - i - 1);
      std::stringstream list(params);
      std::string param;
      while (std::getline(list, param, ',')) {
        param = Trim(param);
        if (!param.empty()) macro.params.push_back(param);
      }
      i = close + 1;
    }
    macro.body = Trim(argument.substr(i));
    macros_[name] = macro;
    return true;
  }

  // Works in three stages: defined() is resolved first, because expansion would remove the macro
  // names; then macros are expanded; then any identifier left over becomes 0 ("true" becomes 1)
  // before ConditionParser runs. With FOO defined as 2, "defined(FOO) && FOO > 1" becomes " 1  &&
  // 2 > 1", which gives 1.
  bool EvaluateCondition(const std::string& expression, bool* value) {
    // Resolve defined(X) / defined X before expansion.
    std::string resolved;
    for (size_t i = 0; i < expression.size();) {
      if (IsIdentStart(expression[i])) {
        size_t start = i;
        while (i < expression.size() && IsIdentChar(expression[i])) ++i;
        std::string word = expression.substr(start, i - start);
        if (word == "defined") {
          size_t j = i;
          while (j < expression.size() && std::isspace(static_cast<unsigned char>(expression[j])))
            ++j;
          bool paren = j < expression.size() && expression[j] == '(';
          if (paren) ++j;
          std::string name = FirstIdentifier(expression.substr(j));
          // Moves j to just past the name that was read.
          j = expression.find(name, j) + name.size();
          if (paren) {
            while (j < expression.size() && expression[j] != ')') ++j;
            ++j;
          }
          resolved += macros_.count(name) ? " 1 " : " 0 ";
          i = j;
        } else {
          resolved += word;
        }
      } else {
        resolved += expression[i++];
      }
    }
    std::string expanded = Expand(resolved, {});
    // Identifiers left after expansion count as 0, as in C.
    std::string numeric;
    for (size_t i = 0; i < expanded.size();) {
      if (IsIdentStart(expanded[i])) {
        size_t start = i;
        while (i < expanded.size() && IsIdentChar(expanded[i])) ++i;
        std::string word = expanded.substr(start, i - start);
        numeric += word == "true" ? " 1 " : " 0 ";
      } else if (std::isdigit(static_cast<unsigned char>(expanded[i]))) {
        // A number is copied whole, with its suffix and '.', so the suffix is not turned into 0 as
        // an identifier ("1u" stays "1u" and does not become "1 0 ").
        while (i < expanded.size() && (IsIdentChar(expanded[i]) || expanded[i] == '.'))
          numeric += expanded[i++];
      } else {
        numeric += expanded[i++];
      }
    }
    long long result = 0;
    ConditionParser parser(numeric);
    if (!parser.Evaluate(&result)) return false;
    *value = result != 0;
    return true;
  }

  // Expands the macros in `text`; names in `disabled` are being expanded already.
  std::string Expand(const std::string& text, const std::set<std::string>& disabled) {
    std::string result;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
      char c = text[i];
      if (c == '"') {
        size_t start = i++;
        while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
        // An escape at the end of the text can move i past n; the min keeps substr in range.
        i = std::min(i + 1, n);
        result += text.substr(start, i - start);
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        while (i < n && (IsIdentChar(text[i]) || text[i] == '.')) result += text[i++];
        continue;
      }
      if (!IsIdentStart(c)) {
        result += c;
        ++i;
        continue;
      }
      size_t start = i;
      while (i < n && IsIdentChar(text[i])) ++i;
      std::string word = text.substr(start, i - start);
      auto found = macros_.find(word);
      if (found == macros_.end() || disabled.count(word)) {
        result += word;
        continue;
      }
      const Macro& macro = found->second;
      std::set<std::string> inner = disabled;
      inner.insert(word);
      if (!macro.functionLike) {
        result += Expand(macro.body, inner);
        continue;
      }
      size_t j = i;
      while (j < n && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
      if (j >= n || text[j] != '(') {
        result += word;
        continue;
      }
      // Collect the arguments, balancing parentheses.
      std::vector<std::string> args;
      std::string currentArg;
      int depth = 0;
      ++j;
      for (; j < n; ++j) {
        char a = text[j];
        if (a == '(') ++depth;
        if (a == ')') {
          if (depth == 0) break;
          --depth;
        }
        if (a == ',' && depth == 0) {
          args.push_back(Trim(currentArg));
          currentArg.clear();
          continue;
        }
        currentArg += a;
      }
      // Scanning resumes after the name, so the text of the open argument list is still expanded
      // as ordinary text.
      if (j >= n) {  // unterminated call: leave it as written
        result += word;
        continue;
      }
      if (!Trim(currentArg).empty() || !args.empty()) args.push_back(Trim(currentArg));
      i = j + 1;
      // Arguments are expanded with the caller's disabled set, and the result of substitution is
      // expanded again with this macro's name disabled.
      result += Expand(Substitute(macro, args, disabled), inner);
    }
    return result;
  }

  // Replaces parameter names in the body. Plain uses receive the expanded argument; operands of #
  // and ## receive the raw one; a missing argument becomes empty. For example, with "#define
  // CAT(a, b) a ## b", CAT(x, 1) gives "x1".
  std::string Substitute(const Macro& macro, const std::vector<std::string>& args,
                         const std::set<std::string>& disabled) {
    auto argumentOf = [&](const std::string& name, bool expand, bool* found) -> std::string {
      for (size_t p = 0; p < macro.params.size(); ++p) {
        if (macro.params[p] == name) {
          *found = true;
          std::string value = p < args.size() ? args[p] : std::string();
          return expand ? Expand(value, disabled) : value;
        }
      }
      *found = false;
      // A name that is not a parameter is returned unchanged.
      return name;
    };
    std::string out;
    const std::string& body = macro.body;
    for (size_t i = 0; i < body.size();) {
      char c = body[i];
      if (c == '#' && i + 1 < body.size() && body[i + 1] == '#') {
        // Token pasting: drop the operator and surrounding space.
        while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
        i += 2;
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        // If the right operand is not an identifier, such as a number, nothing more is done here;
        // later passes of the loop copy it.
        if (i < body.size() && IsIdentStart(body[i])) {
          size_t start = i;
          while (i < body.size() && IsIdentChar(body[i])) ++i;
          bool found = false;
          out += argumentOf(body.substr(start, i - start), false, &found);
        }
        continue;
      }
      // A '#' that is not followed by a parameter name falls through and is copied as a plain
      // character.
      if (c == '#') {
        size_t k = i + 1;
        while (k < body.size() && std::isspace(static_cast<unsigned char>(body[k]))) ++k;
        size_t start = k;
        while (k < body.size() && IsIdentChar(body[k])) ++k;
        bool found = false;
        std::string value = argumentOf(body.substr(start, k - start), false, &found);
        // Stringizing wraps the raw argument in quotes without escaping anything inside it.
        if (found) {
          out += '"' + value + '"';
          i = k;
          continue;
        }
      }
      if (IsIdentStart(c)) {
        size_t start = i;
        while (i < body.size() && IsIdentChar(body[i])) ++i;
        std::string word = body.substr(start, i - start);
        size_t k = i;
        while (k < body.size() && std::isspace(static_cast<unsigned char>(body[k]))) ++k;
        // An identifier followed by ## is the left operand of a paste, so its argument is left
        // unexpanded.
        bool pasted = k + 1 < body.size() && body[k] == '#' && body[k + 1] == '#';
        bool found = false;
        out += argumentOf(word, !pasted, &found);
        continue;
      }
      out += c;
      ++i;
    }
    return out;
  }

  // out_ and error_ belong to the caller of PreprocessText.
  PreprocessedSource* out_;
  PreprocessError* error_;
  std::map<std::string, Macro> macros_;
  // The top file's folder, set by Run.
  std::string rootDirectory_;
  std::string baseDirectory_;  // where relative names are read from; names keep their form

  // Applies the same rule as FindSourcePath's onDisk, so a name it returns can be opened.
  std::filesystem::path OnDisk(const std::filesystem::path& name) const {
    if (baseDirectory_.empty() || name.is_absolute()) return name;
    return std::filesystem::path(baseDirectory_) / name;
  }
};

}  // namespace

// `line` is a 1-based line of the output text. Outside the table the result has an empty file name
// and the same number.
SourceLine PreprocessedSource::Locate(int line) const {
  if (line >= 1 && line <= static_cast<int>(lines.size())) return lines[line - 1];
  return {"", line};
}

bool PreprocessText(const std::string& text, const std::string& name, const std::string& directory,
                    const std::map<std::string, std::string>& defines, PreprocessedSource* out,
                    PreprocessError* error, const std::string& baseDirectory) {
  *out = PreprocessedSource();
  Preprocessor preprocessor(defines, out, error);
  return preprocessor.Run(text, name, directory, baseDirectory);
}

// Errors and line entries name the top file by `path` as given. Its includes are found relative to
// the parent of the resolved path, and that path is taken relative to baseDirectory when it is
// relative.
bool PreprocessFile(const std::string& path, const std::map<std::string, std::string>& defines,
                    PreprocessedSource* out, PreprocessError* error,
                    const std::string& baseDirectory) {
  std::string text;
  const std::filesystem::path found(FindSourcePath(path, baseDirectory));
  std::filesystem::path onDisk = found;
  if (!baseDirectory.empty() && onDisk.is_relative()) onDisk = baseDirectory / onDisk;
  if (!ReadWholeFile(onDisk.string(), &text)) {
    // This error has no line number, unlike those from Fail.
    error->message = path + ": cannot open file";
    return false;
  }
  std::string directory = found.parent_path().string();
  return PreprocessText(text, path, directory, defines, out, error, baseDirectory);
}

}  // namespace gfx::hlsl
