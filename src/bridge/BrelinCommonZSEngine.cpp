/*
 * Hosts a script engine and lets its scripts call a publisher's methods as global functions. The
 * constructor attaches a ScriptGlobals component to the engine's global object; that component
 * registers each method name with its numeric id, and its call() later receives the id and passes
 * it to the publisher through the owner. EvalScript runs text in the same engine and turns a
 * failure into UTF-8 error text.
 */
#include "bridge/BrelinCommonZSEngine.h"

#include <stdexcept>

#include "bridge/ZuvascriptUtils.h"
#include "foundation/LogFactory.h"
#include "foundation/Logger.h"
#include "payload/BrelinConstants.h"

namespace {
constexpr uint32_t kPublishedMethodFlags = 0x10045;
}

BrelinCommonZSEngine::BrelinCommonZSEngine(JSMethodPublisherInterface& publisher)
    : publisher_(&publisher) {
  engine_.reset(ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  if (!engine_) throw std::runtime_error("Unable to create Zuvascript engine instance");
  ZvScript::LiveObjectAPI* live = engine_->getInterface(ZvScript::kLiveInterface);
  if (!live) return;  // nothing can be published without it; scripts still run
  ZvCore::LiveObject* global = live->getGlobalObject();
  auto* globals = new ScriptGlobals(publisher);
  global->addComponent(globals);
  // The owner is set while this host still holds its reference, and the
  // component lives as long as the engine, which this host owns.
  globals->SetOwner(this);
  // Drops the reference held since the new above; the global object keeps the component from here
  // on, so globals must not be used after this line.
  globals->release();
}

BrelinCommonZSEngine::~BrelinCommonZSEngine() = default;

bool BrelinCommonZSEngine::EvalScript(std::string const& script, ZvCore::Variant& result,
                                      std::string& errorText) {
  if (Logger* logger = LogFactory::Instance()->GetLogger(BrelinConstants::kBrelinLog))
    logger->SetLevel(LogAppender::kLogDebug);
  errorText.clear();
  engine_->eval(ZuvascriptUtils::UTF8ToZvCore(script), result, -1, 1, 0, 0, 0);
  if (engine_->isSuccess()) return true;
  // The text has to be read before clearError discards it, and the clearing keeps this error out
  // of the next evaluation.
  errorText = ZuvascriptUtils::ZvCoreToUTF8(engine_->getError().getFullText());
  engine_->clearError();
  return false;
}

BrelinCommonZSEngine::ScriptGlobals::ScriptGlobals(JSMethodPublisherInterface& publisher) {
  std::map<std::string, unsigned int> methods = publisher.GetAllMethods();
  // Sized once up front: growing the vector in the loop would move the strings and leave the
  // registered c_str() pointers dangling.
  names_.resize(methods.size());
  std::size_t index = 0;
  for (auto const& [name, id] : methods) {
    names_[index] = name;
    manager_.registerProperty(names_[index].c_str(), id, kPublishedMethodFlags, 0);
    ++index;
  }
  setPropertyManager(&manager_);
}

BrelinCommonZSEngine::ScriptGlobals::~ScriptGlobals() = default;

int BrelinCommonZSEngine::ScriptGlobals::call(ZvCore::LiveObject&, int id,
                                              ZvCore::Array const& args, ZvCore::Variant& result,
                                              ZvCore::Error* error) {
  std::vector<std::string> arguments;
  arguments.reserve(args.getCount());
  for (std::size_t i = 0; i < args.getCount(); ++i) {
    ZvCore::Variant value(args[i]);
    if (value.getType() != ZvCore::Variant::kString) value.doToString(10);
    arguments.push_back(ZuvascriptUtils::ZvCoreToUTF8(value.getString()));
  }
  std::string text;
  // Without an owner the publisher is not reached and the script gets an error, just as when the
  // method reports failure.
  bool called = owner_ && owner_->publisher_->InvokeMethodByID(static_cast<unsigned int>(id),
                                                               arguments, text);
  if (called) result.setString(ZuvascriptUtils::UTF8ToZvCore(text));
  return setError(called ? 0 : 24, id, error, false);
}
