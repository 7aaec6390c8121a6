#pragma once
// Stands in for CoreFoundation's property lists (CFPropertyList and its
// serialisation): reads XML and binary property lists and writes XML ones, over
// libplist. Callers see only the plain value model below, never libplist types.
//
// Writing goes to a temporary file beside the target and is renamed over it,
// so a failed write leaves the old file whole. Dictionary keys come out in
// ascending byte order, the order the Mac writes them in. Dates count seconds
// from 2001-01-01 00:00:00 UTC, as on the Mac; dates from the year 1 to 9999
// are written, in whole seconds (the second that holds the moment).
//
// Thread-safety: every function may be called from any thread; values are
// plain data with value semantics.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class PlistValue;

// A point in time, in seconds since 2001-01-01 00:00:00 UTC (negative before).
struct PlistDate {
  double secondsSinceReference = 0;
  bool operator==(const PlistDate&) const = default;
};

using PlistData = std::vector<unsigned char>;
using PlistArray = std::vector<PlistValue>;
using PlistDict = std::map<std::string, PlistValue>;

class PlistValue {
 public:
  using Storage =
      std::variant<std::string, int64_t, double, bool, PlistDate, PlistData, PlistArray, PlistDict>;

  PlistValue() : value_(PlistDict{}) {}  // an empty dictionary, the usual root
  PlistValue(std::string text) : value_(std::move(text)) {}
  PlistValue(const char* text) : value_(std::string(text)) {}
  PlistValue(int64_t number) : value_(number) {}
  PlistValue(int number) : value_(int64_t{number}) {}
  PlistValue(double number) : value_(number) {}
  PlistValue(bool flag) : value_(flag) {}
  PlistValue(PlistDate date) : value_(date) {}
  PlistValue(PlistData data) : value_(std::move(data)) {}
  PlistValue(PlistArray array) : value_(std::move(array)) {}
  PlistValue(PlistDict dict) : value_(std::move(dict)) {}

  // Typed access: a pointer to the held value, or null when it has another type.
  // The pointer lives as long as this value is not assigned to.
  template <typename T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* Get() {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }

  // Dictionary lookup that never inserts: null when this is not a dictionary
  // or has no such key.
  const PlistValue* Find(const std::string& key) const;

  const Storage& storage() const { return value_; }
  bool operator==(const PlistValue& other) const { return value_ == other.value_; }

 private:
  Storage value_;
};

class PropertyList {
 public:
  // Parses an XML or binary property list. On failure returns false, leaves
  // `out` unchanged and says why in `error`.
  static bool Parse(std::string_view bytes, PlistValue& out, std::string& error);

  // Reads the file at `path` (a real path); errors name the file.
  static bool ReadFile(const std::string& path, PlistValue& out, std::string& error);

  // The XML form of `value`. Fails (false, with `error`) for a string or key
  // that XML 1.0 cannot carry (not strict UTF-8, or holding a control
  // character other than tab, line feed and carriage return, or U+FFFE/U+FFFF),
  // for a date outside the years 1 to 9999 and for nesting too deep.
  static bool ToXml(const PlistValue& value, std::string& xml, std::string& error);

  // Writes the XML form to `path` through a temporary file in the same folder
  // and a rename. A file that already exists keeps its mode (and its owner,
  // where the caller may set it); a new file gets `newFileMode`. On failure the
  // old file is untouched and no temporary file is left behind.
  static bool WriteXmlFile(const std::string& path, const PlistValue& value, std::string& error,
                           unsigned newFileMode = 0644);
};

}  // namespace platform
