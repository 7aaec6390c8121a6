#pragma once
// The composition root: the engine library declares what it calls above
// itself (its front ends, the evaluator of proxy scripts); this hands it the
// concrete classes. The installer program and the tests that run a whole
// engine use it alike.

class InstallerEngine;

namespace InstallerComposition {

// Call once per engine, before Main or any operation.
void Compose(InstallerEngine& engine);

}  // namespace InstallerComposition
