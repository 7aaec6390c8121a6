/*
 * Builds a rule's content dictionary from separate values, or takes over one read from the
 * preferences, and interprets its "enable" entry. FirewallAccessor stores that dictionary
 * unchanged under the rule's name.
 */
#include "actions/FirewallEntry.h"

#include <stdexcept>

#include "foundation/MacUtils.h"

FirewallEntry::FirewallEntry(std::string const& name, std::vector<unsigned int> const& ports,
                             bool editable, bool enable)
    : name_(name) {
  try {
    // The result is not used; the conversion serves as the UTF-8 check, and its exception is
    // replaced by one naming the firewall entry.
    MacUtils::UTF8StdStringCreateCFStringRef(name);
  } catch (std::runtime_error const&) {
    throw std::runtime_error("UTF8 string creation failed while forming firewall entry");
  }
  if (!ports.empty()) {
    platform::PlistArray portTexts;
    for (unsigned int port : ports) portTexts.emplace_back(std::to_string(port));
    content_["port"] = std::move(portTexts);
  }
  content_["editable"] = editable;
  content_["enable"] = enable;
}

FirewallEntry::FirewallEntry(std::string const& name, platform::PlistDict const& content)
    : name_(name), content_(content) {}

bool FirewallEntry::IsEnableSet() const {
  auto found = content_.find("enable");
  if (found == content_.end()) return false;
  // The flag may be stored as a boolean or a number: true, 1 and 1.0 count as set, while the
  // string "1" does not.
  if (bool const* flag = found->second.Get<bool>()) return *flag;
  if (int64_t const* number = found->second.Get<int64_t>()) return *number != 0;
  if (double const* number = found->second.Get<double>()) return *number != 0;
  return false;
}
