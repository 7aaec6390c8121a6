#pragma once
// One XML file loaded, created and saved as a whole, with the object made on
// its root element. The base of the installer's file models.
//
// Ownership: the store owns its document; the root object and every view made
// from it must not outlive the document (Load, CreateDocument and Release drop
// it). Thread-safety: none.

#include <memory>
#include <string>

#include "foundation/XmlBackedObject.h"
#include "foundation/XmlDocument.h"

class XmlObjectDataStore {
 public:
  // `rootName` names the root element of a document made by CreateDocument.
  explicit XmlObjectDataStore(const std::string& rootName);

  // Drops any previous document, then loads `path`; a root element of any name
  // is accepted. False for a missing, unreadable or malformed file, which
  // leaves the store without document; the second form also gives the reason
  // (see XmlDocument::Load).
  bool Load(const std::string& path);
  bool Load(const std::string& path, std::string& error);
  // Drops any previous document and makes a new one with the root element.
  // Throws XmlException "Invalid root element name" when that name is empty.
  bool CreateDocument();
  // False without a document; otherwise XmlDocument::Save.
  bool Save(const std::string& path, bool overwrite);
  // Drops the document and the root object.
  void Release();

  // The object on the root element, owned by the store; null without document.
  XmlBackedObject* GetRootBackingObject();

 private:
  std::string rootName_;
  std::shared_ptr<XmlDocument> document_;
  std::shared_ptr<XmlBackedObject> root_;
};
