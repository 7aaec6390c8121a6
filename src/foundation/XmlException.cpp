/*
 * The message is kept by std::runtime_error, whose what() returns it.
 */
#include "foundation/XmlException.h"

XmlException::XmlException(const std::string& message) : std::runtime_error(message) {}

XmlException::~XmlException() = default;
