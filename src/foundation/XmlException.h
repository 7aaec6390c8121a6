#pragma once
// The error that the XML document model and the XML-backed objects throw when a
// tree is misused (a node put in two places, removed from a parent it is not in,
// and the like). Reading and loading never throw it: they report through their
// results.

#include <stdexcept>
#include <string>

class XmlException : public std::runtime_error {
 public:
  explicit XmlException(const std::string& message);
  ~XmlException() override;
};
