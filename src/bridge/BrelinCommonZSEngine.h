#pragma once
// One script engine in which every method of one publisher is a global
// function: a script call becomes InvokeMethodByID with the arguments as text,
// and the method's answer becomes the call's string result.
//
// Threads: built, used and destroyed on one thread (the main thread in this
// system). The libraries must be initialised first (ZSInitManager). The
// publisher is not owned and must outlive the host.

#include <memory>
#include <string>
#include <vector>

#include "bridge/JSMethodPublisherInterface.h"
#include "scripting/ZvCore.h"
#include "scripting/ZvCoreLive.h"
#include "scripting/ZvScript.h"

class BrelinCommonZSEngine {
 public:
  // Throws std::runtime_error "Unable to create Zuvascript engine instance" when
  // no engine can be made.
  explicit BrelinCommonZSEngine(JSMethodPublisherInterface& publisher);
  ~BrelinCommonZSEngine();
  BrelinCommonZSEngine(BrelinCommonZSEngine const&) = delete;
  BrelinCommonZSEngine& operator=(BrelinCommonZSEngine const&) = delete;

  // Evaluates UTF-8 script text. True with the script's value in `result`; false
  // with the library's full error text in `errorText`. Every evaluation shares
  // the engine's globals.
  bool EvalScript(std::string const& script, ZvCore::Variant& result, std::string& errorText);
  // Any thread: the running evaluation stops before its next instruction and
  // fails. A request made before an evaluation starts is dropped by it.
  void RequestTermination() { engine_->requestTermination(); }

  class ScriptGlobals : public ZvCore::LiveComponent {
   public:
    explicit ScriptGlobals(JSMethodPublisherInterface& publisher);
    int call(ZvCore::LiveObject& self, int id, ZvCore::Array const& args, ZvCore::Variant& result,
             ZvCore::Error* error) override;
    void SetOwner(BrelinCommonZSEngine* owner) { owner_ = owner; }

   protected:
    ~ScriptGlobals() override;

   private:
    ZvCore::LivePropertyManager manager_;
    // Registered properties point at these strings; never changed after construction.
    std::vector<std::string> names_;
    BrelinCommonZSEngine* owner_ = nullptr;
  };

 private:
  std::shared_ptr<ZvScript::Engine> engine_;
  JSMethodPublisherInterface* publisher_;
};
