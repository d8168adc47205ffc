#include "platform/foundation/array.h"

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
  if (index < 0 || index >= count())
    objc::raise(objc::kRangeException, "-[NSArray objectAtIndex:]: index " + std::to_string(index) +
                                           " beyond bounds [0 .. " + std::to_string(count() - 1) + "]");
  return items_[static_cast<std::size_t>(index)];
}
