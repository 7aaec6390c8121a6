/*
 * Binds objects to document elements on first use and attaches new elements only after a write.
 * Node() climbs through the parents to find or create the element, and AttachNodePath() later
 * links the unattached ones from the top down.
 */
#include "foundation/XmlBackedObject.h"

XmlBackedObject::XmlBackedObject(const std::string& name, XmlBackedObject* parent,
                                 XmlDocument* document)
    : name_(name), parent_(parent), document_(document), attached_(false) {}

XmlBackedObject::XmlBackedObject(XmlNode node)
    : parent_(nullptr),
      document_(const_cast<XmlDocument*>(node.Document())),
      attached_(true),
      node_(std::make_shared<XmlNode>(node)) {}

XmlBackedObject::~XmlBackedObject() = default;

XmlNode XmlBackedObject::Node() {
  if (node_) return *node_;
  if (parent_) {
    // The parent binds itself first, in the same way. If its element is missing too, the new one
    // has no children and the search falls through to a detached element.
    for (XmlNode& child : parent_->Node().ChildNodes()) {
      if (child.NodeName() == name_) {
        node_ = std::make_shared<XmlNode>(child);
        attached_ = true;
        return *node_;
      }
    }
  }
  attached_ = false;
  node_ = std::make_shared<XmlNode>(NewElement(document_, name_));
  return *node_;
}

bool XmlBackedObject::AttachNodePath() {
  if (attached_ || !parent_) return false;
  // The result is ignored because false also means that the parent is already attached or is the
  // topmost object.
  parent_->AttachNodePath();
  parent_->Node().AppendChild(Node());
  attached_ = true;
  return true;
}

std::string XmlBackedObject::NodeName() const { return node_ ? node_->NodeName() : name_; }

XmlDocument* XmlBackedObject::GetDocument() const { return document_; }

bool XmlBackedObject::AttachAfterWrite() {
  if (!parent_) return true;
  return attached_ ? true : AttachNodePath();
}

XmlNode XmlBackedObject::NewElement(const XmlDocument* document, const std::string& name) {
  if (document) return document->CreateNode(name);
  // Objects made without a document still get named elements; they belong to
  // a document that never has a root.
  static const XmlDocument noDocument;
  return noDocument.CreateNode(name);
}
