#pragma once
// An object that stands for one named element under a parent object and binds
// to it lazily. Reading looks the element up and, when it is missing, works on a
// new element that is not yet part of the document, so reading never changes
// the document; writing puts the missing chain of elements into the document.
// Once bound, an object (and every copy of it) keeps its element for life.
//
// Ownership: the parent and the document are not owned and must outlive the
// object. Thread-safety: none; the objects of one document are used by one
// thread at a time. Setters let XmlException from the document model pass.

#include <memory>
#include <string>

#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"

class XmlBackedObject {
 public:
  // Unbound and not attached.
  XmlBackedObject(const std::string& name, XmlBackedObject* parent, XmlDocument* document);
  // Bound to `node` (which is taken to be in its document), without name or parent.
  explicit XmlBackedObject(XmlNode node);
  // Copies share the bound element.
  XmlBackedObject(const XmlBackedObject&) = default;
  XmlBackedObject& operator=(const XmlBackedObject&) = default;
  virtual ~XmlBackedObject();

  // The bound element, binding first: the parent's first child of this name,
  // else a new detached element of that name.
  XmlNode Node();
  // Puts the bound element and its unattached ancestors into the document;
  // false when already attached or without a parent.
  bool AttachNodePath();
  // The bound element's name, or the stored name while unbound.
  std::string NodeName() const;
  XmlDocument* GetDocument() const;

 protected:
  bool HasParent() const { return parent_ != nullptr; }
  bool IsAttached() const { return attached_; }
  // What a setter answers once it has changed the element: with a parent,
  // true when attached already, otherwise whether attaching worked; without a
  // parent true (a new element then stays outside the document).
  bool AttachAfterWrite();
  // A new detached element named `name` of `document` (of no document if null).
  static XmlNode NewElement(const XmlDocument* document, const std::string& name);

 private:
  friend class XmlAttributeValue;

  std::string name_;
  XmlBackedObject* parent_;
  XmlDocument* document_;
  bool attached_;
  std::shared_ptr<XmlNode> node_;
};
