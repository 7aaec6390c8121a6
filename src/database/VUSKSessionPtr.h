#pragma once
// The holder of one installed-products session, kept by value (on the stack or
// as a member) and never copied. Its destructor closes the session, and
// closing commits what is pending: a caller that fails half-way rolls back
// first.
//
// Threads: one thread at a time, like the session it holds.

#include "database/VuskSession.h"

class VUSKSessionPtr {
 public:
  VUSKSessionPtr() = default;
  ~VUSKSessionPtr();
  VUSKSessionPtr(const VUSKSessionPtr&) = delete;
  VUSKSessionPtr& operator=(const VUSKSessionPtr&) = delete;

  // False when already open (nothing changes) or when the open failed.
  bool Open();
  // When open: closes (committing) and clears the open flag whatever the
  // status, since the session is gone in every case; the status is in
  // lastStatus.
  void Close();
  // False when not open (without calling anything) or when the call failed.
  bool Commit();
  bool Rollback();

  vuskiSession* session = nullptr;
  bool isOpen = false;
  vuskStatus lastStatus = kVuskStatusSuccess;
};
