// Associated objects: values attached to an object under a key compared by address.
//
// One table for the process behind one lock. Setting retains the new value before the
// swap and releases the old one after the lock is dropped; setting null removes the
// entry. A read hands back a strong reference, never a pointer that a concurrent write
// can free. An object's associations are released when it is deallocated, after its own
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
