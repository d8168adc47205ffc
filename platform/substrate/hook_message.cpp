// MSHookMessageEx on the object runtime's own calls.
#include "platform/substrate/substrate.h"

// The slot is written before the replacement can run, as hooked code calls it directly
// without a check. Only if the class's own method changed between the look-up and the
// swap is it written again, with what the swap actually took out.
void MSHookMessageEx(Class cls, SEL sel, IMP replacement, IMP* previous) {
  if (!cls || !sel || !replacement || !previous) return;
  Method found = class_getInstanceMethod(cls, sel);
  if (!found) return;
  const IMP current = method_getImplementation(found);
  *previous = current;
  // The class's own method: swapped. Only a superclass's: added with its encoding.
  IMP replaced = class_replaceMethod(cls, sel, replacement, method_getTypeEncoding(found));
  if (replaced && replaced != current) *previous = replaced;
}
