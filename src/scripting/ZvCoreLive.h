#pragma once
// Native objects that scripts see: live components (their properties become
// globals of the object they are added to) and live objects (instances of a
// script class). Each names its properties in a LivePropertyManager; the engine
// reads a property through `get`, writes one through `put` and calls a function
// property through `call`, always with C++ values already copied from the
// script. Exceptions never leave these calls into the engine: the engine turns
// one into error -29.
//
// Objects are allocated with Heap and reference counted; an engine that is given
// one keeps its own reference and drops it when it lets go of the object.
//
// Threads: an object belongs to the engine it was given to, and its get, put
// and call run on that engine's thread only.

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FourCharCode.h"
#include "scripting/ZvCore.h"

namespace ZvCore {

// Four-character property ids, first character in the high byte.
constexpr uint32_t fourCharId(char const (&code)[5]) {
  return platform::FourCharCode(code[0], code[1], code[2], code[3]);
}

// One property of a table; a table ends with an all-zero record.
struct LivePropertyInfo {
  char const* name;
  uint32_t id;
  uint32_t flags;
  uint32_t reserved;
};

// Property flags. A value property is read with `get`; with kPropWritable it is
// also written with `put`. A function property is called with `call`.
constexpr uint32_t kPropReadable = 0x1;
constexpr uint32_t kPropWritable = 0x2;
constexpr uint32_t kPropFunction = 0x4;
constexpr uint32_t kPropLive = 0x10000;
constexpr uint32_t kPropReadOnlyValue = 0x10001;
constexpr uint32_t kPropReadWriteValue = 0x10003;
constexpr uint32_t kPropFunctionFlags = 0x10005;

// The names of an object's properties. Names are not copied: a table's or a
// registered name must outlive the manager.
class LivePropertyManager {
 public:
  LivePropertyManager() = default;
  explicit LivePropertyManager(LivePropertyInfo const* table);
  void registerProperty(char const* name, uint32_t id, uint32_t flags, uint32_t reserved);
  std::size_t getCount() const { return properties_.size(); }
  LivePropertyInfo const& getProperty(std::size_t index) const { return properties_[index]; }

 private:
  std::vector<LivePropertyInfo> properties_;
};

class LiveObject;

// Error codes the layer itself reports.
constexpr int kErrorNoSuchProperty = 24;
constexpr int kErrorException = -29;
constexpr int kErrorTerminated = -34;

class LiveBase : public Heap, public Refcountable {
 public:
  // Records a nonzero code in the error (when one is given) and returns the
  // code; the engine makes a nonzero code the access's script error.
  static int setError(int code, int id, Error* error, bool unused);

  void setPropertyManager(LivePropertyManager* manager) { manager_ = manager; }
  LivePropertyManager const* getPropertyManager() const { return manager_; }

 protected:
  ~LiveBase() override = default;

 private:
  LivePropertyManager* manager_ = nullptr;
};

// Properties shared into the object that the component is added to.
class LiveComponent : public LiveBase {
 public:
  virtual int get(LiveObject const& self, int id, Variant& result, Error* error) const;
  virtual int put(LiveObject& self, int id, Variant const& value, Error* error);
  virtual int call(LiveObject& self, int id, Array const& args, Variant& result, Error* error);

 protected:
  ~LiveComponent() override = default;
};

// The engine side of a live object that scripts can reach (the global object).
class LiveObjectHost {
 public:
  virtual int addComponent(LiveObject& object, LiveComponent* component) = 0;
  virtual int addFactory(LiveObject& object, LiveObject* prototype, int flags) = 0;

 protected:
  ~LiveObjectHost() = default;
};

class LiveObject : public LiveBase {
 public:
  // `className` is the script class name of the objects made from this one when
  // it is given to addFactory.
  LiveObject(String const& className, bool isClass);

  String const& getClassName() const { return className_; }

  // Makes the component's properties properties of this object; the object
  // keeps a reference. 0 on success; 24 when this object is not reachable from
  // a script engine.
  int addComponent(LiveComponent* component);
  // Makes the prototype's class constructible by scripts (`new ClassName(...)`,
  // each instance a clone of the prototype given the construction arguments).
  // The object keeps a reference to the prototype. 0 on success.
  int addFactory(LiveObject* prototype, int flags);

  // Stores a fresh object of the same class (one reference, the caller's) and
  // returns 0, or returns an error code.
  virtual int clone(LiveObject** result, bool deep);
  // Construction arguments of a new instance: 0, or an error code that fails
  // the construction.
  virtual int initialize(Array const& args, Error* error);
  virtual int get(int id, Variant& result, Error* error) const;
  virtual int put(int id, Variant const& value, Error* error);
  virtual int call(int id, Array const& args, Variant& result, Error* error);

  // Used by the engine only.
  void setHost(LiveObjectHost* host) { host_ = host; }

 protected:
  ~LiveObject() override = default;

 private:
  String className_;
  LiveObjectHost* host_ = nullptr;
};

}  // namespace ZvCore
