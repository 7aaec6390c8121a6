#pragma once
// Builds an XmlDocument from a file through the libxml2 SAX interface. Used by
// XmlDocument::Load only.
//
// Character data is gathered in runs between markup; a run of whitespace only
// (indentation) is dropped, any other run is added to the open element's value,
// so all text of an element, including text between its children, ends up in
// that element's one value in document order. Every entity other than the five
// predefined ones resolves to an empty replacement that is never read from
// anywhere, which is what keeps entity bombs and external entities harmless.

#include <memory>
#include <string>

class XmlDocument;

class XmlDocumentBuilder {
 public:
  // Parses `size` bytes; on success stores the document in `document` and
  // returns true. On failure returns false, leaves `document` alone and sets
  // `error` to "<name>:<line>: <message>" (`name` is what the message calls the
  // input). Safe to call from several threads at once.
  static bool Parse(const char* data, size_t size, const std::string& name,
                    std::shared_ptr<XmlDocument>& document, std::string& error);

  // Initialises libxml2 once for the process; every use of it calls this first.
  static void InitialiseLibrary();

 private:
  class SaxBuilder;
};
