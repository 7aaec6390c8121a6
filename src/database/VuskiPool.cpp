/*
 * Takes blocks from the C heap and records each one, so the destructor can free them together.
 */
#include "database/VuskiPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

VuskiPool::~VuskiPool() {
  for (void* block : blocks_) std::free(block);
}

void* VuskiPool::malloc(std::size_t size) {
  // A zero size becomes one byte, because malloc(0) may return NULL, which callers read as
  // failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) return nullptr;
  try {
    blocks_.push_back(block);
  } catch (const std::bad_alloc&) {
    std::free(block);
    return nullptr;
  }
  return block;
}

char* VuskiPool::copy(const void* text, std::size_t length) {
  char* block = static_cast<char*>(this->malloc(length + 1));
  if (!block) return nullptr;
  if (length) std::memcpy(block, text, length);
  block[length] = '\0';
  return block;
}
