// One million calls of a trivial native function from a script loop: through
// the script-engine layer (arguments copied into C++ values, a live component's
// call, the result copied back) against the same loop calling a plain Duktape/C
// function on a bare heap, round by round. The ratio of the two is the
// layer's cost.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "BenchSupport.h"
#include "duktape.h"
#include "scripting/ZvCoreLive.h"
#include "scripting/ZvScript.h"

namespace {

constexpr char kLoop[] =
    "var total = 0; for (var i = 0; i < 1000000; i++) { total = bump(total, 1); } total";

class BumpComponent : public ZvCore::LiveComponent {
 public:
  BumpComponent() : manager_(kTable) { setPropertyManager(&manager_); }
  int call(ZvCore::LiveObject&, int id, ZvCore::Array const& args, ZvCore::Variant& result,
           ZvCore::Error* error) override {
    result.setDouble(args[0].getDouble() + args[1].getDouble());
    return setError(0, id, error, false);
  }

 private:
  static constexpr ZvCore::LivePropertyInfo kTable[] = {
      {"bump", ZvCore::fourCharId("bump"), 0x10005, 0}, {nullptr, 0, 0, 0}};
  ZvCore::LivePropertyManager manager_;
};

// The layer's engine with its component, made once: the first evaluation in
// a process also pays for the layer's one-time set-up.
struct Layer {
  std::unique_ptr<ZvScript::Engine> engine;
  ZvCore::String script{kLoop, ZvCore::Encoder::getUtf8()};
  Layer() {
    ZvCore::InitTerm::init();
    ZvScript::InitTerm::init();
    engine.reset(ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
    auto* component = new BumpComponent();
    engine->getInterface(ZvScript::kLiveInterface)->getGlobalObject()->addComponent(component);
    component->release();
  }
  bool Run() {
    ZvCore::Variant result;
    engine->eval(script, result);
    return engine->isSuccess() && result.getDouble() == 1000000;
  }
};

duk_ret_t RawBump(duk_context* ctx) {
  duk_push_number(ctx, duk_get_number(ctx, 0) + duk_get_number(ctx, 1));
  return 1;
}

struct Raw {
  duk_context* ctx = duk_create_heap_default();
  Raw() {
    duk_push_c_function(ctx, RawBump, DUK_VARARGS);
    duk_put_global_string(ctx, "bump");
  }
  ~Raw() { duk_destroy_heap(ctx); }
  bool Run() {
    bool ok = duk_peval_string(ctx, kLoop) == 0 && duk_get_number(ctx, -1) == 1000000;
    duk_pop(ctx);
    return ok;
  }
};

// Both loops in every round, the side that goes first alternating, so that a
// change in the machine's load or clock falls on both alike.
void LayerVersusRawDuktape(benchmark::State& state) {
  static Layer layer;
  static Raw raw;
  // One untimed round each: the first run's set-up is not the layer's cost.
  if (!layer.Run() || !raw.Run()) throw std::runtime_error("loop failed");
  bench_support::RunPaired(state, {nullptr, [] { return layer.Run(); }},
                           {nullptr, [] { return raw.Run(); }});
}

BENCHMARK(LayerVersusRawDuktape)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RunWithRatios();
  return 0;
}
