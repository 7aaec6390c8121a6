/*
 * Keeps a document and the object on its root element in step: both are dropped before a load or
 * creation, and the object is made only once the new document exists.
 */
#include "foundation/XmlObjectDataStore.h"

XmlObjectDataStore::XmlObjectDataStore(const std::string& rootName) : rootName_(rootName) {}

bool XmlObjectDataStore::Load(const std::string& path) {
  std::string error;
  return Load(path, error);
}

// A failed load therefore loses the previous document too.
bool XmlObjectDataStore::Load(const std::string& path, std::string& error) {
  Release();
  if (!XmlDocument::Load(path, document_, error)) return false;
  root_ = std::make_shared<XmlBackedObject>(document_->DocumentElement());
  return true;
}

bool XmlObjectDataStore::CreateDocument() {
  Release();
  if (!XmlDocument::CreateDocument(rootName_, document_)) return false;
  root_ = std::make_shared<XmlBackedObject>(document_->DocumentElement());
  return true;
}

bool XmlObjectDataStore::Save(const std::string& path, bool overwrite) {
  return document_ && document_->Save(path, overwrite);
}

void XmlObjectDataStore::Release() {
  // The root object goes first because it must not outlive the document.
  root_.reset();
  document_.reset();
}

XmlBackedObject* XmlObjectDataStore::GetRootBackingObject() { return root_.get(); }
