/*
 * Turns resource script text into string tables and dialog templates in one forward pass.
 * ParseResourceScript pulls tokens from a Lexer, which resolves defined names and style names to
 * numbers, so the parsers see plain values. One lookahead token is shared by reference: each
 * reader starts on the first token of its part and leaves it on the first one it did not use. A
 * dialog goes to ParseDialog, which reads its controls with ReadNumbers and ReadStyle; blocks of
 * no interest are skipped by counting BEGIN and END.
 */
#include "win/resource_script.h"

#include <cctype>
#include <cstdlib>

#include "win/winuser.h"

namespace {

// The style names a script may use, with their values.
const std::map<std::string, long>& StyleNames() {
  static const std::map<std::string, long> names = {
      {"WS_POPUP", WS_POPUP},
      {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE},
      {"WS_DISABLED", WS_DISABLED},
      {"WS_BORDER", WS_BORDER},
      {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP},
      {"DS_SETFONT", DS_SETFONT},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON},
      {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON},
      {"BS_GROUPBOX", BS_GROUPBOX},
      {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"BS_LEFTTEXT", BS_LEFTTEXT},
      {"SS_LEFT", SS_LEFT},
      {"SS_CENTER", SS_CENTER},
      {"SS_RIGHT", SS_RIGHT},
      {"ES_LEFT", ES_LEFT},
      {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
  };
  return names;
}

// A default Token is End, which next() returns once the text is used up. The value counts only for
// a Number; one made from a name keeps that name as its text.
struct Token {
  enum Kind { Word, Number, String, Comma, Bar, End } kind = End;
  std::string text;
  long value = 0;
};

// Holds a view, not a copy, so the text has to outlive the Lexer.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::map<std::string, long> defines;
  bool failed = false;

  Token next() {
    skipSpaceAndComments();
    if (pos_ >= text_.size()) return {};
    const char c = text_[pos_];
    if (c == '#') {  // preprocessor line: only #define NAME value is understood
      const size_t end = text_.find('\n', pos_);
      std::string line(text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_));
      pos_ = end == std::string_view::npos ? text_.size() : end;
      char name[128] = {};
      long value = 0;
      // The width 127 leaves room for the terminator in name. %li takes decimal, 0x and leading-0
      // octal values; a define whose value does not start with a number is dropped, so its name
      // stays a Word.
      if (std::sscanf(line.c_str(), "#define %127s %li", name, &value) == 2) defines[name] = value;
      return next();
    }
    if (c == ',') {
      ++pos_;
      return {Token::Comma, ",", 0};
    }
    if (c == '|') {
      ++pos_;
      return {Token::Bar, "|", 0};
    }
    if (c == '"') return readString();
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      const char* begin = text_.data() + pos_;
      char* after = nullptr;
      // Base 0 accepts the same notations as the defines: 0x10L gives 16, and the loop below steps
      // over the L. A minus sign without digits is dropped.
      const long value = std::strtol(begin, &after, 0);
      if (after == begin) {
        ++pos_;
        return next();
      }
      pos_ += static_cast<size_t>(after - begin);
      while (pos_ < text_.size() && (text_[pos_] == 'L' || text_[pos_] == 'l')) ++pos_;
      return {Token::Number, std::string(begin, static_cast<const char*>(after)), value};
    }
    // A word runs to the next space, comma, bar or quote, so a brace counts as a block mark only
    // when it stands apart from its neighbours.
    const size_t start = pos_;
    while (pos_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[pos_])) && text_[pos_] != ',' &&
           text_[pos_] != '|' && text_[pos_] != '"')
      ++pos_;
    Token word{Token::Word, std::string(text_.substr(start, pos_ - start)), 0};
    // Script defines are tried before the built-in styles and win over them. A define takes effect
    // when the Lexer passes it, so it must come before the first use of its name.
    if (auto it = defines.find(word.text); it != defines.end()) return {Token::Number, word.text, it->second};
    if (auto it = StyleNames().find(word.text); it != StyleNames().end()) return {Token::Number, word.text, it->second};
    return word;
  }

 private:
  void skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      if (std::isspace(static_cast<unsigned char>(text_[pos_]))) {
        ++pos_;
        continue;
      }
      if (text_.substr(pos_, 2) == "//") {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (text_.substr(pos_, 2) == "/*") {
        const size_t end = text_.find("*/", pos_ + 2);
        pos_ = end == std::string_view::npos ? text_.size() : end + 2;
        continue;
      }
      break;
    }
  }

  Token readString() {
    std::string out;
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') {
        // A doubled quote inside a string stands for one quote and does not end it.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          out += '"';
          ++pos_;
          continue;
        }
        return {Token::String, out, 0};
      }
      if (c == '\\' && pos_ < text_.size()) {
        const char e = text_[pos_++];
        // Only n and t have a special meaning; any other escaped character stands for itself, so a
        // backslash can protect a quote or another backslash.
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        continue;
      }
      out += c;
    }
    failed = true;
    return {};
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The kind is checked too, so a quoted text that happens to read BEGIN never opens a block.
bool IsBegin(const Token& t) { return t.kind == Token::Word && (t.text == "BEGIN" || t.text == "{"); }
bool IsEnd(const Token& t) { return t.kind == Token::Word && (t.text == "END" || t.text == "}"); }

// A style expression such as "BS_AUTOCHECKBOX | WS_TABSTOP | NOT WS_VISIBLE":
// what it names, and what it takes away.
void ReadStyle(Lexer& lex, Token& t, DWORD& r_style, DWORD& r_notStyle) {
  // Starts on the expression's first token and returns on the first token after it. In
  // BS_AUTOCHECKBOX | NOT WS_VISIBLE the first value goes to r_style and the second to r_notStyle;
  // a name without a known value is stepped over.
  for (;;) {
    bool negate = false;
    if (t.kind == Token::Word && t.text == "NOT") {
      negate = true;
      t = lex.next();
    }
    if (t.kind == Token::Number) {
      if (negate) r_notStyle |= static_cast<DWORD>(t.value);
      else r_style |= static_cast<DWORD>(t.value);
    }
    t = lex.next();
    if (t.kind != Token::Bar) return;
    t = lex.next();
  }
}

// Reads up to `most` comma-separated numbers; stops at the first non-number, and
// leaves a comma after the last one read unread.
std::vector<long> ReadNumbers(Lexer& lex, Token& t, size_t most) {
  std::vector<long> numbers;
  // Reading 10, 20, 50, 14, WS_TABSTOP with most = 4 returns the four numbers and stops on the
  // fourth comma, which tells ParseDialog that a style follows. Style names are Numbers as well,
  // so without the limit they would be taken for coordinates.
  while (t.kind == Token::Number && numbers.size() < most) {
    numbers.push_back(t.value);
    t = lex.next();
    if (t.kind == Token::Comma && numbers.size() < most) t = lex.next();
  }
  return numbers;
}

bool ParseDialog(Lexer& lex, Token& t, DialogTemplate& dialog) {
  // After "DIALOG"/"DIALOGEX": x, y, width, height, then options until BEGIN.
  std::vector<long> box = ReadNumbers(lex, t, 4);
  if (box.size() >= 4) {
    dialog.x = box[0];
    dialog.y = box[1];
    dialog.width = box[2];
    dialog.height = box[3];
  }
  while (t.kind != Token::End && !IsBegin(t)) {
    if (t.kind == Token::Word && t.text == "CAPTION") {
      t = lex.next();
      if (t.kind == Token::String) dialog.caption = t.text;
      t = lex.next();
    } else if (t.kind == Token::Word && t.text == "FONT") {
      t = lex.next();
      // In FONT 8, "Name", 400, 0 the size and name are kept; the numbers after them fall to the
      // last branch, which drops one token at a time.
      if (t.kind == Token::Number) dialog.fontSize = static_cast<int>(t.value);
      t = lex.next();
      if (t.kind == Token::Comma) t = lex.next();
      if (t.kind == Token::String) dialog.fontName = t.text;
      t = lex.next();
    } else {
      t = lex.next();
    }
  }
  if (!IsBegin(t)) return false;
  t = lex.next();
  while (t.kind != Token::End && !IsEnd(t)) {
    if (t.kind != Token::Word) {
      t = lex.next();
      continue;
    }
    DialogControl control;
    control.kind = t.text;
    t = lex.next();
    if (t.kind == Token::String) {
      control.text = t.text;
      t = lex.next();
      if (t.kind == Token::Comma) t = lex.next();
    }
    if (t.kind == Token::Number) {
      control.id = static_cast<int>(t.value);
      t = lex.next();
      if (t.kind == Token::Comma) t = lex.next();
    }
    if (control.kind == "CONTROL") {
      if (t.kind == Token::String) control.className = t.text;
      t = lex.next();
      if (t.kind == Token::Comma) t = lex.next();
      // In a CONTROL statement the class and style stand before the box, so a comma after the box
      // announces an extended style there. That one is read further down and thrown away.
      ReadStyle(lex, t, control.style, control.notStyle);
      if (t.kind == Token::Comma) t = lex.next();
    }
    const std::vector<long> numbers = ReadNumbers(lex, t, 4);
    if (numbers.size() == 4) {
      control.x = numbers[0];
      control.y = numbers[1];
      control.width = numbers[2];
      control.height = numbers[3];
    }
    // Then, outside CONTROL statements, an optional style; and an extended style.
    if (t.kind == Token::Comma) {
      t = lex.next();
      DWORD ignoredNot = 0;
      if (control.kind != "CONTROL") ReadStyle(lex, t, control.style, control.notStyle);
      else ReadStyle(lex, t, ignoredNot, ignoredNot);
    }
    // Swallows what is left of the statement. A style name with no known value is still a Word,
    // and without the underscore test it would be taken for the kind of a new control.
    while (t.kind == Token::Bar || t.kind == Token::Comma || t.kind == Token::Number ||
           (t.kind == Token::Word && (t.text == "NOT" || t.text.find('_') != std::string::npos))) {
      t = lex.next();
    }
    dialog.controls.push_back(std::move(control));
  }
  if (!IsEnd(t)) return false;
  t = lex.next();
  return true;
}

}  // namespace

std::optional<ResourceScript> ParseResourceScript(std::string_view text) {
  Lexer lex(text);
  ResourceScript script;
  Token t = lex.next();
  // The number before a statement names the resource that the statement defines.
  bool hasPendingId = false;
  long pendingId = 0;
  while (t.kind != Token::End) {
    if (t.kind == Token::Word && t.text == "STRINGTABLE") {
      while (t.kind != Token::End && !IsBegin(t)) t = lex.next();
      if (t.kind == Token::End) return std::nullopt;
      t = lex.next();
      while (!IsEnd(t)) {
        // The end of the text is not a Number either, so an unclosed table leaves here instead of
        // looping forever.
        if (t.kind != Token::Number) return std::nullopt;
        const long id = t.value;
        t = lex.next();
        if (t.kind == Token::Comma) t = lex.next();
        if (t.kind != Token::String) return std::nullopt;
        script.strings[static_cast<UINT>(id)] = t.text;
        t = lex.next();
      }
      t = lex.next();
      hasPendingId = false;
      continue;
    }
    // In 101 DIALOG the number comes first and is held in pendingId for just one token. Without it
    // the word is passed over and the dialog's block is skipped below.
    if (t.kind == Token::Word && (t.text == "DIALOG" || t.text == "DIALOGEX") && hasPendingId) {
      const long id = pendingId;
      hasPendingId = false;
      t = lex.next();
      DialogTemplate dialog;
      if (!ParseDialog(lex, t, dialog)) return std::nullopt;
      script.dialogs[static_cast<UINT>(id)] = std::move(dialog);
      continue;
    }
    if (IsBegin(t)) {  // any other block is skipped whole
      int depth = 1;
      while (depth > 0) {
        t = lex.next();
        if (t.kind == Token::End) return std::nullopt;
        if (IsBegin(t)) ++depth;
        if (IsEnd(t)) --depth;
      }
      t = lex.next();
      hasPendingId = false;
      continue;
    }
    hasPendingId = t.kind == Token::Number;
    pendingId = hasPendingId ? t.value : 0;
    t = lex.next();
  }
  // An unterminated string yields End like a normal end of text; this flag tells the two apart.
  if (lex.failed) return std::nullopt;
  return script;
}
