#pragma once
// The method table of one concrete publisher T, which derives from
// JSMethodPublisher<T> and registers its member functions. A method's id is its
// position in registration order.
//
// Threads: a publisher and its table are used by the thread that made them
// (the main thread for pages and workflows). An unknown method, or one that
// throws, gives false and leaves `result` untouched: nothing throws out of the
// table.

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/JSMethodPublisherInterface.h"

template <class T>
class JSMethodPublisher : public JSMethodPublisherInterface {
 public:
  using Method = std::string (T::*)(std::vector<std::string> const&);

  std::map<std::string, unsigned int> GetAllMethods() override { return names_; }

  bool InvokeMethodByName(std::string const& name, std::vector<std::string> const& args,
                          std::string& result) override {
    auto found = names_.find(name);
    if (found == names_.end()) return false;
    return InvokeMethodByID(found->second, args, result);
  }

  bool InvokeMethodByID(unsigned int id, std::vector<std::string> const& args,
                        std::string& result) override {
    if (id >= methods_.size()) return false;
    try {
      result = (static_cast<T*>(this)->*methods_[id].second)(args);
      return true;
    } catch (...) {
      // A method that fails unexpectedly must not bring its page or script down.
      return false;
    }
  }

 protected:
  // A name registered again gets a second entry; the name then reaches the newer one.
  void RegisterJSMemberMethod(std::string const& name, Method method) {
    methods_.emplace_back(name, method);
    names_[name] = static_cast<unsigned int>(methods_.size() - 1);
  }

 private:
  std::vector<std::pair<std::string, Method>> methods_;
  std::map<std::string, unsigned int> names_;
};
