#pragma once
// The memory of every result a database session hands out. Blocks are never
// freed one at a time: they all go when the pool does, which is what lets the
// C interface return plain pointers that stay valid until the session closes.
//
// Threads: a pool belongs to its session, used by one thread at a time.

#include <cstddef>
#include <vector>

class VuskiPool {
 public:
  VuskiPool() = default;
  ~VuskiPool();
  VuskiPool(const VuskiPool&) = delete;
  VuskiPool& operator=(const VuskiPool&) = delete;

  // A new block of `size` bytes owned by the pool, or NULL when none could be
  // had (a NULL result is not remembered).
  void* malloc(std::size_t size);

  // A NUL-terminated copy of `length` bytes of `text` in the pool, or NULL.
  char* copy(const void* text, std::size_t length);

 private:
  std::vector<void*> blocks_;
};
