/*
 * Implements the script library's value layer: a tagged variant with the script's conversions, and
 * the arrays, errors, counted objects and start-up flags around it. Setters erase the variant
 * before storing, so only the member matching the type tag carries meaning. Numbers become text
 * through NumberToText and text becomes a number through TextToNumber; an array reaches a number
 * by being joined into text first. Copies are deep, so no two variants share an array.
 */
#include "scripting/ZvCore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ZvCore {

namespace {
std::atomic<bool> gInitialized{false};
std::atomic<bool> gMultiThreaded{false};
std::atomic<bool> gFailInit{false};

// The script's Number-to-String: shortest round-trip digits, plain notation for
// exponents from -6 to 20, exponent notation beyond.
std::string NumberToText(double value) {
  if (std::isnan(value)) return "NaN";
  // Also catches negative zero, which therefore prints without a sign.
  if (value == 0) return "0";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  std::string sign = value < 0 ? "-" : "";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  std::string sci(buffer, end);  // d.ddddde[+-]xx
  std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  int exponent = std::atoi(sci.c_str() + e + 1);
  int k = int(digits.size());
  // 1234.5 gives digits 12345, k = 5, n = 4, so the point goes after the fourth digit. 0.00001 has
  // n = -4 and prints in full; 1e-7 has n = -6 and falls through to "1e-7".
  int n = exponent + 1;  // value = 0.digits * 10^n
  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(std::size_t(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, std::size_t(n)) + "." + digits.substr(std::size_t(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(std::size_t(-n), '0') + digits;
  } else {
    int shown = n - 1;
    std::string exp = (shown < 0 ? "-" : "+") + std::to_string(std::abs(shown));
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e" + exp;
  }
  return sign + out;
}

// The script's ToNumber for text: surrounding white space ignored, empty text 0,
// anything that is not a whole number NaN.
double TextToNumber(std::string const& text) {
  std::size_t begin = text.find_first_not_of(" \t\n\r\f\v");
  if (begin == std::string::npos) return 0;
  std::size_t last = text.find_last_not_of(" \t\n\r\f\v");
  std::string trimmed = text.substr(begin, last - begin + 1);
  if (trimmed == "Infinity" || trimmed == "+Infinity") return INFINITY;
  if (trimmed == "-Infinity") return -INFINITY;
  // "0x1F" gives 31. A bare "0x" fails the size test and ends as NaN in the character check below.
  if (trimmed.size() > 2 && trimmed[0] == '0' && (trimmed[1] == 'x' || trimmed[1] == 'X')) {
    char* stop = nullptr;
    unsigned long long v = std::strtoull(trimmed.c_str() + 2, &stop, 16);
    return *stop == 0 ? double(v) : NAN;
  }
  // strtod also accepts words such as "inf" and "nan" and signed hexadecimal, which must be NaN
  // here, so other characters are refused first.
  for (char c : trimmed) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' ||
          c == '+' || c == '-'))
      return NAN;
  }
  char* stop = nullptr;
  double v = std::strtod(trimmed.c_str(), &stop);
  // Text left over means NaN: "1e" stops at the "e", "1.5.2" at the second point.
  return *stop == 0 ? v : NAN;
}

// Wraps modulo 2^32 into the signed range: 4294967295 becomes -1 and 2147483648 becomes
// -2147483648. Negative remainders are shifted up first because converting a negative double to
// uint32_t is undefined.
int32_t ToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  double truncated = std::trunc(value);
  double modulo = std::fmod(truncated, 4294967296.0);
  if (modulo < 0) modulo += 4294967296.0;
  return int32_t(uint32_t(modulo));
}

// getString() returns a reference, so non-string variants need an object that outlives the call.
String const kEmptyString;
}  // namespace

void InitTerm::init() {
  if (gFailInit.load()) return;
  gInitialized.store(true);
}
void InitTerm::setMT(bool multiThreaded) { gMultiThreaded.store(multiThreaded); }
bool InitTerm::isMT() { return gMultiThreaded.load(); }
bool InitTerm::isInitialized() { return gInitialized.load(); }
void InitTerm::exit() { gInitialized.store(false); }
// Only makes later init() calls do nothing; an initialised flag already set stays set.
void InitTerm::setInitFailureForTesting(bool fail) { gFailInit.store(fail); }

Encoder const& Encoder::getUtf8() {
  static Encoder const utf8;
  return utf8;
}

String::String(char const* text, Encoder const&) : text_(text ? text : "") {}
// A null pointer forces the length to 0; otherwise the constructor would read past the end of "".
String::String(char const* text, std::size_t length, Encoder const&)
    : text_(text ? text : "", text ? length : 0) {}

Variant::Variant(Variant const& other)
    : type_(other.type_),
      bool_(other.bool_),
      number_(other.number_),
      string_(other.string_),
      array_(other.array_ ? std::make_unique<Array>(*other.array_) : nullptr) {}

Variant& Variant::operator=(Variant const& other) {
  if (this != &other) {
    // The copy is complete before the old value goes, so a failed allocation leaves this variant
    // unchanged, and `other` may sit inside this variant's own array.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant::~Variant() = default;

// Converts in place: the variant itself becomes a string, so callers needing the original value
// convert a copy. The argument is ignored.
void Variant::doToString(int) {
  std::string text;
  switch (type_) {
    case kUndefined:
      text = "undefined";
      break;
    case kNull:
      text = "null";
      break;
    case kBool:
      text = bool_ ? "true" : "false";
      break;
    case kNumber:
      text = NumberToText(number_);
      break;
    case kString:
      return;
    case kArray:
      for (std::size_t i = 0; i < array_->getCount(); ++i) {
        if (i) text += ",";
        Variant element = (*array_)[i];
        // Skipped after the comma is written, so the position still shows: [1,[2,null],3] becomes
        // "1,2,,3".
        if (element.type_ == kUndefined || element.type_ == kNull) continue;
        element.doToString(10);
        text.append(element.string_.encode(Encoder::getUtf8()), element.string_.getLength());
      }
      break;
  }
  setString(String(text.data(), text.size(), Encoder::getUtf8()));
}

int32_t Variant::getInteger() const { return ToInt32(getDouble()); }

double Variant::getDouble() const {
  switch (type_) {
    case kBool:
      return bool_ ? 1 : 0;
    case kNumber:
      return number_;
    case kString:
      return TextToNumber(std::string(string_.encode(Encoder::getUtf8()), string_.getLength()));
    case kNull:
      return 0;
    // Works on a copy because the conversion is in place. An empty array gives "" and so 0, ["5"]
    // gives 5, and [1,2] gives "1,2" and so NaN.
    case kArray: {
      Variant text(*this);
      text.doToString(10);
      return text.getDouble();
    }
    default:
      return NAN;
  }
}

bool Variant::getBool() const {
  switch (type_) {
    case kBool:
      return bool_;
    case kNumber:
      return !(number_ == 0 || std::isnan(number_));
    case kString:
      // Content is not looked at: "0" and "false" are both true.
      return !string_.isEmpty();
    case kArray:
      return true;
    default:
      return false;
  }
}

// The variant keeps ownership; the next setter call destroys the array and leaves this pointer
// dangling.
Array const* Variant::getArray() const { return type_ == kArray ? array_.get() : nullptr; }
Array* Variant::getArray() { return type_ == kArray ? array_.get() : nullptr; }
String const& Variant::getString() const { return type_ == kString ? string_ : kEmptyString; }

void Variant::setInteger(int32_t value) { setDouble(double(value)); }
void Variant::setInteger(uint32_t value) { setDouble(double(value)); }
void Variant::setBool(bool value) {
  doErase();
  type_ = kBool;
  bool_ = value;
}
void Variant::setNull() {
  doErase();
  type_ = kNull;
}
void Variant::setDouble(double value) {
  doErase();
  type_ = kNumber;
  number_ = value;
}
void Variant::setString(String const& value) {
  // Copied before erasing, since `value` may be this variant's own string, as returned by
  // getString().
  String copy(value);
  doErase();
  type_ = kString;
  string_ = std::move(copy);
}
void Variant::setArray(Array const& value) {
  auto copy = std::make_unique<Array>(value);
  doErase();
  type_ = kArray;
  array_ = std::move(copy);
}
void Variant::doErase() {
  type_ = kUndefined;
  bool_ = false;
  number_ = 0;
  string_ = String();
  array_.reset();
}

void Array::append(String const& value) {
  Variant v;
  v.setString(value);
  items_.push_back(std::move(v));
}

void Array::append(Array const& value) {
  Variant v;
  v.setArray(value);
  items_.push_back(std::move(v));
}

String Error::getFullText() const {
  std::string text(message_.encode(Encoder::getUtf8()), message_.getLength());
  if (line_ > 0) {
    std::string suffix = "(line " + std::to_string(line_) + ")";
    if (text.size() < suffix.size() ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
      text += " " + suffix;
  }
  return String(text.data(), text.size(), Encoder::getUtf8());
}

void Error::set(int code, String const& message, int line) {
  set_ = true;
  code_ = code;
  message_ = message;
  line_ = line;
}

void Error::clear() {
  set_ = false;
  code_ = 0;
  line_ = 0;
  message_ = String();
}

void* Heap::operator new(std::size_t size) {
  // malloc(0) may return null, which would look like exhausted memory.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void Heap::operator delete(void* block) noexcept { std::free(block); }

void Refcountable::release() const {
  // fetch_sub returns the count before the decrement, so 1 marks the last reference. The
  // acquire-release order makes other threads' earlier writes visible before deletion.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace ZvCore
