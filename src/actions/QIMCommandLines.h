#pragma once
// The log lines of the install-action commands: a boost::format text filled
// with the arguments in order ("%1%", "%2$04o" ...). A bad format or argument
// count gives the format text itself, so logging never throws.

#include <boost/format.hpp>
#include <string>

#include "foundation/FileSystemPath.h"

namespace QIMCommandLines {

inline std::string const& Arg(FileSystemPath const& path) { return path.AsUTF8String(); }
template <typename T>
T const& Arg(T const& value) {
  return value;
}

template <typename... Args>
std::string Line(char const* format, Args const&... args) {
  try {
    boost::format text(format);
    (text % ... % Arg(args));
    return text.str();
  } catch (boost::io::format_error const&) {
    return format;
  }
}

}  // namespace QIMCommandLines
