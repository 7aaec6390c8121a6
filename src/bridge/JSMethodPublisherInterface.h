#pragma once
// A table of script-callable methods: each takes the call's arguments as strings
// and answers one string, as a rule JSON text. Pages call methods by name, the
// script-engine host by id.
//
// Threads: publishers are built, called and destroyed on the main thread.

#include <map>
#include <string>
#include <vector>

class JSMethodPublisherInterface {
 public:
  virtual ~JSMethodPublisherInterface() = default;

  // Every published name with its id.
  virtual std::map<std::string, unsigned int> GetAllMethods() = 0;
  // False for a name that is not published or a method that threw; `result` is
  // then left as it was.
  virtual bool InvokeMethodByName(std::string const& name, std::vector<std::string> const& args,
                                  std::string& result) = 0;
  // False for an id out of range or a method that threw; `result` is then left
  // as it was.
  virtual bool InvokeMethodByID(unsigned int id, std::vector<std::string> const& args,
                                std::string& result) = 0;
};
