/*
 * Turns scene text into a JSON document, reads typed and range-checked values out of it, and words
 * the refusals. ParseJsonText feeds the parser's events to DocumentBuilder, which stops at a
 * repeated key or too much nesting, and makes one InputError of what the builder noted. JsonReader
 * then walks the document: at() gives a reader for a child with a longer path, and the getters
 * test presence, then type, then range before they write. A reader keeps a reference into the
 * document, so the document must outlive it.
 */
#include "app/scene_json.h"

#include <cmath>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

// kExcerptBytes is tested before an item is added, so it is a threshold, not the final length: 60
// bytes plus a key and a value of up to 27 bytes each can reach about 120.
constexpr size_t kExcerptBytes = 60, kItemBytes = 24;

// Cut to at most `max` bytes, not inside a UTF-8 sequence, marked with "...".
std::string Shorten(std::string text, size_t max) {
  if (text.size() <= max) return text;
  // text[cut] is the first byte dropped. While it is a continuation byte the cut moves back to the
  // lead byte, so the whole character goes: a two-byte letter at bytes 59 and 60 with max 60 gives
  // cut 59.
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

// The replace handler matters: by default dump() throws on invalid UTF-8, and building a refusal
// message would then fail itself.
std::string Flat(const Json& v) { return Shorten(v.dump(-1, ' ', false, Json::error_handler_t::replace), kItemBytes); }

std::string Range(double min, double max) { return "allowed " + NumberText(min) + " to " + NumberText(max); }

}  // namespace

std::string NumberText(double value) {
  std::ostringstream s;
  // Trailing zeros are dropped and small values turn to an exponent: 1e7 gives 10000000, 0.00001
  // gives 1e-05.
  s.precision(9);
  s << value;
  return s.str();
}

std::string Excerpt(const Json& value) {
  if (!value.is_structured()) return Shorten(value.dump(-1, ' ', false, Json::error_handler_t::replace), kExcerptBytes);
  std::string out(1, value.is_array() ? '[' : '{');
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it != value.begin()) out += ',';
    // Tested after the comma is added, so a list cut short ends in ",...]".
    if (out.size() > kExcerptBytes) {
      out += "...";
      break;
    }
    if (value.is_object()) out += Flat(Json(it.key())) + ':';
    // Empty containers go through Flat and show as [] or {}, so {"a":[1],"b":{}} reads
    // {"a":[...],"b":{}}.
    if (it->is_structured() && !it->empty()) {
      out += it->is_array() ? "[...]" : "{...}";
    } else {
      out += Flat(*it);
    }
  }
  return out + (value.is_array() ? ']' : '}');
}

std::string Quoted(const std::string& text) { return Excerpt(Json(text)); }

std::string JsonReader::path(const char* key) const { return where_.empty() ? key : where_ + "." + key; }

// The key must exist: for a missing one the library throws its own exception, not InputError, so
// test has() first.
JsonReader JsonReader::at(const char* key) const { return JsonReader(file_, value_.at(key), path(key)); }

JsonReader JsonReader::at(size_t index) const {
  return JsonReader(file_, value_.at(index), where_ + "[" + std::to_string(index) + "]");
}

// Blames this reader's own value; failAt blames a member of it. The root has no path and is called
// "the file".
void JsonReader::fail(const std::string& what) const {
  throw InputError{file_ + ": " + (where_.empty() ? std::string("the file") : where_) + ": " + what};
}

void JsonReader::failAt(const char* key, const std::string& what) const {
  throw InputError{file_ + ": " + path(key) + ": " + what};
}

void JsonReader::expectObject() const {
  if (!value_.is_object()) fail("must be a JSON object, found " + std::string(value_.type_name()));
}

void JsonReader::expectArray() const {
  if (!value_.is_array()) fail("must be a JSON array, found " + std::string(value_.type_name()));
}

void JsonReader::allowOnly(std::initializer_list<const char*> keys) const {
  allowOnly(std::vector<std::string>(keys.begin(), keys.end()));
}

void JsonReader::allowOnly(const std::vector<std::string>& keys) const {
  // Needed before the loop, because items() of an array yields "0", "1" and so on, which would be
  // reported as unknown keys.
  expectObject();
  for (const auto& item : value_.items()) {
    bool known = false;
    for (const std::string& k : keys) known = known || item.key() == k;
    if (known) continue;
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    fail("unknown key " + Quoted(item.key()) + " (allowed: " + list + ")");
  }
}

std::string JsonReader::requireString(const char* key) const {
  if (!has(key)) fail("the key \"" + std::string(key) + "\" is required");
  std::string value;
  readString(key, value);
  return value;
}

void JsonReader::readString(const char* key, std::string& r_value) const {
  if (!has(key)) return;
  const nlohmann::json& v = value_.at(key);
  // An explicit null counts as present, so it is refused here and does not stand for the default.
  if (!v.is_string()) failAt(key, "must be a string, found " + std::string(v.type_name()));
  r_value = v.get<std::string>();
}

void JsonReader::readBool(const char* key, bool& r_value) const {
  if (!has(key)) return;
  const nlohmann::json& v = value_.at(key);
  if (!v.is_boolean()) failAt(key, "must be true or false, found " + std::string(v.type_name()));
  r_value = v.get<bool>();
}

void JsonReader::readInt(const char* key, int& r_value, long long min, long long max) const {
  if (!has(key)) return;
  const nlohmann::json& v = value_.at(key);
  // Judged by how the number was written: 3.0 is stored as a float and refused, although its value
  // is whole.
  if (!v.is_number_integer()) {
    failAt(key, "must be an integer (" + Range(double(min), double(max)) + "), found " + Excerpt(v));
  }
  // Large unsigned values are caught before the signed read. With limits of -1000000 to 1000000,
  // 18446744073709551615 would otherwise turn into -1 and pass. The cast needs a max of 0 or more.
  const bool tooLarge = v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(max);
  const long long n = tooLarge ? max : v.get<long long>();
  if (tooLarge || n < min || n > max) {
    failAt(key, Excerpt(v) + " is out of range, " + Range(double(min), double(max)));
  }
  // Narrowing keeps the value as long as the caller's min and max lie within int.
  r_value = static_cast<int>(n);
}

void JsonReader::readFloat(const char* key, float& r_value, double min, double max) const {
  if (!has(key)) return;
  const nlohmann::json& v = value_.at(key);
  if (!v.is_number()) failAt(key, "must be a number (" + Range(min, max) + "), found " + Excerpt(v));
  const double d = v.get<double>();
  // Written as a negated test so that NaN, which fails both comparisons, is refused as well. The
  // range is checked on the double, before it narrows to float.
  if (!(d >= min && d <= max)) failAt(key, Excerpt(v) + " is out of range, " + Range(min, max));
  r_value = static_cast<float>(d);
}

// Takes the path ready made, since an element has no key for failAt. Values are stored as they
// pass, so a refusal at element 2 leaves elements 0 and 1 already overwritten.
void JsonReader::numbers(const nlohmann::json& v, const std::string& at, float* r_values, size_t count, double min,
                         double max) const {
  if (!v.is_array() || v.size() != count) {
    throw InputError{file_ + ": " + at + ": must be an array of " + std::to_string(count) + " numbers, found " +
                     Excerpt(v)};
  }
  for (size_t i = 0; i < count; ++i) {
    const nlohmann::json& item = v.at(i);
    const std::string itemAt = at + "[" + std::to_string(i) + "]";
    if (!item.is_number()) throw InputError{file_ + ": " + itemAt + ": must be a number, found " + Excerpt(item)};
    const double d = item.get<double>();
    if (!(d >= min && d <= max)) {
      throw InputError{file_ + ": " + itemAt + ": " + Excerpt(item) + " is out of range, " + Range(min, max)};
    }
    r_values[i] = static_cast<float>(d);
  }
}

void JsonReader::readNumbers(const char* key, float* r_values, size_t count, double min, double max) const {
  if (has(key)) numbers(value_.at(key), path(key), r_values, count, min, max);
}

void JsonReader::readNumbers(size_t index, float* r_values, size_t count, double min, double max) const {
  numbers(value_.at(index), where_ + "[" + std::to_string(index) + "]", r_values, count, min, max);
}

void JsonReader::readPoint(const char* key, Point3& r_value, double min, double max) const {
  // Starts from the current value, so an absent key writes the same point back, and a refusal part
  // way leaves r_value untouched.
  float v[3] = {r_value.x, r_value.y, r_value.z};
  readNumbers(key, v, 3, min, max);
  r_value = Point3(v[0], v[1], v[2]);
}

void JsonReader::readColor(const char* key, Color& r_value) const {
  if (!has(key)) return;
  Point3 p(r_value.r, r_value.g, r_value.b);
  readPoint(key, p, kColorMin, kColorMax);
  r_value = Color(p);
}

// The index is the word's position in the list, so the caller's meaning of r_index depends on the
// order: "v" among "u", "v" gives 1. Case counts.
void JsonReader::readChoice(const char* key, int& r_index, std::initializer_list<const char*> words) const {
  if (!has(key)) return;
  std::string word;
  readString(key, word);
  int i = 0;
  std::string list;
  for (const char* w : words) {
    if (word == w) {
      r_index = i;
      return;
    }
    list += (list.empty() ? "\"" : ", \"") + std::string(w) + "\"";
    ++i;
  }
  failAt(key, Quoted(word) + " is not one of " + list);
}

namespace {

// Builds the document from the parser's events (the parser itself keeps its own
// stack, so no depth of text recurses here) and stops at kMaxJsonDepth. A refused
// text leaves its reason: the parser's, or too deep.
class DocumentBuilder : public nlohmann::json_sax<Json> {
 public:
  explicit DocumentBuilder(Json& root) : root_(root) {}

  // Returning false from an event stops the parser; plain values are accepted and just stored.
  bool null() override { return add(nullptr); }
  bool boolean(bool v) override { return add(v); }
  bool number_integer(number_integer_t v) override { return add(v); }
  bool number_unsigned(number_unsigned_t v) override { return add(v); }
  bool number_float(number_float_t v, const string_t& /*text*/) override { return add(v); }
  bool string(string_t& v) override { return add(std::move(v)); }
  bool binary(binary_t& v) override { return add(Json::binary(std::move(v))); }
  bool start_object(std::size_t /*count*/) override { return open(Json::object()); }
  bool key(string_t& name) override {
    // A key given twice would silently lose one of its values.
    if (open_.back()->contains(name)) {
      duplicateKey = name;
      duplicateWhere = paths_.back();
      return false;
    }
    keys_.back() = name;
    // Creates the member as null and remembers its address for the value event that follows.
    // Object members keep their address when others are added.
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t /*count*/) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  // Keeps the details instead of throwing, so that ParseJsonText can add the file, line and
  // column.
  bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::json::exception& e) override {
    errorPosition = position;
    errorToken = lastToken;
    errorWhat = e.what();
    return false;
  }

  bool tooDeep = false;
  std::string duplicateKey, duplicateWhere;  // a key given twice, and the path of its object
  size_t errorPosition = 0;                  // bytes read when the parser stopped, the last one included
  std::string errorToken, errorWhat;

 private:
  Json* place(Json&& v) {
    // Returns where the value now lives, which open() stacks. Those pointers hold because only the
    // innermost container grows: a parent array gets no new element, and so cannot reallocate,
    // until its child is closed.
    if (open_.empty()) return &(root_ = std::move(v));
    if (open_.back()->is_array()) return &open_.back()->emplace_back(std::move(v));
    return &(*member_ = std::move(v));
  }
  bool add(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& container) {
    // With 64 containers open, the 65th is refused before it is stored.
    if (open_.size() >= static_cast<size_t>(kMaxJsonDepth)) {
      tooDeep = true;
      return false;
    }
    // The path comes first, while the parent is still on top and its array does not yet count the
    // new child; later, the index would be one too high.
    paths_.push_back(childPath());
    keys_.emplace_back();
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    // The three stacks move together, so back() of each speaks of the same container.
    open_.pop_back();
    paths_.pop_back();
    keys_.pop_back();
    return true;
  }
  // The path (nodes[2].object) of the container about to open, as messages name keys.
  std::string childPath() const {
    // For an array the size so far is the new child's index: two nodes stored under "nodes" give
    // nodes[2], and its key object then gives nodes[2].object.
    if (open_.empty()) return "";
    const std::string& parent = paths_.back();
    if (open_.back()->is_array()) return parent + "[" + std::to_string(open_.back()->size()) + "]";
    return parent.empty() ? keys_.back() : parent + "." + keys_.back();
  }

  Json& root_;
  std::vector<Json*> open_;                // the arrays and objects being filled, outermost first
  std::vector<std::string> paths_, keys_;  // of each: its path, and an object's key being filled
  Json* member_ = nullptr;                 // where the value after a key goes
};

// The offset of the bracket that opens level kMaxJsonDepth + 1, in a text that is
// well-formed up to it.
size_t TooDeepOffset(const std::string& text) {
  // Rescans the text because the start events carry no position. Brackets inside strings do not
  // count.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// The parser's reason without its own prefix ("[json.exception.parse_error.101]
// parse error at line 1, column 2: "), its quote of the text cut short.
std::string ParserReason(const DocumentBuilder& b) {
  std::string what = b.errorWhat;
  if (what.rfind('[', 0) == 0 && what.find("] ") != std::string::npos) what = what.substr(what.find("] ") + 2);
  // A number overflow has no such second prefix, so its text stays whole after the first cut.
  if (what.rfind("parse error", 0) == 0 && what.find(": ") != std::string::npos)
    what = what.substr(what.find(": ") + 2);
  // The parser quotes the token it last read in full, so an unterminated string could put the rest
  // of the file into the message.
  const std::string token = "'" + b.errorToken + "'";
  const size_t quote = b.errorToken.empty() ? std::string::npos : what.find(token);
  if (quote != std::string::npos) {
    what.replace(quote, token.size(), "'" + Shorten(b.errorToken, kExcerptBytes) + "'");
  }
  return what;
}

}  // namespace

nlohmann::json ParseJsonText(const std::string& file, const std::string& text) {
  Json root;
  DocumentBuilder builder(root);
  // True means that the whole text was one accepted value; anything after it is an error too.
  if (Json::sax_parse(text, &builder)) return root;
  if (!builder.duplicateKey.empty()) {
    throw InputError{file + ": " + (builder.duplicateWhere.empty() ? std::string("the file") : builder.duplicateWhere) +
                     ": the key " + Quoted(builder.duplicateKey) + " is given twice"};
  }
  // The parser counts the bytes it read, the one it stopped at included.
  const size_t stop = builder.tooDeep
                          ? TooDeepOffset(text)
                          : std::min(builder.errorPosition == 0 ? 0 : builder.errorPosition - 1, text.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < stop; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  const std::string reason = builder.tooDeep
                                 ? "arrays and objects nest deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                                 : ParserReason(builder);
  throw InputError{file + ": malformed JSON at line " + std::to_string(line) + ", column " + std::to_string(column) +
                   ": " + reason};
}
