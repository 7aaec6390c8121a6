/*
 * Implements element handles as a document pointer plus a shared pointer to the element's data, so
 * copied handles see each other's changes. Parents own their children through shared pointers,
 * while the way back up is weak. AppendChild and RemoveChild change both directions together, and
 * the other tree methods rely on that. Destruction and Release() both take a subtree apart with an
 * explicit list instead of recursion.
 */
#include "foundation/XmlNode.h"

#include <algorithm>

#include "foundation/XmlException.h"

XmlNode::XmlNode(const XmlDocument* document)
    : document_(document), impl_(std::make_shared<XmlNodeImpl>()) {}

XmlNode::XmlNode(const XmlDocument* document, std::shared_ptr<XmlNodeImpl> impl)
    : document_(document), impl_(std::move(impl)) {}

XmlNode::~XmlNode() = default;

std::string XmlNode::NodeName() const { return impl_->name; }

std::string XmlNode::GetNodeValue() const {
  return std::string(impl_->value.begin(), impl_->value.end());
}

void XmlNode::SetNodeValue(const std::string& value) {
  impl_->value.assign(value.begin(), value.end());
}

// Reads with find() because operator[] would add an empty attribute for a missing name.
std::string XmlNode::GetAttribute(const std::string& name) const {
  auto it = impl_->attributes.find(name);
  return it == impl_->attributes.end() ? std::string() : it->second;
}

void XmlNode::SetAttribute(const std::string& name, const std::string& value) {
  if (name.empty()) return;
  impl_->attributes[name] = value;
}

void XmlNode::RemoveAttribute(const std::string& name) { impl_->attributes.erase(name); }

void XmlNode::GetAllAttributes(std::map<std::string, std::string>& attributes) const {
  attributes = impl_->attributes;
}

XmlNode XmlNode::AppendChild(XmlNode child) {
  // An expired link also covers a child whose former parent has been destroyed; it counts as
  // detached and may be appended again.
  if (!child.impl_->parent.expired()) {
    throw XmlException("Attempt to append child node already in DOM");
  }
  // The child has no parent, so it can only be this element's ancestor if it is
  // the top of this element's chain; appending it would close a loop.
  for (std::shared_ptr<XmlNodeImpl> at = impl_; at; at = at->parent.lock()) {
    // With A holding B and B holding C, C.AppendChild(A) passes the parent test, then the walk
    // visits C, B and A and throws at A.
    if (at == child.impl_) {
      throw XmlException("Attempt to append node to itself or its descendant");
    }
  }
  impl_->children.push_back(child.impl_);
  child.impl_->parent = impl_;
  return XmlNode(document_, child.impl_);
}

XmlNode XmlNode::RemoveChild(XmlNode child) {
  std::shared_ptr<XmlNodeImpl> parent = child.impl_->parent.lock();
  if (!parent) throw XmlException("Attempt to remove child node not in DOM");
  if (parent != impl_) throw XmlException("Attempt to remove child node from non-parent");
  auto& children = impl_->children;
  // The search cannot fail: a parent link to this element is set only when the child joins this
  // list.
  children.erase(std::find(children.begin(), children.end(), child.impl_));
  child.impl_->parent.reset();
  return XmlNode(document_, child.impl_);
}

XmlNode XmlNode::ParentNode() const {
  std::shared_ptr<XmlNodeImpl> parent = impl_->parent.lock();
  if (!parent) throw XmlException("Attempt to get parent of node without parent");
  return XmlNode(document_, std::move(parent));
}

// The result is a separate list, so a caller may remove children while looping over it.
std::vector<XmlNode> XmlNode::ChildNodes() const {
  std::vector<XmlNode> nodes;
  nodes.reserve(impl_->children.size());
  for (const auto& child : impl_->children) nodes.push_back(XmlNode(document_, child));
  return nodes;
}

XmlNode::XmlNodeImpl::~XmlNodeImpl() {
  // Children that other handles still hold stay whole (they just lose their
  // parent); the rest are freed here without recursing through the subtree.
  std::vector<std::shared_ptr<XmlNodeImpl>> pending = std::move(children);
  while (!pending.empty()) {
    std::shared_ptr<XmlNodeImpl> node = std::move(pending.back());
    pending.pop_back();
    // A count of 1 means the local pointer is the last owner. Its children move to the list first,
    // so the node's own destructor finds none and does not recurse.
    if (node.use_count() == 1) {
      for (auto& child : node->children) pending.push_back(std::move(child));
      node->children.clear();
    }
  }
}

// Unlike the destructor, this also empties elements that other handles still hold.
void XmlNode::XmlNodeImpl::Release() {
  std::vector<std::shared_ptr<XmlNodeImpl>> pending = std::move(children);
  children.clear();
  name.clear();
  value.clear();
  attributes.clear();
  parent.reset();
  documentRoot.reset();
  while (!pending.empty()) {
    std::shared_ptr<XmlNodeImpl> node = std::move(pending.back());
    pending.pop_back();
    for (auto& child : node->children) pending.push_back(std::move(child));
    // Drops the null pointers left by the moves, which a surviving handle would otherwise meet in
    // ChildNodes().
    node->children.clear();
    node->name.clear();
    node->value.clear();
    node->attributes.clear();
    node->parent.reset();
    node->documentRoot.reset();
  }
}
