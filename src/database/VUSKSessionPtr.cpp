/*
 * Forwards open, close, commit and rollback to the C session calls, keeping the latest result in
 * lastStatus and letting isOpen decide whether a call is made.
 */
#include "database/VUSKSessionPtr.h"

VUSKSessionPtr::~VUSKSessionPtr() { Close(); }

bool VUSKSessionPtr::Open() {
  if (isOpen) return false;
  lastStatus = vuskOpenSession(&session);
  isOpen = lastStatus == kVuskStatusSuccess;
  // A failed open must not leave a pointer that looks usable.
  if (!isOpen) session = nullptr;
  return isOpen;
}

void VUSKSessionPtr::Close() {
  if (!isOpen) return;
  lastStatus = vuskCloseSession(session);
  session = nullptr;
  isOpen = false;
}

bool VUSKSessionPtr::Commit() {
  if (!isOpen) return false;
  lastStatus = vuskSessionCommit(session);
  return lastStatus == kVuskStatusSuccess;
}

bool VUSKSessionPtr::Rollback() {
  if (!isOpen) return false;
  lastStatus = vuskSessionRollback(session);
  return lastStatus == kVuskStatusSuccess;
}
