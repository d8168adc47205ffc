// UIImage: what make accepts, geometry in points, and the methods dispatch reaches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/runtime/message.h"
#include "platform/uikit/image.h"

namespace {

// Four bytes a pixel, all of the same arbitrary value, as only the byte count matters to the
// caller.
std::vector<std::uint8_t> pixels(std::size_t count) { return std::vector<std::uint8_t>(count * 4, 9); }

TEST(Image, MakeChecksItsArguments) {
  // 2x3 needs exactly 2 * 3 * 4 = 24 bytes. The negative case also multiplies to 24, so only a
  // check of the sign can refuse it, and the too-wide case has the right byte count, so only the
  // side limit can. NaN compares false with everything, so a test for scale <= 0 alone would let
  // it through.
  const struct {
    const char* name;
    int width, height;
    std::size_t bytes;
    double scale;
    bool made;
  } cases[] = {
      {"2x3", 2, 3, 24, 1.0, true},
      {"empty", 0, 0, 0, 1.0, true},
      {"bytes short", 2, 3, 23, 1.0, false},
      {"bytes over", 2, 3, 28, 1.0, false},
      {"negative width", -2, -3, 24, 1.0, false},
      {"zero scale", 1, 1, 4, 0.0, false},
      {"negative scale", 1, 1, 4, -2.0, false},
      {"NaN scale", 1, 1, 4, std::numeric_limits<double>::quiet_NaN(), false},
      {"wider than the limit", kMaxImageSide + 1, 1, std::size_t{kMaxImageSide + 1} * 4, 1.0, false},
  };
  for (const auto& c : cases) {
    auto image = UIImage::make(c.width, c.height, std::vector<std::uint8_t>(c.bytes), c.scale);
    EXPECT_EQ(static_cast<bool>(image), c.made) << c.name;
  }
}

TEST(Image, SizeIsInPointsAndReachableByDispatch) {
  auto image = UIImage::make(120, 60, pixels(120 * 60), 2.0);
  ASSERT_TRUE(image);
  // Points are pixels divided by the scale: 120 / 2 = 60 and 60 / 2 = 30.
  EXPECT_EQ(image->size(), (CGSize{60, 30}));
  EXPECT_EQ(objc::send<CGSize>(image.get(), sel_registerName("size")), (CGSize{60, 30}));
  EXPECT_EQ(objc::send<double>(image.get(), sel_registerName("scale")), 2.0);
  EXPECT_EQ(objc_getClass("UIImage"), UIImage::classObject());
  EXPECT_EQ(asImage(image.get()), image.get());
  // An instance of the root class is a valid object but no image, so the checked cast gives null.
  EXPECT_EQ(asImage(class_createInstance(objc::rootClass()).get()), nullptr);
}

}  // namespace
