/*
 * Builds data objects and narrows an untyped object to NSData, giving null on a mismatch.
 */
#include "platform/foundation/data.h"

objc::Ref<NSData> NSData::make(std::vector<std::uint8_t> bytes) {
  return objc::Ref<NSData>::adopt(new NSData(std::move(bytes)));
}

const NSData* asData(id obj) noexcept {
  return objc::isKindOf(obj, NSData::classObject()) ? static_cast<const NSData*>(obj) : nullptr;
}
