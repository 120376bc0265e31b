#include "app/scene_json.h"

#include <cmath>
#include <sstream>

namespace {

std::string Number(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}

std::string Range(double min, double max) { return "allowed " + Number(min) + " to " + Number(max); }

}  // namespace

std::string JsonReader::path(const char* key) const { return where_.empty() ? key : where_ + "." + key; }

JsonReader JsonReader::at(const char* key) const { return JsonReader(file_, value_.at(key), path(key)); }

JsonReader JsonReader::at(size_t index) const {
  return JsonReader(file_, value_.at(index), where_ + "[" + std::to_string(index) + "]");
}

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
  expectObject();
  for (const auto& item : value_.items()) {
    bool known = false;
    for (const std::string& k : keys) known = known || item.key() == k;
    if (known) continue;
    std::string list;
    for (const std::string& k : keys) list += (list.empty() ? "" : ", ") + k;
    fail("unknown key \"" + item.key() + "\" (allowed: " + list + ")");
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
  if (!v.is_number_integer()) {
    failAt(key, "must be an integer (" + Range(double(min), double(max)) + "), found " + v.dump());
  }
  const bool tooLarge = v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(max);
  const long long n = tooLarge ? max : v.get<long long>();
  if (tooLarge || n < min || n > max) {
    failAt(key, v.dump() + " is out of range, " + Range(double(min), double(max)));
  }
  r_value = static_cast<int>(n);
}

void JsonReader::readFloat(const char* key, float& r_value, double min, double max) const {
  if (!has(key)) return;
  const nlohmann::json& v = value_.at(key);
  if (!v.is_number()) failAt(key, "must be a number (" + Range(min, max) + "), found " + v.dump());
  const double d = v.get<double>();
  if (!(d >= min && d <= max)) failAt(key, v.dump() + " is out of range, " + Range(min, max));
  r_value = static_cast<float>(d);
}

void JsonReader::numbers(const nlohmann::json& v, const std::string& at, float* r_values, size_t count,
                         double min, double max) const {
  if (!v.is_array() || v.size() != count) {
    throw InputError{file_ + ": " + at + ": must be an array of " + std::to_string(count) + " numbers, found " +
                     v.dump()};
  }
  for (size_t i = 0; i < count; ++i) {
    const nlohmann::json& item = v.at(i);
    const std::string itemAt = at + "[" + std::to_string(i) + "]";
    if (!item.is_number()) throw InputError{file_ + ": " + itemAt + ": must be a number, found " + item.dump()};
    const double d = item.get<double>();
    if (!(d >= min && d <= max)) {
      throw InputError{file_ + ": " + itemAt + ": " + item.dump() + " is out of range, " + Range(min, max)};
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
  failAt(key, "\"" + word + "\" is not one of " + list);
}

nlohmann::json ParseJsonText(const std::string& file, const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // e.byte counts from 1 and points just past where parsing stopped.
    const size_t stop = e.byte == 0 ? 0 : std::min(static_cast<size_t>(e.byte - 1), text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < stop; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    const size_t colon = what.rfind(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    throw InputError{file + ": malformed JSON at line " + std::to_string(line) + ", column " +
                     std::to_string(column) + ": " + what};
  }
}
