// One million calls of a trivial native function from a script loop: through
// the script-engine layer (arguments copied into C++ values, a live component's
// call, the result copied back) against the same loop calling a plain Duktape/C
// function on a bare heap. The ratio of the two is the layer's cost.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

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

void ThroughTheLayer(benchmark::State& state) {
  ZvCore::InitTerm::init();
  ZvScript::InitTerm::init();
  std::unique_ptr<ZvScript::Engine> engine(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  auto* component = new BumpComponent();
  engine->getInterface(ZvScript::kLiveInterface)->getGlobalObject()->addComponent(component);
  component->release();
  ZvCore::String script(kLoop, ZvCore::Encoder::getUtf8());
  for (auto _ : state) {
    ZvCore::Variant result;
    engine->eval(script, result);
    if (!engine->isSuccess() || result.getDouble() != 1000000)
      throw std::runtime_error("layer loop failed");
  }
}

duk_ret_t RawBump(duk_context* ctx) {
  duk_push_number(ctx, duk_get_number(ctx, 0) + duk_get_number(ctx, 1));
  return 1;
}

void RawDuktape(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  duk_push_c_function(ctx, RawBump, DUK_VARARGS);
  duk_put_global_string(ctx, "bump");
  for (auto _ : state) {
    if (duk_peval_string(ctx, kLoop) != 0 || duk_get_number(ctx, -1) != 1000000)
      throw std::runtime_error("raw loop failed");
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
}

BENCHMARK(RawDuktape)->Unit(benchmark::kMillisecond);
BENCHMARK(ThroughTheLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
