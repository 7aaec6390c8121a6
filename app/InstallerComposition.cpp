#include "InstallerComposition.h"

#include <memory>

#include "actions/QIMPayloadRunners.h"
#include "bridge/BrelinProxyScriptRunner.h"
#include "engine/InstallerEngine.h"
#include "engine/PayloadRunners.h"
#include "frontends/FrontEndFactory.h"

namespace InstallerComposition {

void Compose(InstallerEngine& engine) {
  engine.SetUIDriverFactory(&FrontEndFactory::MakeDriver);
  engine.SetProxyScriptRunner(std::make_shared<BrelinProxyScriptRunner>(engine));
  // The payload operations do not see the engine: their runners are the
  // process's.
  PayloadRunners::SetInstance(std::make_shared<QIMPayloadRunners>());
}

}  // namespace InstallerComposition
