/*
 * Plugs a driver factory and a script runner into an engine; the runner is itself constructed with
 * that same engine.
 */
#include "InstallerComposition.h"

#include <memory>

#include "bridge/BrelinProxyScriptRunner.h"
#include "engine/InstallerEngine.h"
#include "frontends/FrontEndFactory.h"

namespace InstallerComposition {

void Compose(InstallerEngine& engine) {
  engine.SetUIDriverFactory(&FrontEndFactory::MakeDriver);
  engine.SetProxyScriptRunner(std::make_shared<BrelinProxyScriptRunner>(engine));
}

}  // namespace InstallerComposition
