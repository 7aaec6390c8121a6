/*
 * Stores the code and its own copy of the argument map.
 */
#include "foundation/ContainerMessage.h"

ContainerMessage::ContainerMessage(int code, const std::map<std::string, std::string>& arguments)
    : code_(code), arguments_(arguments) {}
