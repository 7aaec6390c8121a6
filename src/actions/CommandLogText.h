#pragma once
// Log texts of the install actions: format strings with numbered placeholders
// ("%1%"), filled from any streamable values. A text whose placeholders do not
// match its values is written as the bare format rather than throwing, since a
// log line must never fail the action that writes it.

#include <boost/format.hpp>
#include <string>

namespace commandlog {

template <typename... Values>
std::string Text(char const* format, Values const&... values) {
  try {
    boost::format text(format);
    (text % ... % values);
    return text.str();
  } catch (boost::io::format_error const&) {
    return format;
  }
}

}  // namespace commandlog
