#include "sim/ctl/artwork_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/uikit/png_size.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

// Recurses through dictionary values and array items; objects of other kinds are passed over. An
// object met twice fills the same entry again.
void describe(id object, Buffers& buffers) {
  if (const NSData* data = asData(object)) {
    buffers[data] = Buffer{data->length(), uikit::pngPixelSize(data->bytes()), std::nullopt};
  } else if (const NSDictionary* dictionary = asDictionary(object)) {
    for (const auto& [key, entry] : dictionary->entries()) describe(entry.value, buffers);
  } else if (const NSArray* array = asArray(object)) {
    for (const auto& item : array->items()) describe(item, buffers);
  }
}

// Keeps ASCII letters and digits and turns a run of other bytes into one dash, with none at either
// end: "Hey, You!" gives "Hey-You". A title without a plain byte gives "artwork".
std::string slug(std::string_view title) {
  std::string out;
  for (char c : title) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain)
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
    // The cut may fall just after a dash, which the loop below removes.
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "artwork" : out;
}

// Root may write where the permission bits say no, and a read-only mount refuses even
// root: only writing a file shows it.
void proveWritable(const std::filesystem::path& dir) {
  auto probe = dir / (".pelquinctl-probe-" + std::to_string(::getpid()));
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ToolError("--artwork-dir " + dir.string() + " is not writable: " + std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
}

}  // namespace

Buffers describeBuffers(const NSDictionary* userInfo) {
  Buffers buffers;
  describe(const_cast<NSDictionary*>(userInfo), buffers);
  return buffers;
}

ArtworkStore::ArtworkStore(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::error_code error;
  std::filesystem::create_directories(dir_, error);
  if (error) throw ToolError("cannot create --artwork-dir " + dir_.string() + ": " + error.message());
  if (!std::filesystem::is_directory(dir_, error))
    throw ToolError("--artwork-dir " + dir_.string() + " is not a directory");
  proveWritable(dir_);
}

void ArtworkStore::save(int sequence, std::string_view title, Buffers& buffers,
                        const std::function<void(const std::string&)>& onFailure) const {
  int index = 0;
  for (auto& [data, buffer] : buffers) {
    std::array<char, 16> number;
    std::snprintf(number.data(), number.size(), "%03d-", sequence);
    std::string name = number.data() + slug(title);
    if (++index > 1) name.append("-").append(std::to_string(index));
    name.append(buffer.png ? ".png" : ".bin");
    auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    int why = out ? 0 : errno;
    out.write(reinterpret_cast<const char*>(data->bytes().data()),
              static_cast<std::streamsize>(data->length()));
    if (out.flush()) {
      buffer.file = path.string();
      continue;
    }
    if (why == 0) why = errno;
    onFailure("cannot save the artwork of message " + std::to_string(sequence) + " as " + path.string() +
              ": " + std::strerror(why));
  }
}

}  // namespace ctl
