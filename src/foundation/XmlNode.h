#pragma once
// A handle on one element of an XmlDocument. The model keeps elements only: a
// name, attributes ordered by name, one text value (all character data of the
// element joined) and child elements in the order they were appended. Copies of
// a handle refer to the same element.
//
// Lifetime: the document owns its tree. When the last shared pointer to the
// document goes, every element of the tree is emptied, even if handles to it
// still exist; such handles then see empty names, values and attributes and no
// children. A detached element lives as long as a handle (or an ancestor) holds
// it.
//
// Thread-safety: none. A document and its elements are used by one thread at a
// time.

#include <map>
#include <memory>
#include <string>
#include <vector>

class XmlDocument;

class XmlNode {
 public:
  class XmlNodeImpl;

  // A handle on a new, empty, detached element (empty name, no document root).
  explicit XmlNode(const XmlDocument* document);
  XmlNode(const XmlNode&) = default;
  XmlNode& operator=(const XmlNode&) = default;
  virtual ~XmlNode();

  std::string NodeName() const;

  // The element's text as raw UTF-8 bytes (embedded zero bytes included).
  std::string GetNodeValue() const;
  void SetNodeValue(const std::string& value);

  // Empty when there is no such attribute.
  std::string GetAttribute(const std::string& name) const;
  // An empty name changes nothing.
  void SetAttribute(const std::string& name, const std::string& value);
  void RemoveAttribute(const std::string& name);
  // Replaces the contents of `attributes` with the element's attributes.
  void GetAllAttributes(std::map<std::string, std::string>& attributes) const;

  // Adds `child` at the end of this element's children and returns a handle on
  // it. Throws XmlException when the child already has a parent, or when it is
  // this element or one of its ancestors (which would make a cycle); the tree is
  // then unchanged.
  XmlNode AppendChild(XmlNode child);
  // Detaches `child` (which keeps its own subtree) and returns a handle on it.
  // Throws XmlException when the child has no parent or another parent.
  XmlNode RemoveChild(XmlNode child);
  // Throws XmlException when the element has no parent.
  XmlNode ParentNode() const;
  // Handles on the children in their order, carrying this handle's document.
  std::vector<XmlNode> ChildNodes() const;

  const XmlDocument* Document() const { return document_; }

  // True when both handles refer to the same element.
  bool SameElement(const XmlNode& other) const { return impl_ == other.impl_; }

 private:
  friend class XmlDocument;
  friend class XmlDocumentBuilder;
  XmlNode(const XmlDocument* document, std::shared_ptr<XmlNodeImpl> impl);

  const XmlDocument* document_;
  std::shared_ptr<XmlNodeImpl> impl_;
};

// One element. Parent and document-root links are weak so that a detached
// subtree whose last handle goes is freed rather than kept alive by its own
// cycle; the document's Release() empties its whole tree at once.
class XmlNode::XmlNodeImpl {
 public:
  std::string name;
  std::vector<char> value;
  std::map<std::string, std::string> attributes;
  std::vector<std::shared_ptr<XmlNodeImpl>> children;
  std::weak_ptr<XmlNodeImpl> parent;
  std::weak_ptr<XmlNodeImpl> documentRoot;

  XmlNodeImpl() = default;
  XmlNodeImpl(const XmlNodeImpl&) = delete;
  XmlNodeImpl& operator=(const XmlNodeImpl&) = delete;
  ~XmlNodeImpl();

  // Empties this element and its whole subtree and drops the links between
  // them. Iterative, so a deep tree cannot overflow the stack.
  void Release();
};
