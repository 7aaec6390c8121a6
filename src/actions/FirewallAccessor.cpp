/*
 * Edits the firewall preferences as a whole: a change reads the file into a property list, alters
 * the rule and the combined port list in memory, writes everything back and then runs the firewall
 * tool. Both changes return early on failure, before the write, so a refused change leaves the
 * file untouched. The tool runs only after a successful write, because it has to find the new
 * contents.
 */
#include "actions/FirewallAccessor.h"

#include <algorithm>
#include <stdexcept>

#include "actions/PlistFileRead.h"
#include "foundation/ExecUtils.h"
#include "foundation/MacUtils.h"
#include "platform/SystemLog.h"
#include "platform/SystemRoot.h"

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistValue;

namespace {

using ReadResult = PlistFileRead::Result;

// The root dictionary of the file; a parse failure is told to the system log.
ReadResult ReadPlist(std::string const& path, PlistValue& root) {
  return PlistFileRead::RootDictionary(path, root, [](std::string const& file, PlistValue& value) {
    std::string error;
    if (platform::PropertyList::ReadFile(file, value, error)) return true;
    platform::SystemLog::Write(platform::SystemLog::Priority::kError, error);
    return false;
  });
}

// The error text is dropped here; callers learn only that the write failed.
bool WritePlist(std::string const& path, PlistValue const& root) {
  std::string error;
  return platform::PropertyList::WriteXmlFile(path, root, error);
}

bool RefreshFirewall() {
  bool ioError = false;
  return ExecUtils::RunExecutable({platform::SystemRoot::Resolve("/usr/libexec/FirewallTool")},
                                  nullptr, 0, nullptr, ioError, false) == 0;
}

// The rule's "port" array, or null.
PlistArray const* PortsOf(PlistDict const& content) {
  // A "port" entry of another type also gives null, so the callers then leave "allports" alone.
  auto found = content.find("port");
  return found == content.end() ? nullptr : found->second.Get<PlistArray>();
}

// Drops every occurrence of each listed port: "80", "443", "80" without "80" leaves just "443".
void RemovePorts(PlistArray& allPorts, PlistArray const& ports) {
  allPorts.erase(std::remove_if(allPorts.begin(), allPorts.end(),
                                [&](PlistValue const& port) {
                                  return std::find(ports.begin(), ports.end(), port) != ports.end();
                                }),
                 allPorts.end());
}

}  // namespace

std::string FirewallAccessor::PreferencesPath() {
  return platform::SystemRoot::Resolve("/Library/Preferences/com.apple.sharing.firewall.plist");
}

bool FirewallAccessor::SetEntry(FirewallEntry const& entry) {
  std::string path = PreferencesPath();
  PlistValue root;
  if (ReadPlist(path, root) == ReadResult::kUnreadable) return false;
  // Any result but kUnreadable is relied on to leave a dictionary in `root`, also for a missing
  // file.
  PlistDict& dict = *root.Get<PlistDict>();
  // try_emplace keeps an existing value, so the other rules survive. If "firewall" holds something
  // other than a dictionary, the change fails rather than overwriting it.
  auto rules = dict.try_emplace("firewall", PlistDict{}).first;
  PlistDict* ruleDict = rules->second.Get<PlistDict>();
  if (!ruleDict) return false;
  (*ruleDict)[entry.GetName()] = entry.GetContent();
  // Points into the caller's entry, not into `dict`, so the edits below cannot invalidate it.
  PlistArray const* ports = PortsOf(entry.GetContent());
  if (entry.IsEnableSet() && ports) {
    auto all = dict.try_emplace("allports", PlistArray{}).first;
    if (PlistArray* allPorts = all->second.Get<PlistArray>()) {
      // Removing before appending avoids duplicates when a rule is stored again: "80", "443" with
      // a rule for "80" becomes "443", "80".
      RemovePorts(*allPorts, *ports);
      allPorts->insert(allPorts->end(), ports->begin(), ports->end());
    }
  }
  if (!WritePlist(path, root)) return false;
  RefreshFirewall();
  return true;
}

bool FirewallAccessor::RemoveEntryWithName(std::string const& name,
                                           std::shared_ptr<FirewallEntry>& removed) {
  removed.reset();
  try {
    // Called only for the exception it throws on text that is not UTF-8.
    MacUtils::UTF8StdStringCreateCFStringRef(name);
  } catch (std::runtime_error const&) {
    return false;
  }
  std::string path = PreferencesPath();
  PlistValue root;
  // A value here is the final answer and there is nothing to edit; without one, `root` holds the
  // dictionary that was read.
  if (auto settled = PlistFileRead::RemovalSettled(ReadPlist(path, root))) return *settled;
  PlistDict& dict = *root.Get<PlistDict>();
  auto rules = dict.find("firewall");
  if (rules == dict.end() || !rules->second.Is<PlistDict>()) return true;
  PlistDict& ruleDict = *rules->second.Get<PlistDict>();
  auto rule = ruleDict.find(name);
  if (rule == ruleDict.end() || !rule->second.Is<PlistDict>()) return true;
  // The rule must be copied before the erase, which destroys its dictionary. `ports` below points
  // into this copy and so stays valid.
  auto entry = std::make_shared<FirewallEntry>(name, *rule->second.Get<PlistDict>());
  ruleDict.erase(rule);
  PlistArray const* ports = PortsOf(entry->GetContent());
  auto all = dict.find("allports");
  if (entry->IsEnableSet() && ports && all != dict.end() && all->second.Is<PlistArray>())
    RemovePorts(*all->second.Get<PlistArray>(), *ports);
  if (!WritePlist(path, root)) return false;
  // Set only once the write has succeeded, so `removed` stays empty whenever false is returned.
  removed = entry;
  RefreshFirewall();
  return true;
}
