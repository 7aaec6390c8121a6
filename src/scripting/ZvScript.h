#pragma once
// Script engines of the layer: one JavaScript heap per engine, never shared
// between threads, with a global scope that persists across the evaluations of
// one engine.
//
// Threads: an engine is created, used and destroyed on one thread at a time;
// different engines may run at the same time on different threads once
// ZvCore::InitTerm::setMT has been called. Only requestTermination may be called
// from another thread while an evaluation runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "scripting/ZvCore.h"
#include "scripting/ZvCoreLive.h"

namespace ZvScript {

class InitTerm {
 public:
  static void init();
  static bool isInitialized();
  static void exit();
};

// The interface that reaches an engine's live objects.
class LiveObjectAPI {
 public:
  // The engine's global object; owned by the engine.
  virtual ZvCore::LiveObject* getGlobalObject() = 0;

 protected:
  ~LiveObjectAPI() = default;
};

// Interface code of LiveObjectAPI.
constexpr uint32_t kLiveInterface = ZvCore::fourCharId("live");

class EngineImpl;

class Engine {
 public:
  // The only engine type: JavaScript.
  static constexpr int kTypeJavaScript = 65536;

  // A new engine, owned by the caller, or null when the libraries are not
  // initialised, the type is unknown or the heap cannot be made.
  static Engine* createEngine(int type);
  ~Engine();
  Engine(Engine const&) = delete;
  Engine& operator=(Engine const&) = delete;

  // The interface for `code` (kLiveInterface), or null; owned by the engine.
  LiveObjectAPI* getInterface(uint32_t code);

  // Evaluates UTF-8 script text in the engine's global scope; `result` receives
  // the completion value on success and is made undefined on failure. The
  // further arguments are kept for callers that pass them (-1, 1, 0, 0, 0) and
  // have no effect. Returns 0 on success or the error's code (nonzero) on
  // failure; the error is then held until clearError or the next evaluation.
  int eval(ZvCore::String const& script, ZvCore::Variant& result, int line = -1, int flags = 1,
           int reserved1 = 0, int reserved2 = 0, int reserved3 = 0);
  bool isSuccess() const;
  ZvCore::Error& getError();
  void clearError();

  // Limit for each later evaluation; zero removes it. An evaluation that runs
  // past it stops with "execution timeout" (code -34).
  void setTimeout(std::chrono::milliseconds limit);
  // Stops the running evaluation, if any (from any thread), as a time-out does.
  // A request made while no evaluation runs stops the next one.
  void requestTermination();

 private:
  Engine();
  std::unique_ptr<EngineImpl> impl_;
};

}  // namespace ZvScript
