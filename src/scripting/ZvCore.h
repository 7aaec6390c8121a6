#pragma once
// Values of the script-engine layer: library start-up, strings, variants,
// arrays, errors, the heap that native script objects are allocated from, and
// reference counting. Nothing here depends on the JavaScript engine behind the
// layer; native code sees only these C++ values, copied from the script's values
// before it runs.
//
// Threads: every object here belongs to the thread that uses it; the start-up
// functions of InitTerm may be called from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZvCore {

// Library start-up, once per process. init and exit are idempotent.
class InitTerm {
 public:
  static void init();
  // Multi-threaded use: engines may then be created and used on several threads
  // at once (each engine on one thread at a time).
  static void setMT(bool multiThreaded = true);
  static bool isMT();
  static bool isInitialized();
  static void exit();
  // Test seam: while set, init leaves the library uninitialised.
  static void setInitFailureForTesting(bool fail);
};

// The only text encoding the layer offers.
class Encoder {
 public:
  static Encoder const& getUtf8();

 private:
  Encoder() = default;
};

// A string of the layer: UTF-8 text, which may hold NUL bytes.
class String {
 public:
  String() = default;
  // The text up to its first NUL.
  String(char const* text, Encoder const& encoder);
  // Exactly `length` bytes.
  String(char const* text, std::size_t length, Encoder const& encoder);

  // The encoded text; valid until the string is changed or destroyed.
  char const* encode(Encoder const& encoder) const { return text_.c_str(); }
  std::size_t getEncodedLength(Encoder const& encoder) const { return text_.size(); }
  std::size_t getLength() const { return text_.size(); }
  bool isEmpty() const { return text_.empty(); }

  bool operator==(String const& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

class Array;

// One script value. Types: 0 undefined, 1 null, 2 boolean, 3 number, 4 string,
// 5 array.
class Variant {
 public:
  enum Type { kUndefined = 0, kNull = 1, kBool = 2, kNumber = 3, kString = 4, kArray = 5 };

  Variant() = default;
  Variant(Variant const& other);
  Variant(Variant&& other) noexcept = default;
  Variant& operator=(Variant const& other);
  Variant& operator=(Variant&& other) noexcept = default;
  ~Variant();

  int getType() const { return type_; }
  bool isUndefined() const { return type_ == kUndefined; }

  // Turns the value into its script text in place (undefined gives
  // "undefined", true "true", 3 "3", an array its elements joined by ",").
  // Only radix 10 is offered; any other radix is treated as 10.
  void doToString(int radix);

  // Script conversions: a number truncated towards zero (NaN, infinities and
  // values beyond the 32-bit range follow the script's ToInt32), a string read
  // as a number, a boolean 0 or 1, anything else 0.
  int32_t getInteger() const;
  double getDouble() const;
  bool getBool() const;
  // The array, or null when the value is not one. Owned by the variant.
  Array const* getArray() const;
  Array* getArray();
  // The string; an empty string when the value is not one.
  String const& getString() const;

  void setInteger(int32_t value);
  void setInteger(uint32_t value);
  void setBool(bool value);
  void setNull();
  void setDouble(double value);
  void setString(String const& value);
  void setArray(Array const& value);
  void doErase();

 private:
  int type_ = kUndefined;
  bool bool_ = false;
  double number_ = 0;
  String string_;
  std::unique_ptr<Array> array_;
};

// A dense script array. Appending an array appends it as one nested element.
class Array {
 public:
  std::size_t getCount() const { return items_.size(); }
  Variant const& operator[](std::size_t index) const { return items_[index]; }
  Variant& operator[](std::size_t index) { return items_[index]; }
  void append(Variant const& value) { items_.push_back(value); }
  void append(Variant&& value) { items_.push_back(std::move(value)); }
  void append(String const& value);
  void append(Array const& value);
  void reserve(std::size_t count) { items_.reserve(count); }
  void clear() { items_.clear(); }

 private:
  std::vector<Variant> items_;
};

// The error of a failed evaluation or a failed native access.
class Error {
 public:
  // 0 when no error is held.
  int getCode() const { return code_; }
  bool isSet() const { return set_; }
  // The script line the error arose on, 0 when unknown.
  int getLine() const { return line_; }
  String const& getMessage() const { return message_; }
  // The message followed by " (line N)" when the line is known.
  String getFullText() const;
  void set(int code, String const& message, int line);
  void clear();

 private:
  bool set_ = false;
  int code_ = 0;
  int line_ = 0;
  String message_;
};

// Storage for native objects that the script engine frees.
class Heap {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
  static void* operator new[](std::size_t) = delete;
  static void operator delete[](void*) = delete;
};

// Intrusive reference count. A new object starts with one reference, its
// creator's; release frees it through the deleting destructor when the count
// reaches zero.
class Refcountable {
 public:
  Refcountable() = default;
  Refcountable(Refcountable const&) = delete;
  Refcountable& operator=(Refcountable const&) = delete;
  void addRef() const { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() const;

 protected:
  virtual ~Refcountable() = default;

 private:
  mutable std::atomic<int> count_{1};
};

}  // namespace ZvCore
