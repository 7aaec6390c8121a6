#pragma once
// The one tree of elements that every XML file of the installer is read into
// and written from. Only elements are kept: comments, processing instructions,
// document type declarations and whitespace between elements are dropped when a
// file is loaded, and a saved file holds the declaration and the elements.
//
// Entities: the five predefined entities and character references are read as
// the characters they name; a reference to any other entity leaves nothing, and
// no entity declared in a file is ever expanded, so entity bombs and external
// entities cost nothing and read nothing. Nothing is fetched from the network.
//
// Thread-safety: none per document (one thread at a time). Loading and saving
// different documents on different threads is safe: parser errors are collected
// per parse, never through process-wide state.

#include <memory>
#include <string>

#include "foundation/XmlNode.h"

class XmlDocument {
 public:
  class XmlDocumentImpl;

  // A document with no root element.
  XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  // Empties every element of the tree (see XmlNode.h).
  virtual ~XmlDocument();

  // Parses the file at `path`. On success stores the new document in `document`
  // and returns true; on failure (missing or unreadable file, not well-formed,
  // not a regular file) returns false and leaves `document` as it was. The
  // second form also gives the reason, naming the file and, for XML errors, the
  // line ("<path>:<line>: <message>"). Throws std::runtime_error when `path` is
  // not valid UTF-8.
  static bool Load(const std::string& path, std::shared_ptr<XmlDocument>& document);
  static bool Load(const std::string& path, std::shared_ptr<XmlDocument>& document,
                   std::string& error);

  // Stores in `document` a new document whose root is a new element named
  // `rootName`; returns true. Throws XmlException "Invalid root element name"
  // for an empty name.
  static bool CreateDocument(const std::string& rootName, std::shared_ptr<XmlDocument>& document);

  // Writes the document to `path`. With `overwrite` false an existing path is
  // left alone and the result is false. The file is written under a temporary
  // name in the same folder and then renamed over `path`, so a failed save
  // leaves any previous file whole; a replaced file keeps its mode and, where
  // the process may set it, its owner (a symbolic link at `path` is replaced,
  // not written through). Returns false when the file cannot be
  // written, and also when a name is not an XML name or a text holds characters
  // that XML cannot carry (such a file could not be loaded again). Throws
  // std::runtime_error when a name, attribute or value is not valid UTF-8, and
  // the constructor's error of FileSystemPath when `overwrite` is false and the
  // path is not one it accepts; nothing is written then.
  bool Save(const std::string& path, bool overwrite) const;

  // A new detached element named `name` that belongs to this document.
  XmlNode CreateNode(const std::string& name) const;

  // The root element; a new detached empty element when the document has none.
  XmlNode DocumentElement() const;

 private:
  friend class XmlDocumentBuilder;
  std::shared_ptr<XmlDocumentImpl> impl_;
};

class XmlDocument::XmlDocumentImpl {
 public:
  std::shared_ptr<XmlNode::XmlNodeImpl> documentElement;

  XmlDocumentImpl() = default;
  XmlDocumentImpl(const XmlDocumentImpl&) = delete;
  XmlDocumentImpl& operator=(const XmlDocumentImpl&) = delete;
  ~XmlDocumentImpl();

  // Empties the whole tree and drops the root.
  void Release();
};
