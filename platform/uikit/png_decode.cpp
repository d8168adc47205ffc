// UIImage::fromPNG and pngPixelSize: libpng, with the size checked before pixels.
//
// Pixels come out as the file stores them, as 8-bit RGBA: 16-bit samples scaled (not
// gamma-converted), small ones spread over 0..255, palettes and transparency expanded,
// interlacing undone. libpng's simplified reader is not used for pixels: it takes 16-bit
// samples for linear light and brightens them to sRGB, and misplaces the rows of an
// interlaced 16-bit image. libpng reports errors by jumping; only the two functions
// below that set the jump point are jumped to, and neither holds anything with a
// destructor. No message is printed.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/uikit/image.h"
#include "platform/uikit/image_pixels.h"
#include "platform/uikit/png_size.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Owns a simplified-API reader (for the size alone); freeing it twice is harmless.
class PngReadImage {
public:
  PngReadImage() noexcept {
    std::memset(&image_, 0, sizeof image_);
    image_.version = PNG_IMAGE_VERSION;
  }
  ~PngReadImage() { png_image_free(&image_); }
  PngReadImage(const PngReadImage&) = delete;
  PngReadImage& operator=(const PngReadImage&) = delete;

  png_image& get() noexcept { return image_; }

private:
  png_image image_;
};

// Reads the signature and every chunk up to the image data into `image`.
bool beginRead(png_image& image, std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureBytes || png_sig_cmp(png.data(), 0, kSignatureBytes) != 0) return false;
  return png_image_begin_read_from_memory(&image, png.data(), png.size()) != 0;
}

struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

void readInput(png_structp png, png_bytep out, png_size_t size) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  if (input->bytes.size() - input->at < size) png_error(png, "truncated");
  std::memcpy(out, input->bytes.data() + input->at, size);
  input->at += size;
}

void quietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quietWarning(png_structp, png_const_charp) {}

// Owns a low-level reader and its info.
class PngReader {
public:
  explicit PngReader(std::span<const std::uint8_t> png) noexcept : input_{png} {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (info_) png_set_read_fn(png_, &input_, readInput);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ok() const noexcept { return info_ != nullptr; }
  png_structp png() const noexcept { return png_; }
  png_infop info() const noexcept { return info_; }

private:
  Input input_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads up to the image data and sets the transforms to 8-bit RGBA; the size, or false.
bool readHeader(png_structp png, png_infop info, png_uint_32& width, png_uint_32& height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);  // refused before any row is read
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  png_set_expand(png);  // palette to RGB, small grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // where no alpha came from the file
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<png_size_t>(width) * 4;
}

bool readPixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

objc::Ref<UIImage> UIImage::fromPNG(std::span<const std::uint8_t> png) {
  if (png.size() < kSignatureBytes || png_sig_cmp(png.data(), 0, kSignatureBytes) != 0) return nullptr;
  PngReader reader(png);
  if (!reader.ok()) return nullptr;
  png_uint_32 width = 0, height = 0;
  if (!readHeader(reader.png(), reader.info(), width, height)) return nullptr;
  auto bytes = uikit::detail::rgbaBytes(width, height);
  if (!bytes || *bytes == 0) return nullptr;
  std::vector<std::uint8_t> rgba(*bytes);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<std::size_t>(y) * width * 4;
  if (!readPixels(reader.png(), rows.data())) return nullptr;
  return make(static_cast<int>(width), static_cast<int>(height), std::move(rgba));
}

std::optional<std::pair<int, int>> uikit::pngPixelSize(std::span<const std::uint8_t> png) {
  PngReadImage reader;
  png_image& image = reader.get();
  if (!beginRead(image, png)) return std::nullopt;
  constexpr auto kMax = static_cast<png_uint_32>(std::numeric_limits<int>::max());
  if (image.width == 0 || image.height == 0 || image.width > kMax || image.height > kMax) return std::nullopt;
  return std::pair{static_cast<int>(image.width), static_cast<int>(image.height)};
}
