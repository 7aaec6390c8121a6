// The command line: arguments separated by zero bytes, read as the engine
// reads its options.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/InstallerEngine.h"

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
  int before = engine.GetUIMode();
  bool accepted = engine.ProcessArgumentVector(arguments);
  if (!accepted) fuzzsupport::Require(engine.GetUIMode() == before, "a refused mode changes nothing");
  fuzzsupport::Require(engine.GetUIMode() >= 0 && engine.GetUIMode() <= 2, "mode in range");
  return 0;
}
