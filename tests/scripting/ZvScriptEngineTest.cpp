/*
 * Runs scripts in real engines against native classes defined here, and checks values, errors,
 * lifetimes and termination. TestComponent adds functions and properties to the global object,
 * while CounterObject serves as a class that scripts construct with new. Both route a script's
 * access by numeric id through get, put and call, and report the outcome as an error code.
 * ScriptFixture ties an engine to a TestComponent. The global counters show whether native objects
 * are destroyed, both when an exception unwinds and when an engine goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ScriptTestSupport.h"
#include "scripting/ZvCoreLive.h"
#include "scripting/ZvScript.h"

using scripttest::Eval;
using scripttest::NewEngine;
using scripttest::Str;
using scripttest::Text;

namespace {

// Goes up and down with each Guard; any value but zero after a call means that a stack frame was
// not unwound. Atomic, as engines may run on several threads.
std::atomic<int> gGuardsAlive{0};
struct Guard {
  Guard() { ++gGuardsAlive; }
  ~Guard() { --gGuardsAlive; }
  std::vector<char> payload = std::vector<char>(1024, 'x');
};

// Native functions that take strings and numbers and give strings, numbers and
// booleans, fail with a chosen code, or throw.
class TestComponent : public ZvCore::LiveComponent {
 public:
  // Ids are unsigned here but arrive as int in get, put and call, which cast them back before
  // comparing.
  static constexpr uint32_t kConcat = ZvCore::fourCharId("ccat");
  static constexpr uint32_t kAdd = ZvCore::fourCharId("add ");
  static constexpr uint32_t kPositive = ZvCore::fourCharId("pos?");
  static constexpr uint32_t kFail = ZvCore::fourCharId("fail");
  static constexpr uint32_t kThrow = ZvCore::fourCharId("thrw");
  static constexpr uint32_t kEcho = ZvCore::fourCharId("echo");
  static constexpr uint32_t kAnswer = ZvCore::fourCharId("answ");
  static constexpr uint32_t kSetting = ZvCore::fourCharId("sett");

  // The manager is a member, so the pointer handed to the base stays valid as long as the
  // component does.
  TestComponent() : manager_(kTable) { setPropertyManager(&manager_); }

  int get(ZvCore::LiveObject const&, int id, ZvCore::Variant& result,
          ZvCore::Error* error) const override {
    if (uint32_t(id) == kAnswer)
      result.setInteger(int32_t(42));
    else if (uint32_t(id) == kSetting)
      result.setString(Str(setting_));
    return setError(0, id, error, false);
  }

  int put(ZvCore::LiveObject&, int id, ZvCore::Variant const& value,
          ZvCore::Error* error) override {
    // doToString changes a variant in place and the argument is const, so a copy is converted.
    ZvCore::Variant text(value);
    text.doToString(10);
    // The prefix proves that a write went through this method: after setting = 12 a read gives
    // "set:12", not 12.
    setting_ = "set:" + Text(text.getString());
    return setError(0, id, error, false);
  }

  int call(ZvCore::LiveObject&, int id, ZvCore::Array const& args, ZvCore::Variant& result,
           ZvCore::Error* error) override {
    switch (uint32_t(id)) {
      case kConcat: {
        std::string text;
        for (std::size_t i = 0; i < args.getCount(); ++i) {
          // Each argument is converted as a copy, which leaves the caller's array unchanged;
          // concat('a', 'b', 3) gives "ab3".
          ZvCore::Variant value(args[i]);
          value.doToString(10);
          text += Text(value.getString());
        }
        result.setString(Str(text));
        return setError(0, id, error, false);
      }
      case kAdd:
        // The wrong number of arguments is reported as 20 before any element is read.
        if (args.getCount() != 2) return setError(20, id, error, false);
        result.setDouble(args[0].getDouble() + args[1].getDouble());
        return setError(0, id, error, false);
      case kPositive:
        result.setBool(args.getCount() == 1 && args[0].getInteger() > 0);
        return setError(0, id, error, false);
      case kFail:
        // The script picks the code: fail(19) returns 19, while fail(0) or a call without
        // arguments succeeds.
        return setError(args.getCount() ? args[0].getInteger() : 0, id, error, false);
      // The guard and the long message are both live when the exception leaves, so a missed unwind
      // would show in gGuardsAlive.
      case kThrow: {
        Guard guard;
        std::string message(200, 'm');
        throw std::runtime_error(message);
      }
      case kEcho:
        // Records what native code received, so a test can check it apart from what the script
        // gets back.
        lastEcho = args.getCount() ? Text(args[0].getString()) : "";
        if (args.getCount()) result = args[0];
        return setError(0, id, error, false);
    }
    // An id that is not a function, such as that of a plain value, ends here with 24.
    return setError(24, id, error, false);
  }

  std::string lastEcho;

 private:
  // Connects script names to ids and says whether each is a function, a read-only value or a
  // writable one. The row with a null name ends the table.
  static constexpr ZvCore::LivePropertyInfo kTable[] = {
      {"concat", kConcat, ZvCore::kPropFunctionFlags, 0},
      {"add", kAdd, ZvCore::kPropFunctionFlags, 0},
      {"isPositive", kPositive, ZvCore::kPropFunctionFlags, 0},
      {"fail", kFail, ZvCore::kPropFunctionFlags, 0},
      {"throwCpp", kThrow, ZvCore::kPropFunctionFlags, 0},
      {"echo", kEcho, ZvCore::kPropFunctionFlags, 0},
      {"ANSWER", kAnswer, ZvCore::kPropReadOnlyValue, 0},
      {"setting", kSetting, ZvCore::kPropReadWriteValue, 0},
      {nullptr, 0, 0, 0}};
  ZvCore::LivePropertyManager manager_;
  std::string setting_ = "initial";
};

// Counts every CounterObject, prototypes included, so it returns to zero only when the engine has
// let go of all of them.
std::atomic<int> gCountersAlive{0};

// A script class whose properties are read and written through native callbacks.
class CounterObject : public ZvCore::LiveObject {
 public:
  static constexpr uint32_t kValue = ZvCore::fourCharId("valu");
  static constexpr uint32_t kLabel = ZvCore::fourCharId("labl");
  static constexpr uint32_t kIncrement = ZvCore::fourCharId("incr");

  CounterObject() : LiveObject(Str("Counter"), true), manager_(kTable) {
    setPropertyManager(&manager_);
    ++gCountersAlive;
  }

  // Gives a fresh object, not a copy: the value starts at 0 and the label stays empty until
  // initialize sets it.
  int clone(ZvCore::LiveObject** result, bool) override {
    *result = new CounterObject();
    return 0;
  }
  // Handles the arguments of new Counter(...). It returns its code without filling in the error
  // object, and a null label throws, so both ways of failing in a constructor can be tested.
  int initialize(ZvCore::Array const& args, ZvCore::Error*) override {
    if (args.getCount() != 1) return 20;
    if (args[0].getType() == ZvCore::Variant::kNull) throw std::invalid_argument("no label");
    ZvCore::Variant label(args[0]);
    label.doToString(10);
    label_ = Text(label.getString());
    return 0;
  }
  int get(int id, ZvCore::Variant& result, ZvCore::Error* error) const override {
    if (uint32_t(id) == kValue) result.setInteger(value_);
    if (uint32_t(id) == kLabel) result.setString(Str(label_));
    return setError(0, id, error, false);
  }
  int put(int id, ZvCore::Variant const& value, ZvCore::Error* error) override {
    // Only value can be written; any other id gives 19.
    if (uint32_t(id) != kValue) return setError(19, id, error, false);
    value_ = value.getInteger();
    return setError(0, id, error, false);
  }
  int call(int id, ZvCore::Array const& args, ZvCore::Variant& result,
           ZvCore::Error* error) override {
    if (uint32_t(id) != kIncrement) return setError(24, id, error, false);
    // Without an argument the step is 1. The new total is stored first and then returned.
    value_ += args.getCount() ? args[0].getInteger() : 1;
    result.setInteger(value_);
    return setError(0, id, error, false);
  }

 protected:
  // Protected, so code outside cannot delete a counter directly and drops its reference with
  // release() instead.
  ~CounterObject() override { --gCountersAlive; }

 private:
  static constexpr ZvCore::LivePropertyInfo kTable[] = {
      {"value", kValue, ZvCore::kPropReadWriteValue, 0},
      {"label", kLabel, ZvCore::kPropReadOnlyValue, 0},
      {"increment", kIncrement, ZvCore::kPropFunctionFlags, 0},
      {nullptr, 0, 0, 0}};
  ZvCore::LivePropertyManager manager_;
  int32_t value_ = 0;
  std::string label_;
};

// An engine whose global object holds a TestComponent.
struct ScriptFixture {
  // A constructor cannot return the result of addComponent, so it is kept in added for a test to
  // check. The release gives up the reference held since new; from then on the engine keeps the
  // component alive.
  ScriptFixture() : engine(NewEngine()) {
    component = new TestComponent();
    auto* global = engine->getInterface(ZvScript::kLiveInterface)->getGlobalObject();
    added = global->addComponent(component);
    component->release();
  }
  std::unique_ptr<ZvScript::Engine> engine;
  // Valid only while the engine exists, so it must not be used after engine.reset().
  TestComponent* component = nullptr;  // owned by the engine
  int added = -1;
};

TEST(ZvScriptEngine, LibraryMustBeInitialisedAndTypeKnown) {
  // Initialisation lasts for the whole process, so once another test has run, the state without it
  // can no longer be observed.
  if (ZvCore::InitTerm::isInitialized())
    GTEST_SKIP() << "needs a fresh process (each test runs in one under ctest)";
  std::unique_ptr<ZvScript::Engine> early(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  EXPECT_EQ(early, nullptr);
  scripttest::InitLibraries();
  EXPECT_TRUE(ZvCore::InitTerm::isInitialized());
  EXPECT_TRUE(ZvScript::InitTerm::isInitialized());
  // A type number the library does not know gives null, even after initialisation.
  EXPECT_EQ(ZvScript::Engine::createEngine(1), nullptr);
  std::unique_ptr<ZvScript::Engine> engine(
      ZvScript::Engine::createEngine(ZvScript::Engine::kTypeJavaScript));
  ASSERT_NE(engine, nullptr);
  EXPECT_NE(engine->getInterface(ZvScript::kLiveInterface), nullptr);
  EXPECT_EQ(engine->getInterface(ZvCore::fourCharId("none")), nullptr);
}

TEST(ZvScriptEngine, CompletionValuesAndPersistentGlobals) {
  auto engine = NewEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(Eval(*engine, "var counter = 20; counter + 1"), "21");
  // The variable comes from the previous evaluation: globals live as long as the engine, not just
  // for one script.
  EXPECT_EQ(Eval(*engine, "counter * 2"), "40");
  EXPECT_EQ(Eval(*engine, "function twice(x) { return 2 * x; } 'defined'"), "defined");
  EXPECT_EQ(Eval(*engine, "twice(counter)"), "40");

  ZvCore::Variant result;
  engine->eval(Str("[1, 'a', [true, null]]"), result);
  ASSERT_TRUE(engine->isSuccess());
  ZvCore::Array const* array = result.getArray();
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->getCount(), 3u);
  EXPECT_EQ((*array)[0].getInteger(), 1);
  EXPECT_EQ(Text((*array)[1].getString()), "a");
  ASSERT_NE((*array)[2].getArray(), nullptr);
  // Conversion goes all the way down: element 2 is itself an array, and its second element keeps
  // the type null.
  EXPECT_EQ((*(*array)[2].getArray())[1].getType(), ZvCore::Variant::kNull);

  engine->eval(Str("undefined"), result);
  EXPECT_EQ(result.getType(), ZvCore::Variant::kUndefined);
}

TEST(ZvScriptEngine, NativeFunctionsTakeAndGiveScriptValues) {
  ScriptFixture f;
  ASSERT_EQ(f.added, 0);
  struct Case {
    char const* script;
    char const* expected;
  } cases[] = {
      {"concat('a', 'b', 3)", "ab3"},
      {"typeof concat('x')", "string"},
      {"add(2, 3.5)", "5.5"},
      {"typeof add(1, 2)", "number"},
      {"isPositive(5) === true", "true"},
      {"isPositive(-1) === false", "true"},
      {"concat(undefined, null, true)", "undefinednulltrue"},
      {"ANSWER + 1", "43"},
      {"ANSWER = 7; ANSWER", "42"},
      {"setting", "initial"},
      {"setting = 12; setting", "set:12"},
      {"echo('\xC3\xA9t\xC3\xA9')", "\xC3\xA9t\xC3\xA9"},
  };
  // All cases share one engine and run in order, so "setting" must be read as "initial" before the
  // next case writes to it. The write to ANSWER is ignored without an error, and comparing with
  // === shows that isPositive gives a true boolean.
  for (auto const& c : cases) EXPECT_EQ(Eval(*f.engine, c.script), c.expected) << c.script;
}

TEST(ZvScriptEngine, ScriptsSeeNativeErrorCodes) {
  ScriptFixture f;
  // These codes reach a catch block as e.code and the script carries on. The code -34 behaves
  // differently and has its own test below.
  for (int code : {19, 20, 24, -29, -33, -36}) {
    // Should fail() not throw, seen becomes "no error" and the comparison fails, instead of
    // passing on an old value.
    std::string script = "var seen; try { fail(" + std::to_string(code) +
                         "); seen = 'no error'; } catch (e) { seen = e.code; } seen";
    EXPECT_EQ(Eval(*f.engine, script), std::to_string(code)) << code;
  }
  EXPECT_EQ(Eval(*f.engine, "fail(0); 'fine'"), "fine");
  // Uncaught, the code reaches the host with the message and the script's line.
  ZvCore::Variant result;
  // The call stands on the third line, after a statement and a blank line, so the expected line
  // number is 3.
  int rc = f.engine->eval(Str("var a = 1;\n\nfail(19);\n"), result);
  EXPECT_EQ(rc, 19);
  EXPECT_FALSE(f.engine->isSuccess());
  EXPECT_EQ(f.engine->getError().getCode(), 19);
  EXPECT_EQ(f.engine->getError().getLine(), 3);
  std::string text = Text(f.engine->getError().getFullText());
  EXPECT_NE(text.find("fail failed with error 19"), std::string::npos) << text;
  EXPECT_NE(text.find("(line 3)"), std::string::npos) << text;
}

TEST(ZvScriptEngine, ScriptErrorsGiveMessageAndLine) {
  auto engine = NewEngine();
  struct Case {
    char const* script;
    char const* message;
    int line;
  } cases[] = {
      {"var x = 1;\nvar y = 2;\nthrow new Error('boom');", "Error: boom", 3},
      {"\n\nundefinedFunction();", "ReferenceError", 3},
      {"var s = 'unterminated;\n", "SyntaxError", 1},
      {"throw 'plain text';", "plain text", 0},
  };
  for (auto const& c : cases) {
    ZvCore::Variant result;
    // Filled beforehand so that the check below proves a failed evaluation resets the result to
    // undefined.
    result.setInteger(int32_t(5));
    EXPECT_NE(engine->eval(Str(c.script), result), 0) << c.script;
    EXPECT_FALSE(engine->isSuccess());
    EXPECT_EQ(result.getType(), ZvCore::Variant::kUndefined);
    std::string text = Text(engine->getError().getFullText());
    EXPECT_NE(text.find(c.message), std::string::npos) << c.script << " -> " << text;
    // Lines count from 1. A thrown string is not an Error object, and its line is expected as 0.
    EXPECT_EQ(engine->getError().getLine(), c.line) << c.script << " -> " << text;
    // The error stays set after a failed evaluation until it is cleared here or another evaluation
    // succeeds.
    engine->clearError();
    EXPECT_TRUE(engine->isSuccess());
    EXPECT_FALSE(engine->getError().isSet());
  }
  // The engine stays usable after errors.
  EXPECT_EQ(Eval(*engine, "1 + 1"), "2");
}

TEST(ZvScriptEngine, CppExceptionBecomesCodeMinus29AndUnwindsCleanly) {
  ScriptFixture f;
  EXPECT_EQ(Eval(*f.engine, "var c; try { throwCpp(); } catch (e) { c = e.code; } c"), "-29");
  // Zero shows that the Guard's destructor ran although the exception was turned into a script
  // error.
  EXPECT_EQ(gGuardsAlive.load(), 0);
  ZvCore::Variant result;
  EXPECT_EQ(
      f.engine->eval(Str("for (var i = 0; i < 100; i++) { concat('x', i); }\nthrowCpp();"), result),
      -29);
  EXPECT_EQ(f.engine->getError().getLine(), 2);
  EXPECT_EQ(gGuardsAlive.load(), 0);
}

TEST(ZvScriptEngine, LiveObjectClassWithNativeProperties) {
  ScriptFixture f;
  {
    auto* prototype = new CounterObject();
    auto* global = f.engine->getInterface(ZvScript::kLiveInterface)->getGlobalObject();
    EXPECT_EQ(global->addFactory(prototype, 65536), 0);
    // The engine holds its own reference to the prototype once addFactory has succeeded, so the
    // test's can go.
    prototype->release();
  }
  // 5 plus the default step of 1 gives 6, and the next call adds 10 to the same object for 16.
  EXPECT_EQ(Eval(*f.engine, "var c = new Counter('first'); c.value = 5; c.increment(); c.value"),
            "6");
  EXPECT_EQ(Eval(*f.engine, "c.label"), "first");
  EXPECT_EQ(Eval(*f.engine, "c.increment(10)"), "16");
  // Each new Counter has a value of its own: d starts at 0 while c keeps 16.
  EXPECT_EQ(Eval(*f.engine, "var d = new Counter('second'); d.value + ':' + c.value"), "0:16");
  // Writing a read-only property is ignored without an error, as with ANSWER.
  EXPECT_EQ(Eval(*f.engine, "c.label = 'changed'; c.label"), "first");
  // A missing argument makes initialize return 20, and a null one makes it throw, which arrives as
  // -29 like any other C++ exception.
  EXPECT_EQ(Eval(*f.engine, "var e; try { new Counter(); } catch (x) { e = x.code; } e"), "20");
  EXPECT_EQ(Eval(*f.engine, "var e; try { new Counter(null); } catch (x) { e = x.code; } e"),
            "-29");
  EXPECT_EQ(Eval(*f.engine, "var e; try { Counter('x'); } catch (x) { e = x.name; } e"),
            "TypeError");
  // A method or property reached with a `this` that is no Counter does nothing.
  EXPECT_EQ(Eval(*f.engine, "var e; try { c.increment.call({}); } catch (x) { e = x.code; } e"),
            "24");
  EXPECT_EQ(Eval(*f.engine,
                 "typeof Object.getOwnPropertyDescriptor(Counter.prototype, 'value').get.call({})"),
            "undefined");
  // Leaves a thousand objects that no variable refers to, for the collector or the engine's end to
  // free.
  EXPECT_EQ(Eval(*f.engine,
                 "for (var i = 0; i < 1000; i++) { new Counter('t' + i).increment(); } 'made'"),
            "made");
  // Only a lower bound holds here, since the time at which unused objects are collected is not
  // fixed.
  EXPECT_GE(gCountersAlive.load(), 3);  // the prototype, c and d at least
  // Destroying the engine must free every counter, both collected garbage and those the globals
  // still hold.
  f.engine.reset();
  EXPECT_EQ(gCountersAlive.load(), 0);
}

TEST(ZvScriptEngine, TwoEnginesRunAtOnceWithTheirOwnGlobals) {
  // Done before the threads start, so that the calls inside NewEngine find the libraries already
  // initialised.
  scripttest::InitLibraries();
  // Each thread writes only its own slot, and both are read after the joins, so no lock is needed.
  std::string results[2];
  auto run = [&](int which) {
    ScriptFixture f;
    std::string name = which ? "beta" : "alpha";
    Eval(*f.engine, "var who = '" + name + "'; var total = 0;");
    // 50 rounds of 1000 native additions give 50000. A shared global or a mixed-up engine would
    // change the name or the total.
    for (int round = 0; round < 50; ++round)
      Eval(*f.engine, "for (var i = 0; i < 1000; i++) { total = add(total, 1); }");
    results[which] = Eval(*f.engine, "concat(who, ':', total)");
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], "alpha:50000");
  EXPECT_EQ(results[1], "beta:50000");
}

TEST(ZvScriptEngine, TimeoutStopsRunawayScriptsEvenWhenCaught) {
  auto engine = NewEngine();
  engine->setTimeout(std::chrono::milliseconds(100));
  // The second script tries to swallow the stop with a catch and the third to restart its loop
  // from a finally block; neither may keep the evaluation running.
  for (char const* script : {"while (true) {}", "try { while (true) {} } catch (e) {} 'escaped'",
                             "for (;;) { try { while (true) {} } finally { continue; } }"}) {
    ZvCore::Variant result;
    EXPECT_EQ(engine->eval(Str(script), result), ZvCore::kErrorTerminated) << script;
    EXPECT_NE(Text(engine->getError().getFullText()).find("execution timeout"), std::string::npos);
  }
  engine->setTimeout(std::chrono::milliseconds(0));
  // An earlier stop must not carry over into the next evaluation.
  EXPECT_EQ(Eval(*engine, "'next'"), "next");
}

TEST(ZvScriptEngine, HostCanStopAnEvaluationFromAnotherThread) {
  auto engine = NewEngine();
  // The short sleep gives the evaluation below time to start looping before the request arrives.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine->requestTermination();
  });
  ZvCore::Variant result;
  EXPECT_EQ(engine->eval(Str("while (true) {}"), result), ZvCore::kErrorTerminated);
  // Joined before the engine is used again, as the thread refers to it.
  stopper.join();
  EXPECT_EQ(Eval(*engine, "'next'"), "next");
}

TEST(ZvScriptEngine, ACaughtTerminationStillFailsTheEvaluation) {
  ScriptFixture f;
  struct Case {
    char const* name;
    char const* script;
  } cases[] = {
      {"caught and returned", "var r; try { fail(-34); } catch (e) { r = 'caught'; } r"},
      {"caught then more calls", "try { fail(-34); } catch (e) {} concat('went', 'on')"},
      {"finally swallows", "(function () { try { fail(-34); } finally { return 'ok'; } })()"},
      {"later loop", "try { fail(-34); } catch (e) {} for (var i = 0; i < 1e7; i++) {} 'done'"},
  };
  // Returning -34 from native code stops the whole evaluation. Each script catches or overrides
  // the exception and then produces a value, yet the host must see kErrorTerminated and an
  // undefined result.
  for (auto const& c : cases) {
    ZvCore::Variant result;
    EXPECT_EQ(f.engine->eval(Str(c.script), result), ZvCore::kErrorTerminated) << c.name;
    EXPECT_FALSE(f.engine->isSuccess()) << c.name;
    EXPECT_EQ(result.getType(), ZvCore::Variant::kUndefined) << c.name;
  }
  // The stop belongs to that evaluation only.
  EXPECT_EQ(Eval(*f.engine, "concat('a', 'b')"), "ab");
}

TEST(ZvScriptEngine, CharactersOutsideTheBasicPlaneCrossAsUtf8) {
  ScriptFixture f;
  std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  // Script strings count UTF-16 units, so this one character has length 2 and its first unit is
  // 0xD83D, or 55357.
  EXPECT_EQ(Eval(*f.engine, "'" + grin + "'.length"), "2");
  EXPECT_EQ(Eval(*f.engine, "'" + grin + "'.charCodeAt(0)"), "55357");
  EXPECT_EQ(Eval(*f.engine, "echo('\\uD83D\\uDE00')"), grin);
  // The two escapes must already be joined into four UTF-8 bytes when native code receives them,
  // not merely on the way back.
  EXPECT_EQ(f.component->lastEcho, grin);
  EXPECT_EQ(Eval(*f.engine, "echo('" + grin + "') === '\\uD83D\\uDE00'"), "true");
  // Half a pair has no UTF-8 form, so it comes out as U+FFFD with its neighbours intact.
  EXPECT_EQ(Eval(*f.engine, "'a\\uD800b'"),
            "a\xEF\xBF\xBD"
            "b");
}

// An overlong form of a quote (C0 A7) inside a string literal must not end
// the literal: the engine only ever reads strict UTF-8.
TEST(ZvScriptEngine, MalformedUtf8CannotEndAStringLiteral) {
  ScriptFixture f;
  std::string const r = "\xEF\xBF\xBD";
  // If C0 A7 were read as a quote, the literal would end there, the var statement would run and
  // typeof would give "number".
  EXPECT_EQ(Eval(*f.engine, "var s = 'a\xC0\xA7; var injected = 1; //'; typeof injected"),
            "undefined");
  EXPECT_EQ(Eval(*f.engine, "s"), "a" + r + r + "; var injected = 1; //");
  // E9 opens a three-byte sequence in UTF-8, so a decoder that trusts it would swallow the quote
  // and the brace after it. Both must survive, which makes the length 6.
  EXPECT_EQ(Eval(*f.engine, "'caf\xE9\"}'"), "caf" + r + "\"}");
  EXPECT_EQ(Eval(*f.engine, "'caf\xE9\"}'.length"), "6");
}

TEST(ZvScriptEngine, ComponentOnAnObjectWithoutEngineIsRefused) {
  auto* component = new TestComponent();
  // Created directly and never given to an engine, so it has nowhere to register a component.
  struct Plain : ZvCore::LiveObject {
    Plain() : LiveObject(Str("Plain"), true) {}
  };
  auto* plain = new Plain();
  EXPECT_NE(plain->addComponent(component), 0);
  plain->release();
  // The refusal does not change who holds the component, so the test still gives up its own
  // reference.
  component->release();
}

}  // namespace
