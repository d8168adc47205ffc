#include "desktop/listen/artwork_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desktop/shared/command_line.h"
#include "platform/uikit/png_size.h"

namespace ctl {

namespace {

void describe(id object, Buffers& buffers) {
  if (const NSData* data = asData(object)) {
    buffers[data] = Buffer{data->length(), uikit::pngPixelSize(data->bytes()), std::nullopt};
  } else if (const NSDictionary* dictionary = asDictionary(object)) {
    for (const auto& [key, entry] : dictionary->entries()) describe(entry.value, buffers);
  } else if (const NSArray* array = asArray(object)) {
    for (const auto& item : array->items()) describe(item, buffers);
  }
}

std::string slug(std::string_view title) {
  std::string out;
  for (char c : title) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain)
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
    if (out.size() >= 40) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "artwork" : out;
}

// Root may write where the permission bits say no, and a read-only mount refuses even
// root: only writing a file shows it.
void proveWritable(const sim::Folder& folder, const std::filesystem::path& dir) {
  auto probe = ".pelquinctl-probe-" + std::to_string(::getpid());
  if (int why = folder.createNew(probe, ""); why != 0)
    throw ToolError("--artwork-dir " + dir.string() + " is not writable: " + std::strerror(why));
  ::unlinkat(folder.fd(), probe.c_str(), 0);
}

sim::Folder openFolder(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw ToolError("cannot create --artwork-dir " + dir.string() + ": " + error.message());
  if (!std::filesystem::is_directory(dir, error))
    throw ToolError("--artwork-dir " + dir.string() + " is not a directory");
  auto [folder, why] = sim::Folder::open(dir.string());
  if (!folder) throw ToolError("cannot open --artwork-dir " + dir.string() + ": " + std::strerror(why));
  proveWritable(*folder, dir);
  return std::move(*folder);
}

// Another listener's covers may already hold a name (sequences start again at 001): the
// next free one is taken, never one that is held.
constexpr int kNameAttempts = 100;

}  // namespace

Buffers describeBuffers(const NSDictionary* userInfo) {
  Buffers buffers;
  describe(const_cast<NSDictionary*>(userInfo), buffers);
  return buffers;
}

ArtworkStore::ArtworkStore(std::filesystem::path dir) : dir_(std::move(dir)), folder_(openFolder(dir_)) {}

void ArtworkStore::save(int sequence, std::string_view title, Buffers& buffers,
                        const std::function<void(const std::string&)>& onFailure) const {
  int index = 0;
  for (auto& [data, buffer] : buffers) {
    std::array<char, 16> number;
    std::snprintf(number.data(), number.size(), "%03d-", sequence);
    std::string name = number.data() + slug(title);
    if (++index > 1) name.append("-").append(std::to_string(index));
    std::string_view extension = buffer.png ? ".png" : ".bin";
    std::string_view bytes(reinterpret_cast<const char*>(data->bytes().data()), data->length());
    std::string saved = name + std::string(extension);
    int why = EEXIST;
    for (int attempt = 1; attempt <= kNameAttempts && why == EEXIST; ++attempt) {
      if (attempt > 1) saved = name + "~" + std::to_string(attempt) + std::string(extension);
      why = folder_.createNew(saved, bytes);
    }
    if (why == 0) {
      buffer.file = (dir_ / saved).string();
      continue;
    }
    onFailure("cannot save the artwork of message " + std::to_string(sequence) + " as " +
              (dir_ / saved).string() + ": " + std::strerror(why));
  }
}

}  // namespace ctl
