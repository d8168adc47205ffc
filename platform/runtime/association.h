// Associated objects: values attached to an object under a key compared by address.
//
// One table for the process behind one lock. Setting retains the new value before the
// swap and releases the old one after the lock is dropped; setting null removes the
// entry. A read of a value set with OBJC_ASSOCIATION_RETAIN takes the lock and retains
// it there, so a concurrent write cannot free it first. A value set with
// OBJC_ASSOCIATION_RETAIN_NONATOMIC is read as the platform reads it: after the lock,
// unretained until the caller's reference takes it, so a write racing that read is a
// data race (ThreadSanitizer reports it) and may free the value under the reader, as
// on a device. Use the non-atomic policy only for values one thread reads and writes.
// An object's associations are released when it is deallocated, after its own
// destructor has run. Setting a non-null value on a null object is fatal, as it crashes
// on the device.
#pragma once

#include "platform/runtime/object.h"

enum objc_AssociationPolicy : unsigned {
  OBJC_ASSOCIATION_RETAIN_NONATOMIC = 1,
  OBJC_ASSOCIATION_RETAIN = 01401,
};

PLATFORM_EXPORT void objc_setAssociatedObject(id object, const void* key, id value,
                                              objc_AssociationPolicy policy);
PLATFORM_EXPORT objc::Ref<> objc_getAssociatedObject(id object, const void* key);
