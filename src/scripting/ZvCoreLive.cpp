/*
 * Gathers property tables and supplies the default behaviour of native script objects. A manager
 * collects the named records that the engine later turns into script properties; the base get, put
 * and call refuse the id with code 24, so a subclass overrides the ones it supports. addComponent
 * and addFactory only forward to the host, so they work after setHost has been given one.
 */
#include "scripting/ZvCoreLive.h"

namespace ZvCore {

LivePropertyManager::LivePropertyManager(LivePropertyInfo const* table) {
  // Only an all-zero record ends the table. A record with a null name but a nonzero id, flags or
  // reserved is skipped and the scan goes on.
  for (; table && (table->name || table->id || table->flags || table->reserved); ++table)
    if (table->name) properties_.push_back(*table);
}

void LivePropertyManager::registerProperty(char const* name, uint32_t id, uint32_t flags,
                                           uint32_t reserved) {
  if (name) properties_.push_back({name, id, flags, reserved});
}

int LiveBase::setError(int code, int id, Error* error, bool) {
  // An error that is already set is kept, so the first code recorded wins.
  if (code != 0 && error && !error->isSet()) error->set(code, String(), 0);
  return code;
}

int LiveComponent::get(LiveObject const&, int id, Variant& result, Error* error) const {
  return setError(kErrorNoSuchProperty, id, error, false);
}
int LiveComponent::put(LiveObject&, int id, Variant const&, Error* error) {
  return setError(kErrorNoSuchProperty, id, error, false);
}
int LiveComponent::call(LiveObject&, int id, Array const&, Variant&, Error* error) {
  return setError(kErrorNoSuchProperty, id, error, false);
}

LiveObject::LiveObject(String const& className, bool) : className_(className) {}

int LiveObject::addComponent(LiveComponent* component) {
  if (!host_ || !component) return kErrorNoSuchProperty;
  return host_->addComponent(*this, component);
}

int LiveObject::addFactory(LiveObject* prototype, int flags) {
  if (!host_ || !prototype) return kErrorNoSuchProperty;
  return host_->addFactory(*this, prototype, flags);
}

int LiveObject::clone(LiveObject**, bool) { return kErrorNoSuchProperty; }
int LiveObject::initialize(Array const&, Error*) { return 0; }
int LiveObject::get(int id, Variant&, Error* error) const {
  return setError(kErrorNoSuchProperty, id, error, false);
}
int LiveObject::put(int id, Variant const&, Error* error) {
  return setError(kErrorNoSuchProperty, id, error, false);
}
int LiveObject::call(int id, Array const&, Variant&, Error* error) {
  return setError(kErrorNoSuchProperty, id, error, false);
}

}  // namespace ZvCore
