#pragma once
// The JSON writer for every result handed to a wizard page or a workflow
// script: objects, arrays of objects, arrays of strings and named scalars,
// written compactly in insertion order. Every scalar, numbers and flags
// included, is written as a string.
//
// The text is a script string literal as much as JSON: pages receive results
// inside a single-quoted script string, so a single quote is escaped as \'
// (not strict JSON). Member names are escaped exactly as values are.
//
// Ownership: a container makes its members itself and hands back plain
// pointers; the members live as long as the container and must not be deleted.
// Not thread-safe: one thread builds and writes one tree.

#include <charconv>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace JSONUtilities {

class JSONBase {
 public:
  JSONBase() = default;
  JSONBase(const JSONBase&) = delete;
  JSONBase& operator=(const JSONBase&) = delete;
  virtual ~JSONBase() = default;

  virtual void Serialize(std::ostream& out) const = 0;

  // Backslash before '"', '\'' and '\\'; line feed and carriage return as \n and
  // \r; every other control byte (tab, NUL, ...) as \u00XX; each byte that is
  // not part of a UTF-8 sequence as U+FFFD; everything else copied unchanged.
  std::string EscapeValue(const std::string& value) const;

 protected:
  // '"' escaped name '"' ':'
  void WriteNamePrefix(std::ostream& out, const std::string& name) const;
};

template <class C>
class JSONArray : public JSONBase {
 public:
  JSONArray(const std::string& name, C& values) : values_(values), name_(name) {}

  // The name prefix is written even for an empty name.
  void Serialize(std::ostream& out) const override {
    WriteNamePrefix(out, name_);
    out << '[';
    bool first = true;
    for (const auto& value : values_) {
      if (!first) out << ',';
      first = false;
      out << '"' << EscapeValue(value) << '"';
    }
    out << ']';
  }

 private:
  C values_;
  std::string name_;
};

template <class T>
class JSONProperty : public JSONBase {
 public:
  // For C-string values only the pointer is kept: the text must stay valid
  // until the property is written.
  JSONProperty(const std::string& name, T& value) : value_(value), name_(name) {}

  void Serialize(std::ostream& out) const override {
    WriteNamePrefix(out, name_);
    out << '"';
    WriteValue(out);
    out << '"';
  }

 private:
  void WriteValue(std::ostream& out) const {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, std::string>) {
      out << EscapeValue(value_);
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
      // Written as given: callers pass fixed texts of their own here.
      if (value_ != nullptr) out << value_;
    } else if constexpr (std::is_same_v<V, bool>) {
      out << (value_ ? '1' : '0');
    } else if constexpr (std::is_enum_v<V>) {
      WriteNumber(out, static_cast<long long>(value_));
    } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, char>) {
      WriteNumber(out, value_);
    } else {
      static_assert(std::is_same_v<V, std::string>, "JSONProperty: unsupported value type");
    }
  }

  template <class N>
  static void WriteNumber(std::ostream& out, N number) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.write(buffer, result.ptr - buffer);
  }

  T value_;
  std::string name_;
};

class JSONObject;

class JSONObjectArray : public JSONBase {
 public:
  JSONObjectArray() = default;
  explicit JSONObjectArray(const std::string& name) : name_(name) {}

  // Appends a new unnamed, empty object; owned by this array.
  JSONObject* AddObject();

  void Serialize(std::ostream& out) const override;

 private:
  std::string name_;
  std::vector<std::unique_ptr<JSONBase>> objects_;
};

class JSONObject : public JSONBase {
 public:
  JSONObject() = default;
  explicit JSONObject(const std::string& name) : name_(name) {}

  // Each Add... appends a member made and owned by this object and returns it.
  JSONObject* AddObject(const std::string& name);
  JSONObjectArray* AddObjectArray(const std::string& name);

  template <class C>
  JSONArray<C>* AddArray(const std::string& name, C values) {
    return Append(std::make_unique<JSONArray<C>>(name, values));
  }

  template <class T>
  JSONProperty<T>* AddProperty(const std::string& name, T value) {
    return Append(std::make_unique<JSONProperty<T>>(name, value));
  }

  // One string property per entry, in key order; returns how many were added.
  template <class K, class V>
  unsigned long AddPropertyMap(const std::map<K, V>& map) {
    unsigned long count = 0;
    for (const auto& [key, value] : map) {
      AddProperty<std::string>(key, value);
      ++count;
    }
    return count;
  }

  void Serialize(std::ostream& out) const override;

 private:
  template <class M>
  M* Append(std::unique_ptr<M> member) {
    M* raw = member.get();
    members_.push_back(std::move(member));
    return raw;
  }

  std::string name_;
  std::vector<std::unique_ptr<JSONBase>> members_;
};

}  // namespace JSONUtilities
