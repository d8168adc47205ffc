#include "platform/foundation/array.h"

#include <cstdint>
#include <string>

#include "platform/runtime/exception.h"

NSArray::NSArray(std::vector<objc::Id> items) : objc_object(classObject()), items_(std::move(items)) {
  for (const auto& item : items_)
    if (!item) objc::raise(objc::kInvalidArgumentException, "-[NSArray initWithObjects:]: nil object");
}

objc::Ref<NSArray> NSArray::make(std::vector<objc::Id> items) {
  return objc::Ref<NSArray>::adopt(new NSArray(std::move(items)));
}

objc::Id NSArray::objectAtIndex(std::int64_t index) const {
  if (index < 0 || index >= count()) {
    // Worded as the platform words it, the index as the NSUInteger it is there.
    std::string bounds = count() ? "beyond bounds [0 .. " + std::to_string(count() - 1) + "]"
                                 : std::string("beyond bounds for empty NSArray");
    objc::raise(objc::kRangeException, std::string("*** -[") + isa->name + " objectAtIndex:]: index " +
                                           std::to_string(static_cast<std::uint64_t>(index)) + " " + bounds);
  }
  return items_[static_cast<std::size_t>(index)];
}
