// The UIImage class: construction, geometry and what dispatch reaches.
#include "platform/uikit/image.h"

#include <cmath>

#include "platform/runtime/message.h"
#include "platform/uikit/image_pixels.h"

namespace {

// +new and class_createInstance make an empty image, never a bare object that asImage
// would take for one.
id makeEmptyImage(Class cls) {
  UIImage* image = UIImage::make(0, 0, {}).leak();
  image->isa = cls;
  return image;
}

constinit objc::StaticClassPair imageClass{"UIImage", objc::rootClassPair, objc::rootClassPair,
                                           makeEmptyImage};

CGSize imageSize(id self, SEL) { return static_cast<UIImage*>(self)->size(); }
double imageScale(id self, SEL) { return static_cast<UIImage*>(self)->scale(); }

__attribute__((constructor)) void registerImageClass() {
  objc_registerStaticClassPair(&imageClass.cls);
  objc::addMethod(&imageClass.cls, sel_registerName("size"), imageSize);
  objc::addMethod(&imageClass.cls, sel_registerName("scale"), imageScale);
}

}  // namespace

UIImage::UIImage(int width, int height, std::vector<std::uint8_t> rgba, double scale)
    : objc_object(classObject()), width_(width), height_(height), scale_(scale), rgba_(std::move(rgba)) {}

objc::Ref<UIImage> UIImage::make(int width, int height, std::vector<std::uint8_t> rgba, double scale) {
  auto bytes = uikit::detail::rgbaBytes(width, height);
  if (!bytes || rgba.size() != *bytes) return nullptr;
  if (!std::isfinite(scale) || scale <= 0) return nullptr;
  return objc::Ref<UIImage>::adopt(new UIImage(width, height, std::move(rgba), scale));
}

Class UIImage::classObject() noexcept { return &imageClass.cls; }

CGSize UIImage::size() const noexcept { return {width_ / scale_, height_ / scale_}; }

const UIImage* asImage(id obj) noexcept {
  return objc::isKindOf(obj, UIImage::classObject()) ? static_cast<const UIImage*>(obj) : nullptr;
}
