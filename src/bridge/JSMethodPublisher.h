#pragma once
// The method table of one concrete publisher T, which derives from
// JSMethodPublisher<T> and registers its member functions. A method's id is its
// position in registration order.
//
// Threads: a publisher and its table are used by the thread that made them
// (the main thread for pages and workflows). An unknown method, or one that
// throws, gives false and leaves `result` untouched: nothing throws out of the
// table.
//
// An argument holding a NUL is refused before any method runs: native code
// would see the text cut at it (a key "<key>\0junk" would reach the real
// collection "<key>"). The answer is the argument error, or the Bencoding
// error for an argument registered as a dictionary.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bridge/BrelinJSPublisherUtilities.h"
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
      Entry const& entry = methods_[id];
      for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].find('\0') == std::string::npos) continue;
        bool const dictionary =
            std::find(entry.dictionaryArguments.begin(), entry.dictionaryArguments.end(), i) !=
            entry.dictionaryArguments.end();
        using namespace BrelinJSPublisherUtilities;
        result =
            MakeJSONErrorObj(dictionary ? kJSResultInvalidBencoding : kJSResultInvalidArgument, {});
        return true;
      }
      result = (static_cast<T*>(this)->*entry.method)(args);
      return true;
    } catch (...) {
      // A method that fails unexpectedly must not bring its page or script down.
      return false;
    }
  }

 protected:
  // A name registered again gets a second entry; the name then reaches the newer one.
  // `dictionaryArguments`: the positions (from 0) of Bencoded dictionaries.
  void RegisterJSMemberMethod(std::string const& name, Method method,
                              std::initializer_list<std::size_t> dictionaryArguments = {}) {
    methods_.push_back(Entry{name, method, dictionaryArguments});
    names_[name] = static_cast<unsigned int>(methods_.size() - 1);
  }

 private:
  struct Entry {
    std::string name;
    Method method;
    std::vector<std::size_t> dictionaryArguments;
  };
  std::vector<Entry> methods_;
  std::map<std::string, unsigned int> names_;
};
