// The command line: arguments separated by zero bytes, read as the engine
// reads its options, and checked against a model of the option rule: an
// option starts with "--", its key runs to the first "=" and the first
// occurrence of a key wins; only the three front ends (in either spelling)
// are accepted as a mode, and a refused mode changes nothing.
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/InstallerEngine.h"

namespace {

std::map<std::string, std::string> ModelOptions(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (const std::string& argument : arguments) {
    if (argument.rfind("--", 0) != 0) continue;
    const std::string body = argument.substr(2);
    const size_t equals = body.find('=');
    if (equals == std::string::npos)
      options.emplace(body, "");
    else
      options.emplace(body.substr(0, equals), body.substr(equals + 1));
  }
  return options;
}

// The mode the options ask for: -1 for none, -2 for one that is refused.
int ModelMode(const std::map<std::string, std::string>& options) {
  auto mode = options.find("mode");
  if (mode == options.end()) return -1;
  static const std::map<std::string, int> kModes = {{"gui", 0},      {"GUI", 0},    {"terminal", 1},
                                                    {"Terminal", 1}, {"silent", 2}, {"Silent", 2}};
  auto known = kModes.find(mode->second);
  return known == kModes.end() ? -2 : known->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments{"Setup"};
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += char(data[i]);
    }
  }
  arguments.push_back(current);
  InstallerEngine engine(FileSystemPath("/tmp"));
  const int before = engine.GetUIMode();
  const bool accepted = engine.ProcessArgumentVector(arguments);
  const std::map<std::string, std::string> options = ModelOptions(arguments);
  fuzzsupport::Require(engine.GetArgumentMap() && *engine.GetArgumentMap() == options,
                       "the options read are the model's");
  const int mode = ModelMode(options);
  fuzzsupport::Require(accepted == (mode != -2), "only a known mode is accepted");
  fuzzsupport::Require(engine.GetUIMode() == (mode >= 0 ? mode : before),
                       "the mode is the one asked for, or unchanged");
  return 0;
}
