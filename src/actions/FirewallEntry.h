#pragma once
// One rule of the system firewall's preferences: its name and its content
// dictionary ("port", "editable", "enable" and whatever else the file holds
// for it, kept as it is).
//
// Threads: a value; any thread.

#include <string>
#include <vector>

#include "platform/PropertyList.h"

class FirewallEntry {
 public:
  // A new rule: "port" holds each port as a decimal string, in order (absent
  // when there are none), "editable" and "enable" the two flags. Throws
  // std::runtime_error "UTF8 string creation failed while forming firewall
  // entry" for a name that is not UTF-8.
  FirewallEntry(std::string const& name, std::vector<unsigned int> const& ports, bool editable,
                bool enable);
  // A rule as the file holds it.
  FirewallEntry(std::string const& name, platform::PlistDict const& content);
  virtual ~FirewallEntry() = default;

  std::string const& GetName() const { return name_; }
  platform::PlistDict const& GetContent() const { return content_; }
  // The "enable" entry as a flag; false when absent or not a number.
  bool IsEnableSet() const;

 private:
  std::string name_;
  platform::PlistDict content_;
};
