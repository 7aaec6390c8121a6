#pragma once
// A status message: an integer code and named string arguments. The install
// thread's state record carries one; the page sees the code as the status
// code and the arguments as named strings. A plain value.

#include <map>
#include <string>

class ContainerMessage {
 public:
  ContainerMessage() = default;
  explicit ContainerMessage(int code, const std::map<std::string, std::string>& arguments = {});

  int Code() const { return code_; }
  const std::map<std::string, std::string>& Arguments() const { return arguments_; }

  bool operator==(const ContainerMessage&) const = default;

 private:
  int code_ = 0;
  std::map<std::string, std::string> arguments_;
};
