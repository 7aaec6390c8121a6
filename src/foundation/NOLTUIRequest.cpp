/*
 * Stores the low 32 bits of an answer, named option or not.
 */
#include "foundation/NOLTUIRequest.h"

bool NOLTUIRequest::SetUserResponseOption(unsigned long answer) {
  fAnswer = static_cast<UserResponseOption>(static_cast<uint32_t>(answer));
  return true;
}
