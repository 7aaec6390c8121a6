/*
 * Forwards both ways of construction to XmlBackedObject, adding no state.
 */
#include "foundation/XmlComplexTypeChild.h"

XmlComplexTypeChild::XmlComplexTypeChild(const std::string& name, XmlBackedObject* parent,
                                         XmlDocument* document)
    : XmlBackedObject(name, parent, document) {}

XmlComplexTypeChild::XmlComplexTypeChild(XmlNode node) : XmlBackedObject(node) {}

// Defined out of line, which anchors the class's vtable here.
XmlComplexTypeChild::~XmlComplexTypeChild() = default;
