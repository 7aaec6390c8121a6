// The engine behind the layer. Duktape is built as C++ with C++ exceptions, so
// a script error raised here unwinds through this file's frames and runs their
// destructors. Code in this file follows three rules:
// - native code (the objects' get/put/call/clone/initialize) runs inside a
//   catch-all that holds no Duktape call, so nothing it throws reaches Duktape
//   and Duktape's own unwinding is never swallowed;
// - regions that mix Duktape calls with C++ allocations catch std::exception
//   only (Duktape's unwinding type does not derive from it);
// - host entry points reach Duktape only through duk_safe_call.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "duktape.h"
#include "scripting/EngineText.h"
#include "scripting/ZvScript.h"

// Defined by the build inside the Duktape unit: makes the executor check for an
// interrupt before its next instruction.
void zv_duk_force_interrupt(duk_context* ctx);
int zv_duk_exec_timeout_check(void* udata);

namespace ZvScript {

using ZvCore::Array;
using ZvCore::Encoder;
using ZvCore::String;
using ZvCore::Variant;

namespace {

// Kept apart from the core library's own state; createEngine requires both.
std::atomic<bool> gScriptInitialized{false};

// Duktape treats a key that starts with byte 0xFF as a hidden symbol, so ordinary property access
// in a script cannot name these two keys.
constexpr char kObjectKey[] =
    "\xFF"
    "zvObject";
constexpr char kClassKey[] =
    "\xFF"
    "zvClass";
constexpr int kMaxBindings = 32767;  // Duktape keeps a function's magic in 16 signed bits
constexpr int kMaxDepth = 64;        // nesting of arrays converted across the border
constexpr int kErrorScript = -1;     // a script error that carries no native code

// Adds no get, put or call of its own. It is the object through which the host registers
// components and factories, and the self argument that component calls receive.
class GlobalObject final : public ZvCore::LiveObject {
 public:
  GlobalObject() : LiveObject(String("global", Encoder::getUtf8()), true) {}
};

// Passing the size keeps embedded NUL bytes: a three-byte text with a NUL in the middle stays
// three bytes long. Utf8Of does the same in the other direction.
String ToString(std::string const& text) {
  return String(text.data(), text.size(), Encoder::getUtf8());
}

std::string Utf8Of(String const& text) {
  return std::string(text.encode(Encoder::getUtf8()), text.getEncodedLength(Encoder::getUtf8()));
}

// Duktape requires that a fatal error handler does not return, hence the abort.
void FatalHandler(void*, char const* message) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "(no message)");
  std::abort();
}

}  // namespace

// What a script-visible function or accessor stands for.
struct Binding {
  enum Kind { kComponentProperty, kClassProperty, kConstructor };
  Kind kind;
  // A plain pointer: the reference that belongs to a successful registration is the one recorded
  // in held_.
  ZvCore::LiveBase* target;  // the component, or the class prototype
  uint32_t id;
  uint32_t flags;
  std::string name;
};

// One engine's state. Script-visible functions carry an index into bindings_ as their Duktape
// magic; a call finds the engine through Of, then the binding, then the native target.
class EngineImpl final : public LiveObjectAPI, public ZvCore::LiveObjectHost {
 public:
  EngineImpl();
  ~EngineImpl();

  // Separate from the constructor so that a heap that cannot be made is reported as false. The
  // destructor copes with a start that stopped halfway.
  bool start();

  ZvCore::LiveObject* getGlobalObject() override { return global_; }
  int addComponent(ZvCore::LiveObject& object, ZvCore::LiveComponent* component) override;
  int addFactory(ZvCore::LiveObject& object, ZvCore::LiveObject* prototype, int flags) override;

  int eval(String const& script, Variant& result);
  bool checkInterrupt();

  // The heap's udata is the engine pointer that start passed to duk_create_heap, so a Duktape/C
  // function can find its engine without any global state.
  static EngineImpl* Of(duk_context* ctx) {
    duk_memory_functions functions;
    duk_get_memory_functions(ctx, &functions);
    return static_cast<EngineImpl*>(functions.udata);
  }

  // Duktape/C functions.
  static duk_ret_t CallFunction(duk_context* ctx);
  static duk_ret_t GetProperty(duk_context* ctx);
  static duk_ret_t PutProperty(duk_context* ctx);
  static duk_ret_t Construct(duk_context* ctx);
  static duk_ret_t Finalize(duk_context* ctx);

  [[noreturn]] void raiseNative(duk_context* ctx, std::string const& name, int code);
  [[noreturn]] void raiseTerminated(duk_context* ctx);
  // Raises the failure of a native call made through binding, or pushes its
  // result for the script.
  duk_ret_t returnResult(duk_context* ctx, Binding const& binding, int code, Variant const& result);

  duk_context* ctx_ = nullptr;
  GlobalObject* global_ = nullptr;
  // A deque, because push_back leaves references to existing elements valid. The call handlers
  // hold a Binding reference while native code runs, and that code may register more properties.
  std::deque<Binding> bindings_;
  // One reference per successful registration, so a component added twice appears twice and is
  // released twice.
  std::vector<ZvCore::LiveBase*> held_;
  // Objects made by Construct whose one reference the engine still owns. Finalize takes an object
  // out when it releases it; the destructor releases what is left.
  std::unordered_set<ZvCore::LiveObject*> instances_;

  ZvCore::Error error_;
  bool success_ = true;

  bool running_ = false;
  // Once true it stays true until eval ends, and it outranks whatever outcome the script itself
  // reaches.
  bool terminated_ = false;
  std::string terminationMessage_;
  // Atomic because requestTermination may set it from another thread while the engine's thread
  // polls it.
  std::atomic<bool> terminationRequested_{false};
  std::chrono::milliseconds timeout_{0};
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace ZvScript

// udata is the engine pointer given to duk_create_heap. A return of 1 has the running script
// stopped, 0 lets it continue.
int zv_duk_exec_timeout_check(void* udata) {
  auto* engine = static_cast<ZvScript::EngineImpl*>(udata);
  return engine && engine->checkInterrupt() ? 1 : 0;
}

namespace ZvScript {

namespace {

// Reads the value at `index` into `out`. Duktape may raise (a getter of an
// array element, memory); C++ allocation failures are thrown as std::bad_alloc
// to the caller, which handles them.
void ReadValue(duk_context* ctx, duk_idx_t index, Variant& out, int depth) {
  // A relative index such as -1 would point at another value as soon as something is pushed, so it
  // is made absolute first.
  index = duk_normalize_index(ctx, index);
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
      out.setNull();
      return;
    case DUK_TYPE_BOOLEAN:
      out.setBool(duk_get_boolean(ctx, index) != 0);
      return;
    case DUK_TYPE_NUMBER:
      out.setDouble(duk_get_number(ctx, index));
      return;
    case DUK_TYPE_STRING: {
      duk_size_t length = 0;
      char const* text = duk_get_lstring(ctx, index, &length);
      out.setString(ToString(scripting::FromEngineText(text, length)));
      return;
    }
    case DUK_TYPE_OBJECT:
      // The outermost array is read at depth 0, so 64 nested levels become arrays and a 65th is
      // converted to its text below. This also ends the recursion for an array that contains
      // itself.
      if (duk_is_array(ctx, index) && depth < kMaxDepth) {
        Array array;
        // The length is taken once. A getter that changes the array during the loop does not alter
        // the number of elements read.
        duk_size_t count = duk_get_length(ctx, index);
        array.reserve(count);
        for (duk_size_t i = 0; i < count; ++i) {
          // A hole yields undefined, so [1,,3] gives three elements with an undefined one in the
          // middle.
          duk_get_prop_index(ctx, index, duk_uarridx_t(i));
          Variant element;
          ReadValue(ctx, -1, element, depth + 1);
          duk_pop(ctx);
          array.append(std::move(element));
        }
        out.setArray(array);
        return;
      }
      [[fallthrough]];
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_POINTER:
    case DUK_TYPE_LIGHTFUNC: {
      // duk_safe_to_lstring converts the value in place, so it works on a copy and leaves the
      // caller's value as it was. The safe variant turns an error raised by a script's toString
      // into text instead of raising it.
      duk_dup(ctx, index);
      duk_size_t length = 0;
      char const* text = duk_safe_to_lstring(ctx, -1, &length);
      std::string utf8 = scripting::FromEngineText(text, length);
      duk_pop(ctx);
      out.setString(ToString(utf8));
      return;
    }
    default:
      out.doErase();
      return;
  }
}

// Leaves exactly one value on the stack. Arrays are rebuilt element by element, so the script gets
// its own copy and changes to it do not reach the native value.
void PushValue(duk_context* ctx, Variant const& value) {
  switch (value.getType()) {
    case Variant::kNull:
      duk_push_null(ctx);
      return;
    case Variant::kBool:
      duk_push_boolean(ctx, value.getBool());
      return;
    case Variant::kNumber:
      duk_push_number(ctx, value.getDouble());
      return;
    case Variant::kString: {
      String const& text = value.getString();
      std::string engineText =
          scripting::ToEngineText(text.encode(Encoder::getUtf8()), text.getLength());
      duk_push_lstring(ctx, engineText.data(), engineText.size());
      return;
    }
    case Variant::kArray: {
      Array const& array = *value.getArray();
      duk_push_array(ctx);
      for (std::size_t i = 0; i < array.getCount(); ++i) {
        PushValue(ctx, array[i]);
        duk_put_prop_index(ctx, -2, duk_uarridx_t(i));
      }
      return;
    }
    default:
      duk_push_undefined(ctx);
      return;
  }
}

// The native object that `this` stands for when it is an instance of the class
// made from `prototype`, or null (a script may call a method with any `this`).
ZvCore::LiveObject* ThisObject(duk_context* ctx, ZvCore::LiveBase const* prototype) {
  duk_push_this(ctx);
  ZvCore::LiveObject* object = nullptr;
  if (duk_is_object(ctx, -1)) {
    // The class key must match before the object key is used: a method borrowed by an instance of
    // another class would otherwise hand its native object to the wrong prototype's properties.
    duk_get_prop_string(ctx, -1, kClassKey);
    bool sameClass = duk_get_pointer(ctx, -1) == prototype;
    duk_pop(ctx);
    if (sameClass) {
      duk_get_prop_string(ctx, -1, kObjectKey);
      object = static_cast<ZvCore::LiveObject*>(duk_get_pointer(ctx, -1));
      duk_pop(ctx);
    }
  }
  duk_pop(ctx);
  return object;
}

// Every argument of the current call, in order; an exception code when one
// cannot be read.
int ReadArguments(duk_context* ctx, Array& args) {
  // An argument's own elements may have getters, so reading can run script code. All reading is
  // finished before the native call starts.
  try {
    duk_idx_t count = duk_get_top(ctx);
    args.reserve(std::size_t(count));
    for (duk_idx_t i = 0; i < count; ++i) {
      Variant value;
      ReadValue(ctx, i, value, 0);
      args.append(std::move(value));
    }
  } catch (std::exception const&) {
    return ZvCore::kErrorException;
  }
  return 0;
}

}  // namespace

EngineImpl::EngineImpl() = default;

bool EngineImpl::start() {
  // Null allocators select Duktape's default ones. Passing this as udata is what Of and
  // zv_duk_exec_timeout_check depend on.
  ctx_ = duk_create_heap(nullptr, nullptr, nullptr, this, FatalHandler);
  if (!ctx_) return false;
  // Starts with one reference, the engine's, which the destructor gives back.
  global_ = new GlobalObject();
  global_->setHost(this);
  return true;
}

EngineImpl::~EngineImpl() {
  // The heap goes first because destroying it runs finalizers, which still use instances_ and the
  // native objects in it.
  if (ctx_) duk_destroy_heap(ctx_);
  for (ZvCore::LiveObject* instance : instances_) instance->release();
  // Prototypes and components outlive the instances and are released last-added first.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->release();
  if (global_) {
    // Someone else may still hold a reference to the global object. Without a host its
    // addComponent and addFactory return 24 instead of reaching a destroyed engine.
    global_->setHost(nullptr);
    global_->release();
  }
}

bool EngineImpl::checkInterrupt() {
  // Answers true again on each later check, so a script that catches the stop in a try block is
  // stopped once more at the next one.
  if (terminated_) return true;
  // Outside eval neither the time limit nor a request applies, for instance while properties are
  // being defined. A pending request stays set for the next evaluation.
  if (!running_) return false;
  if (terminationRequested_.load(std::memory_order_relaxed)) {
    terminated_ = true;
    terminationMessage_ = "Evaluation stopped by the host";
    return true;
  }
  // The clock is read only when a limit is set. A limit of zero means that deadline_ is
  // meaningless.
  if (timeout_.count() > 0 && std::chrono::steady_clock::now() >= deadline_) {
    terminated_ = true;
    terminationMessage_ = "execution timeout";
    return true;
  }
  return false;
}

void EngineImpl::raiseTerminated(duk_context* ctx) {
  // Makes the executor check again right after this error is caught, rather than whenever its next
  // regular check falls due.
  zv_duk_force_interrupt(ctx);
  duk_push_error_object_raw(ctx, DUK_ERR_RANGE_ERROR, nullptr, 0, "%s",
                            terminationMessage_.c_str());
  duk_push_int(ctx, ZvCore::kErrorTerminated);
  duk_put_prop_string(ctx, -2, "code");
  duk_throw(ctx);
  std::abort();  // duk_throw does not return
}

// Throws an Error whose code property carries the native code, which ReadError picks up if the
// script does not catch it. A property named volume failing with 24 gives "volume failed with
// error 24" and eval returns 24.
void EngineImpl::raiseNative(duk_context* ctx, std::string const& name, int code) {
  if (code == ZvCore::kErrorTerminated) {
    // A confirmed stop: keep it raised for the rest of this evaluation, so that
    // a script that catches it cannot carry on and end as a success.
    terminated_ = true;
    try {
      terminationMessage_ = name + " failed with error " + std::to_string(code);
    } catch (std::exception const&) {
      // Building the text may run out of memory. The stop still counts, only with an empty
      // message.
      terminationMessage_.clear();
    }
    zv_duk_force_interrupt(ctx);
  }
  duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s failed with error %d", name.c_str(),
                            code);
  duk_push_int(ctx, code);
  duk_put_prop_string(ctx, -2, "code");
  duk_throw(ctx);
  std::abort();
}

duk_ret_t EngineImpl::returnResult(duk_context* ctx, Binding const& binding, int code,
                                   Variant const& result) {
  if (code != 0) raiseNative(ctx, binding.name, code);
  try {
    // Converting the result allocates C++ strings, so an allocation failure here is reported as
    // -29 under the binding's name.
    PushValue(ctx, result);
  } catch (std::exception const&) {
    raiseNative(ctx, binding.name, ZvCore::kErrorException);
  }
  return 1;
}

// Shared by all function properties. The magic selects the binding, and its kind decides whether
// the component or the instance behind this receives the call.
duk_ret_t EngineImpl::CallFunction(duk_context* ctx) {
  EngineImpl* engine = Of(ctx);
  // After a stop no further native code is entered, even if the script reaches another call before
  // the executor's next check.
  if (engine->terminated_) engine->raiseTerminated(ctx);
  Binding const& binding = engine->bindings_[std::size_t(duk_get_current_magic(ctx))];
  // Null for a component, which needs no instance, and also for a class method called on a foreign
  // this. The second case ends in error 24 below.
  ZvCore::LiveObject* self =
      binding.kind == Binding::kClassProperty ? ThisObject(ctx, binding.target) : nullptr;
  int code = 0;
  Variant result;
  {
    Array args;
    code = ReadArguments(ctx, args);
    if (code == 0) {
      try {
        ZvCore::Error error;
        if (binding.kind == Binding::kComponentProperty)
          code = static_cast<ZvCore::LiveComponent*>(binding.target)
                     ->call(*engine->global_, int(binding.id), args, result, &error);
        else if (self)
          code = self->call(int(binding.id), args, result, &error);
        else
          code = ZvCore::kErrorNoSuchProperty;
      } catch (...) {
        code = ZvCore::kErrorException;
      }
    }
  }
  return engine->returnResult(ctx, binding, code, result);
}

duk_ret_t EngineImpl::GetProperty(duk_context* ctx) {
  EngineImpl* engine = Of(ctx);
  if (engine->terminated_) engine->raiseTerminated(ctx);
  Binding const& binding = engine->bindings_[std::size_t(duk_get_current_magic(ctx))];
  ZvCore::LiveObject* self = nullptr;
  if (binding.kind == Binding::kClassProperty) {
    self = ThisObject(ctx, binding.target);
    if (!self) return 0;  // read on the prototype itself: undefined
  }
  int code = 0;
  Variant result;
  try {
    ZvCore::Error error;
    if (binding.kind == Binding::kComponentProperty)
      code = static_cast<ZvCore::LiveComponent const*>(binding.target)
                 ->get(*engine->global_, int(binding.id), result, &error);
    else
      code = self->get(int(binding.id), result, &error);
  } catch (...) {
    code = ZvCore::kErrorException;
  }
  return engine->returnResult(ctx, binding, code, result);
}

// Setter counterpart of GetProperty. Assigning through something that is not an instance of the
// class is silently ignored, whereas a failing put raises an error in the script.
duk_ret_t EngineImpl::PutProperty(duk_context* ctx) {
  EngineImpl* engine = Of(ctx);
  if (engine->terminated_) engine->raiseTerminated(ctx);
  Binding const& binding = engine->bindings_[std::size_t(duk_get_current_magic(ctx))];
  ZvCore::LiveObject* self = nullptr;
  if (binding.kind == Binding::kClassProperty) {
    self = ThisObject(ctx, binding.target);
    if (!self) return 0;
  }
  int code = 0;
  {
    Variant value;
    try {
      ReadValue(ctx, 0, value, 0);
    } catch (std::exception const&) {
      code = ZvCore::kErrorException;
    }
    if (code == 0) {
      try {
        ZvCore::Error error;
        if (binding.kind == Binding::kComponentProperty)
          code = static_cast<ZvCore::LiveComponent*>(binding.target)
                     ->put(*engine->global_, int(binding.id), value, &error);
        else
          code = self->put(int(binding.id), value, &error);
      } catch (...) {
        code = ZvCore::kErrorException;
      }
    }
  }
  if (code != 0) engine->raiseNative(ctx, binding.name, code);
  return 0;
}

duk_ret_t EngineImpl::Construct(duk_context* ctx) {
  EngineImpl* engine = Of(ctx);
  if (engine->terminated_) engine->raiseTerminated(ctx);
  Binding const& binding = engine->bindings_[std::size_t(duk_get_current_magic(ctx))];
  // Without new there is no fresh object in this to attach the native one to, so a plain call is a
  // TypeError.
  if (!duk_is_constructor_call(ctx)) {
    duk_push_error_object_raw(ctx, DUK_ERR_TYPE_ERROR, nullptr, 0, "%s must be called with new",
                              binding.name.c_str());
    duk_throw(ctx);
  }
  auto* prototype = static_cast<ZvCore::LiveObject*>(binding.target);
  ZvCore::LiveObject* fresh = nullptr;
  int code = 0;
  {
    Array args;
    code = ReadArguments(ctx, args);
    if (code == 0) {
      try {
        // The clone arrives with one reference, which passes to instances_ on success. There is no
        // addRef, so each failure path below has to release it.
        code = prototype->clone(&fresh, false);
        // A clone that reports success without storing an object is treated as an exception, since
        // initialize would otherwise be called on null.
        if (code == 0 && !fresh) code = ZvCore::kErrorException;
        if (code == 0) {
          ZvCore::Error error;
          code = fresh->initialize(args, &error);
        }
      } catch (...) {
        code = ZvCore::kErrorException;
      }
    }
    if (code != 0 && fresh) {
      fresh->release();
      fresh = nullptr;
    }
  }
  if (code != 0) engine->raiseNative(ctx, binding.name, code);
  // Held by the engine from here on, so that it is released even if attaching
  // it to the script object fails.
  bool held = false;
  try {
    engine->instances_.insert(fresh);
    held = true;
  } catch (std::exception const&) {
    fresh->release();
  }
  if (!held) engine->raiseNative(ctx, binding.name, ZvCore::kErrorException);
  duk_push_this(ctx);
  // The prototype's address serves as the class mark. It equals the target of this class's
  // bindings, which is what ThisObject compares.
  duk_push_pointer(ctx, prototype);
  duk_put_prop_string(ctx, -2, kClassKey);
  duk_push_pointer(ctx, fresh);
  duk_put_prop_string(ctx, -2, kObjectKey);
  // Returning no value makes the new expression yield this, the object just marked.
  return 0;
}

duk_ret_t EngineImpl::Finalize(duk_context* ctx) {
  EngineImpl* engine = Of(ctx);
  // The script prototype carries this finalizer too but has no native object, so the pointer reads
  // as null and nothing is released for it.
  duk_get_prop_string(ctx, 0, kObjectKey);
  auto* object = static_cast<ZvCore::LiveObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  // Leaving the set hands the engine's reference over to the release below; the destructor would
  // otherwise release the object a second time.
  if (object && engine->instances_.erase(object)) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kObjectKey);
    object->release();
  }
  return 0;
}

namespace {

// Bundles everything the define functions need, because duk_safe_call passes them a single untyped
// pointer.
struct DefineRequest {
  EngineImpl* engine;
  ZvCore::LivePropertyManager const* manager;
  Binding::Kind kind;
  ZvCore::LiveBase* target;
  std::size_t firstBinding;
  std::string className;
  std::size_t constructorBinding;
};

// Defines the manager's properties on the object at -1.
void DefineProperties(duk_context* ctx, DefineRequest const& request) {
  for (std::size_t i = 0; i < request.manager->getCount(); ++i) {
    ZvCore::LivePropertyInfo const& info = request.manager->getProperty(i);
    // Relies on the bindings having been appended in the manager's order. With firstBinding 10,
    // the manager's second property (i is 1) gets magic 11.
    duk_int_t magic = duk_int_t(request.firstBinding + i);
    duk_push_string(ctx, info.name);
    if (info.flags & ZvCore::kPropFunction) {
      duk_push_c_function(ctx, EngineImpl::CallFunction, DUK_VARARGS);
      duk_set_magic(ctx, -1, magic);
      // Functions can be overwritten or deleted by scripts, and as new properties they do not show
      // up in for-in loops.
      duk_def_prop(
          ctx, -3,
          DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_CONFIGURABLE);
    } else {
      // Accessors are enumerable but not configurable, so defining the same name on the object
      // again raises an error and that registration fails with -29.
      duk_uint_t flags = DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE;
      duk_idx_t objectIndex = -3;  // object, name, getter
      duk_push_c_function(ctx, EngineImpl::GetProperty, 0);
      duk_set_magic(ctx, -1, magic);
      // Without a setter, an assignment is ignored in sloppy mode and a TypeError in strict mode.
      if (info.flags & ZvCore::kPropWritable) {
        duk_push_c_function(ctx, EngineImpl::PutProperty, 1);
        duk_set_magic(ctx, -1, magic);
        flags |= DUK_DEFPROP_HAVE_SETTER;
        objectIndex = -4;  // object, name, getter, setter
      }
      duk_def_prop(ctx, objectIndex, flags);
    }
  }
}

duk_ret_t DefineComponent(duk_context* ctx, void* udata) {
  auto const& request = *static_cast<DefineRequest*>(udata);
  duk_push_global_object(ctx);
  DefineProperties(ctx, request);
  duk_pop(ctx);
  return 0;
}

duk_ret_t DefineClass(duk_context* ctx, void* udata) {
  auto const& request = *static_cast<DefineRequest*>(udata);
  duk_push_global_object(ctx);
  duk_push_c_function(ctx, EngineImpl::Construct, DUK_VARARGS);
  duk_set_magic(ctx, -1, duk_int_t(request.constructorBinding));
  // From here the stack is global, constructor, prototype. Each put below pops its value,
  // attaching the prototype to the constructor and then the constructor to the global object.
  duk_push_object(ctx);  // the script prototype
  DefineProperties(ctx, request);
  // Set once on the prototype: Duktape looks finalizers up through the prototype chain, so
  // instances inherit it.
  duk_push_c_function(ctx, EngineImpl::Finalize, 2);
  duk_set_finalizer(ctx, -2);
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_prop_string(ctx, -2, request.className.c_str());
  duk_pop(ctx);
  return 0;
}

}  // namespace

int EngineImpl::addComponent(ZvCore::LiveObject& object, ZvCore::LiveComponent* component) {
  ZvCore::LivePropertyManager const* manager = component->getPropertyManager();
  if (&object != global_ || !manager) return ZvCore::kErrorNoSuchProperty;
  // Indexes must fit the magic. With 32000 bindings present, 767 more properties fit exactly
  // (32767) and 768 are refused before anything is changed.
  if (bindings_.size() + manager->getCount() > std::size_t(kMaxBindings))
    return ZvCore::kErrorException;
  DefineRequest request{this, manager, Binding::kComponentProperty, component, bindings_.size(),
                        {},   0};
  try {
    // Reserving now means that the push_back after the script side is defined cannot fail for lack
    // of memory.
    held_.reserve(held_.size() + 1);
    for (std::size_t i = 0; i < manager->getCount(); ++i) {
      auto const& info = manager->getProperty(i);
      bindings_.push_back({Binding::kComponentProperty, component, info.id, info.flags, info.name});
    }
  } catch (std::exception const&) {
    // Nothing refers to the new entries yet, so a partial batch can simply be cut off.
    bindings_.resize(request.firstBinding);
    return ZvCore::kErrorException;
  }
  // No arguments and one result: success or failure, exactly one value is left on the stack and
  // has to be popped.
  if (duk_safe_call(ctx_, DefineComponent, &request, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(ctx_);
    return ZvCore::kErrorException;  // bindings stay: functions defined so far still point at them
  }
  duk_pop(ctx_);
  component->addRef();
  held_.push_back(component);
  return 0;
}

int EngineImpl::addFactory(ZvCore::LiveObject& object, ZvCore::LiveObject* prototype, int) {
  ZvCore::LivePropertyManager const* manager = prototype->getPropertyManager();
  if (&object != global_) return ZvCore::kErrorNoSuchProperty;
  std::size_t count = manager ? manager->getCount() : 0;
  // The extra one is the constructor's own binding, which a class without any properties needs as
  // well.
  if (bindings_.size() + count + 1 > std::size_t(kMaxBindings)) return ZvCore::kErrorException;
  static ZvCore::LivePropertyManager const empty;
  DefineRequest request{this,      manager ? manager : &empty, Binding::kClassProperty,
                        prototype, bindings_.size(),           Utf8Of(prototype->getClassName()),
                        0};
  try {
    held_.reserve(held_.size() + 1);
    for (std::size_t i = 0; i < count; ++i) {
      auto const& info = manager->getProperty(i);
      // The class name goes in front, so a failure in a script names both, as in "Sound.play
      // failed with error 24".
      bindings_.push_back({Binding::kClassProperty, prototype, info.id, info.flags,
                           request.className + "." + info.name});
    }
    // The constructor comes after the properties, so firstBinding + i still holds for them.
    request.constructorBinding = bindings_.size();
    bindings_.push_back({Binding::kConstructor, prototype, 0, 0, request.className});
  } catch (std::exception const&) {
    bindings_.resize(request.firstBinding);
    return ZvCore::kErrorException;
  }
  if (duk_safe_call(ctx_, DefineClass, &request, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(ctx_);
    return ZvCore::kErrorException;
  }
  duk_pop(ctx_);
  prototype->addRef();
  held_.push_back(prototype);
  return 0;
}

namespace {

struct EvalRequest {
  std::string const* source;
  Variant* result;
  bool convertFailed;
};

// Runs under duk_safe_call, so syntax errors and thrown values end up as its failure result. Eval
// mode makes the compiled code return the value of its last statement.
duk_ret_t EvalBody(duk_context* ctx, void* udata) {
  auto& request = *static_cast<EvalRequest*>(udata);
  duk_push_lstring(ctx, request.source->data(), request.source->size());
  duk_push_string(ctx, "script");
  duk_compile(ctx, DUK_COMPILE_EVAL);
  duk_call(ctx, 0);
  try {
    ReadValue(ctx, -1, *request.result, 0);
  } catch (std::exception const&) {
    // Recorded in the request instead of raised, so that eval can tell a script that ran but has
    // an unconvertible result from one that failed.
    request.convertFailed = true;
  }
  return 1;
}

struct ErrorDetails {
  std::string message;
  int code = kErrorScript;
  int line = 0;
  bool convertFailed = false;
};

// Itself run under duk_safe_call, because converting a thrown value or reading its properties can
// run script code and raise again.
duk_ret_t ReadError(duk_context* ctx, void* udata) {
  auto& details = *static_cast<ErrorDetails*>(udata);
  // The error value sits below this call's (empty) frame, at -1 of the caller.
  duk_dup(ctx, -1);
  duk_size_t length = 0;
  char const* text = duk_safe_to_lstring(ctx, -1, &length);
  try {
    details.message = scripting::FromEngineText(text, length);
  } catch (std::exception const&) {
    details.convertFailed = true;
  }
  duk_pop(ctx);
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, "code");
    // Accepts a number only; a thrown string or an error without a numeric code keeps -1.
    if (duk_is_number(ctx, -1)) details.code = duk_get_int(ctx, -1);
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "lineNumber");
    if (duk_is_number(ctx, -1)) details.line = duk_get_int(ctx, -1);
    duk_pop(ctx);
  }
  // eval returns 0 for success, so a script that throws {code: 0} is reported as -1 instead.
  if (details.code == 0) details.code = kErrorScript;
  return 0;
}

}  // namespace

int EngineImpl::eval(String const& script, Variant& result) {
  error_.clear();
  success_ = false;
  result.doErase();
  std::string source =
      scripting::ToEngineText(script.encode(Encoder::getUtf8()), script.getLength());
  // The script's value is read into a local and moved to the caller only on full success, so a
  // partly converted value never reaches result.
  Variant value;
  EvalRequest request{&source, &value, false};
  running_ = true;
  terminated_ = false;
  // Fixed once at the start: with a limit of 200 ms the first check made 200 ms or more from now
  // stops the script.
  if (timeout_.count() > 0) deadline_ = std::chrono::steady_clock::now() + timeout_;
  duk_int_t rc = duk_safe_call(ctx_, EvalBody, &request, 0, 1);
  running_ = false;
  // A successful return is not enough: a script may have caught the stop and then finished
  // normally, and that still counts as terminated.
  if (rc == DUK_EXEC_SUCCESS && !terminated_ && !request.convertFailed) {
    duk_pop(ctx_);
    success_ = true;
    result = std::move(value);
  } else if (terminated_) {
    // One value is on the stack whichever way the call ended. It is dropped unread, since the
    // stop's own message replaces any error the script threw.
    duk_pop(ctx_);
    error_.set(ZvCore::kErrorTerminated, ToString(terminationMessage_), 0);
  } else if (rc == DUK_EXEC_SUCCESS) {
    duk_pop(ctx_);
    error_.set(ZvCore::kErrorException,
               String("Unable to convert the script's result", Encoder::getUtf8()), 0);
  } else {
    ErrorDetails details;
    // ReadError takes no arguments of its own and looks at the caller's top.
    duk_int_t read = duk_safe_call(ctx_, ReadError, &details, 1, 1);
    // The error was passed in as the call's one argument and replaced by its one result, so a
    // single pop leaves the stack balanced.
    duk_pop(ctx_);
    if (read != DUK_EXEC_SUCCESS || details.convertFailed) details.message = "Script error";
    error_.set(details.code, ToString(details.message), details.line);
  }
  terminated_ = false;
  // Cleared at the end and not at the start, so that a request made between two evaluations still
  // stops the next one.
  terminationRequested_.store(false);
  return success_ ? 0 : error_.getCode();
}

// Copies the core library's state at this moment, so ZvCore::InitTerm::init has to come first;
// otherwise the flag becomes false.
void InitTerm::init() { gScriptInitialized.store(ZvCore::InitTerm::isInitialized()); }
bool InitTerm::isInitialized() { return gScriptInitialized.load(); }
void InitTerm::exit() { gScriptInitialized.store(false); }

Engine::Engine() : impl_(std::make_unique<EngineImpl>()) {}
// Defined here because the unique_ptr needs the complete EngineImpl to destroy it.
Engine::~Engine() = default;

Engine* Engine::createEngine(int type) {
  if (type != kTypeJavaScript || !InitTerm::isInitialized() || !ZvCore::InitTerm::isInitialized())
    return nullptr;
  try {
    // Owned by the unique_ptr until release, so a failed start or an exception inside it destroys
    // the half-built engine.
    std::unique_ptr<Engine> engine(new Engine());
    if (!engine->impl_->start()) return nullptr;
    return engine.release();
  } catch (std::exception const&) {
    return nullptr;
  }
}

LiveObjectAPI* Engine::getInterface(uint32_t code) {
  // The returned pointer refers to the engine's own implementation object and is valid only as
  // long as the engine.
  return code == kLiveInterface ? impl_.get() : nullptr;
}

int Engine::eval(String const& script, Variant& result, int, int, int, int, int) {
  return impl_->eval(script, result);
}
bool Engine::isSuccess() const { return impl_->success_; }
ZvCore::Error& Engine::getError() { return impl_->error_; }
void Engine::clearError() {
  impl_->error_.clear();
  // With no error held the engine counts as successful again, the state it also has before its
  // first evaluation.
  impl_->success_ = true;
}
// The deadline is worked out when eval starts, so the limit has to be set before the evaluation it
// is meant for.
void Engine::setTimeout(std::chrono::milliseconds limit) { impl_->timeout_ = limit; }
void Engine::requestTermination() { impl_->terminationRequested_.store(true); }

}  // namespace ZvScript
