#pragma once
// A control message to the install thread: one integer code. 0 asks the
// thread to cancel; no other code is sent to it.

class NOLTMessage {
 public:
  NOLTMessage() = default;
  explicit NOLTMessage(int code) : code_(code) {}

  int Code() const { return code_; }
  bool operator==(const NOLTMessage&) const = default;

 private:
  int code_ = 0;
};
