// libjpeg reports errors by calling error_exit, which must not return: it jumps back to
// the setjmp in readPixels, whose frame holds nothing with a destructor. What owns
// memory (the decompressor, the pixel buffer) lives in the caller's frame.
#include "desktop/shared/cover/jpeg_decode.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "desktop/shared/cover/cover.h"

namespace cover::detail {

namespace {

// Far more than any real picture uses: a progressive JPEG's scans are bounded so that
// a file of endless tiny scans cannot hold the decoder for minutes.
constexpr int kMaxScans = 1000;
// libjpeg's own working memory (a progressive picture keeps its coefficients whole).
constexpr long kMaxDecoderMemory = 128L * 1024 * 1024;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);  // NOLINT: base is its first member
  errors->base.format_message(info, errors->message);
  std::longjmp(errors->jump, 1);  // NOLINT(cert-err52-cpp): libjpeg's way out of an error
}

void onMessage(j_common_ptr) {}  // warnings (a corrupt segment) are not printed

void onProgress(j_common_ptr info) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(info);  // NOLINT: a decompressor's
  if (decompress->input_scan_number <= kMaxScans) return;
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);  // NOLINT: base is its first member
  std::snprintf(errors->message, JMSG_LENGTH_MAX, "more than %d scans", kMaxScans);
  std::longjmp(errors->jump, 1);  // NOLINT(cert-err52-cpp)
}

// The decompressor and its error manager, destroyed once made.
struct Decompressor {
  Decompressor() {
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.output_message = onMessage;
    progress.progress_monitor = onProgress;
  }
  ~Decompressor() {
    if (made) jpeg_destroy_decompress(&info);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  bool made = false;
};

struct Pixels {
  int fullWidth = 0, fullHeight = 0;
  int width = 0, height = 0;
  bool cmyk = false;
  std::vector<std::uint8_t> bytes;  // 4 a pixel: RGBA, or CMYK
  bool refused = false;             // a header over the limits
};

// Out of line: nothing whose locals a longjmp could clobber is inlined into readPixels.
[[gnu::noinline]] std::uint8_t* allocate(Pixels& pixels, std::size_t bytes) {
  pixels.bytes.resize(bytes);
  return pixels.bytes.data();
}

// The largest 1/denominator (8, 4, 2 or 1) that keeps both sides at their fitted size.
unsigned scaleDenominator(int width, int height) {
  const Placement fitted = placementOf(width, height);
  for (unsigned denominator : {8U, 4U, 2U})
    if (static_cast<int>(width / denominator) >= fitted.width &&
        static_cast<int>(height / denominator) >= fitted.height)
      return denominator;
  return 1;
}

bool headerOverLimits(long width, long height) {
  return width > kMaxImageSide || height > kMaxImageSide ||
         static_cast<std::size_t>(width) * static_cast<std::size_t>(height) > kMaxImagePixels;
}

// False when libjpeg gave up (the reason in the error manager) or the header was refused.
bool readPixels(Decompressor& d, std::span<const std::uint8_t> jpeg, Pixels& out) {
  if (setjmp(d.errors.jump)) return false;  // NOLINT(cert-err52-cpp)
  jpeg_create_decompress(&d.info);
  d.made = true;
  d.info.mem->max_memory_to_use = kMaxDecoderMemory;
  d.info.progress = &d.progress;
  jpeg_mem_src(&d.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d.info, TRUE);
  out.fullWidth = static_cast<int>(d.info.image_width);
  out.fullHeight = static_cast<int>(d.info.image_height);
  if (headerOverLimits(d.info.image_width, d.info.image_height)) {
    out.refused = true;
    return false;
  }
  out.cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = out.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  d.info.scale_num = 1;
  d.info.scale_denom = scaleDenominator(out.fullWidth, out.fullHeight);
  jpeg_start_decompress(&d.info);
  out.width = static_cast<int>(d.info.output_width);
  out.height = static_cast<int>(d.info.output_height);
  const std::size_t stride = std::size_t{d.info.output_width} * 4;
  std::uint8_t* pixels = allocate(out, stride * d.info.output_height);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = pixels + stride * d.info.output_scanline;
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// Adobe's CMYK JPEGs store the inks inverted, which is what every decoder assumes.
void cmykToRgba(std::vector<std::uint8_t>& pixels) {
  for (std::size_t at = 0; at + 4 <= pixels.size(); at += 4) {
    const unsigned k = pixels[at + 3];
    for (std::size_t c = 0; c < 3; ++c) pixels[at + c] = static_cast<std::uint8_t>(pixels[at + c] * k / 255);
    pixels[at + 3] = 0xff;
  }
}

}  // namespace

DecodedJpeg decodeJpeg(std::span<const std::uint8_t> jpeg) {
  Decompressor decompressor;
  Pixels pixels;
  if (!readPixels(decompressor, jpeg, pixels))
    return {nullptr, 0, 0,
            pixels.refused ? "a JPEG that claims " + std::to_string(pixels.fullWidth) + "x" +
                                 std::to_string(pixels.fullHeight) + " pixels"
                           : std::string("a JPEG that cannot be decoded: ") + decompressor.errors.message};
  if (pixels.cmyk) cmykToRgba(pixels.bytes);
  auto image = UIImage::make(pixels.width, pixels.height, std::move(pixels.bytes));
  if (!image) return {nullptr, 0, 0, "a JPEG over the image limits"};
  return {image, pixels.fullWidth, pixels.fullHeight, {}};
}

}  // namespace cover::detail
