// Typed reading of scene-file JSON with messages that name the file, the key (as a
// path such as nodes[2].object.seed) and what was allowed. Every getter throws
// InputError; an absent optional key leaves the caller's default in place.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "host/point3.h"

class JsonReader {
 public:
  JsonReader(std::string file, const nlohmann::json& value, std::string where = "")
      : file_(std::move(file)), value_(value), where_(std::move(where)) {}

  const nlohmann::json& value() const { return value_; }
  const std::string& where() const { return where_; }
  bool has(const char* key) const { return value_.contains(key); }
  // The reader of a member or an element, for nested objects.
  JsonReader at(const char* key) const;
  JsonReader at(size_t index) const;

  // Refuses any key that is not listed.
  void allowOnly(std::initializer_list<const char*> keys) const;
  void allowOnly(const std::vector<std::string>& keys) const;
  // Checks that this value is an object (or an array).
  void expectObject() const;
  void expectArray() const;

  [[noreturn]] void fail(const std::string& what) const;
  [[noreturn]] void failAt(const char* key, const std::string& what) const;

  std::string requireString(const char* key) const;
  void readString(const char* key, std::string& r_value) const;
  void readBool(const char* key, bool& r_value) const;
  void readInt(const char* key, int& r_value, long long min, long long max) const;
  void readFloat(const char* key, float& r_value, double min, double max) const;
  void readPoint(const char* key, Point3& r_value, double min, double max) const;
  // An array of exactly `count` numbers, under a key or as element `index` of this array.
  void readNumbers(const char* key, float* r_values, size_t count, double min, double max) const;
  void readNumbers(size_t index, float* r_values, size_t count, double min, double max) const;
  void readColor(const char* key, Color& r_value) const;
  // One of the listed words; returns its index.
  void readChoice(const char* key, int& r_index, std::initializer_list<const char*> words) const;

 private:
  std::string path(const char* key) const;
  void numbers(const nlohmann::json& v, const std::string& at, float* r_values, size_t count, double min,
               double max) const;
  std::string file_;
  const nlohmann::json& value_;
  std::string where_;
};

// Colour channels may exceed 1 (bright colours, masks that enlarge).
constexpr double kColorMin = 0.0, kColorMax = 1000.0;
constexpr double kCoordinateLimit = 1e7;
// No scene value nests deeper than a few levels; deeper text is refused before it
// is built, so nothing that later reads or prints a value recurses far.
constexpr int kMaxJsonDepth = 64;

// Parses JSON text; a malformed text (a number out of a double's range and nesting
// deeper than kMaxJsonDepth included) is refused naming the line and column.
nlohmann::json ParseJsonText(const std::string& file, const std::string& text);

// What a refusal message quotes of a value: at most a short line, one level deep
// (nested arrays and objects shown as [...] and {...}), control characters escaped.
std::string Excerpt(const nlohmann::json& value);
// A number as messages write it (nine significant digits).
std::string NumberText(double value);
// A string quoted for a message, escaped and cut short like Excerpt.
std::string Quoted(const std::string& text);
