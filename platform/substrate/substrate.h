// Cydia Substrate: method hooking.
//
// MSHookMessageEx(cls, sel, replacement, &previous):
//   - the class defines the method: the replacement is installed and `previous` gets the
//     implementation it replaced;
//   - only a superclass defines it: the replacement is added to the class with the
//     superclass method's encoding and `previous` gets the superclass's implementation;
//   - nobody defines it, or an argument is null: nothing changes and `previous` is left
//     as it was (callers start it null).
#pragma once

#include "platform/runtime/class.h"

PLATFORM_EXPORT void MSHookMessageEx(Class cls, SEL sel, IMP replacement, IMP* previous);
