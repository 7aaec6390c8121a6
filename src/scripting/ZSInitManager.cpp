/*
 * Brings up both script libraries once per process through a function-local static that each
 * guard's constructor reaches; destroying a guard does nothing.
 */
#include "scripting/ZSInitManager.h"

#include <stdexcept>

#include "scripting/ZvCore.h"
#include "scripting/ZvScript.h"

namespace {

class ZuvascriptInitTerm {
 public:
  ZuvascriptInitTerm() {
    ZvCore::InitTerm::init();
    ZvCore::InitTerm::setMT();
    ZvScript::InitTerm::init();
    if (!ZvCore::InitTerm::isInitialized() || !ZvScript::InitTerm::isInitialized())
      throw std::runtime_error("Unable to initialize Zuvascript");
  }
  ~ZuvascriptInitTerm() {
    // Reverse of the start-up order; runs with the other static destructors at process exit.
    ZvScript::InitTerm::exit();
    ZvCore::InitTerm::exit();
  }
};

void InitializeZuvascript() {
  // A throwing construction leaves the static unconstructed, so the next call
  // tries again.
  static ZuvascriptInitTerm instance;
}

}  // namespace

ZSInitManager::ZSInitManager() { InitializeZuvascript(); }

ZSInitManager::~ZSInitManager() = default;
