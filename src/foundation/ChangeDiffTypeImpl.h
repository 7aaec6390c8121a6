#pragma once
// The one conversion between text and numbers or flags. Every value that
// reaches the system as text (XML attributes, options, script-method
// arguments, exit codes, Bencoded lengths) is parsed here, and numbers are
// written here, so all of them agree on one grammar:
//   - numbers are plain decimal; a leading "+" is accepted, a leading or
//     trailing blank is not, and the whole text must be consumed;
//   - "1" and "0" are the only flags ("true" and "false" do not convert);
//   - a negative text does not convert to an unsigned type (it would
//     otherwise wrap round to a huge number);
//   - a value out of the target's range does not convert.
//
// Thread-safety: may be called from any thread.

#include <sstream>
#include <string>
#include <type_traits>

namespace QRN {

template <typename From, typename To>
class ChangeDiffTypeImpl {
 public:
  // Converts `from` into `to` through its text. True on success. On false
  // the value left in `to` is not defined: callers keep their own default.
  static bool ChangeType(const From& from, To& to) {
    std::stringstream stream(std::ios::in | std::ios::out);
    stream.unsetf(std::ios::skipws);
    if constexpr (std::is_enum_v<From>) {
      stream << static_cast<std::underlying_type_t<From>>(from);
    } else {
      stream << from;
    }
    if (stream.fail()) return false;

    if constexpr (std::is_same_v<To, std::string>) {
      to = stream.str();
      return true;
    } else {
      if constexpr (std::is_same_v<To, bool>) {
        // The stream would read "01" or "+1" as the number 1: only the exact
        // texts count as flags.
        const std::string text = stream.str();
        if (text != "0" && text != "1") return false;
      }
      if constexpr (std::is_integral_v<To> && std::is_unsigned_v<To> && !std::is_same_v<To, bool>) {
        if (stream.peek() == '-') return false;
      }
      stream >> to;
      if (stream.fail()) return false;
      return stream.peek() == std::char_traits<char>::eof();
    }
  }
};

}  // namespace QRN
