/*
 * Joins several publishers into one table by copying their methods into one list and indexing that
 * list by name. A call by name becomes a position, and the position leads to the owning publisher
 * and that publisher's own id, which runs the method. Methods are read only at registration.
 */
#include "bridge/JSMethodPublisherGroup.h"

JSMethodPublisherGroup::JSMethodPublisherGroup(
    std::vector<std::shared_ptr<JSMethodPublisherInterface>>& publishers) {
  for (auto& publisher : publishers) RegisterPublisher(publisher);
}

void JSMethodPublisherGroup::RegisterPublisher(
    std::shared_ptr<JSMethodPublisherInterface> publisher) {
  if (!publisher) return;
  for (auto const& [name, id] : publisher->GetAllMethods()) {
    entries_.push_back({name, {publisher, id}});
    // If "x" sits at position 1 of three entries and is registered again, the name moves to 3,
    // while position 1 still calls the older method.
    names_[name] = static_cast<unsigned int>(entries_.size() - 1);
  }
}

std::map<std::string, unsigned int> JSMethodPublisherGroup::GetAllMethods() { return names_; }

bool JSMethodPublisherGroup::InvokeMethodByName(std::string const& name,
                                                std::vector<std::string> const& args,
                                                std::string& result) {
  auto found = names_.find(name);
  if (found == names_.end()) return false;
  return InvokeMethodByID(found->second, args, result);
}

bool JSMethodPublisherGroup::InvokeMethodByID(unsigned int position,
                                              std::vector<std::string> const& args,
                                              std::string& result) {
  if (position >= entries_.size()) return false;
  auto const& [publisher, id] = entries_[position].second;
  return publisher->InvokeMethodByID(id, args, result);
}
