// Private to the image fetcher: recently decoded covers, by file path.
//
// A music app keeps the artwork it showed last in memory; so does this fetcher. Every
// load still reads the file (a few microseconds for a cover, against a decode's hundred
// or more) and uses the kept image only when the bytes are the very ones it was decoded
// from. A cover rewritten in place, replaced or removed is therefore noticed however
// quickly it changes, which file times (a clock tick coarse) would not promise.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/uikit/image.h"

namespace host {

class ArtworkCache {
public:
  // At most `maxEntries` covers and `maxBytes` of file and pixel bytes in all; a cover
  // larger than that on its own is decoded on every load.
  ArtworkCache(std::size_t maxEntries, std::size_t maxBytes);
  ~ArtworkCache();
  ArtworkCache(const ArtworkCache&) = delete;
  ArtworkCache& operator=(const ArtworkCache&) = delete;

  // The PNG at `path` as an image: the kept one while the file holds the same bytes,
  // else decoded now (and kept). Null when the file cannot be read, is larger than
  // `maxFileBytes`, or is no PNG.
  objc::Ref<UIImage> load(const std::string& path, std::uintmax_t maxFileBytes);

private:
  struct Entry {
    std::vector<std::uint8_t> png;
    objc::Ref<UIImage> image;
    std::size_t cost() const noexcept { return png.size() + image->rgba().size(); }
  };
  struct Slot {
    std::string path;
    std::shared_ptr<const Entry> entry;
    std::uint64_t lastUse = 0;
  };

  std::shared_ptr<const Entry> find_nolock(const std::string& path);
  void keep_nolock(const std::string& path, std::shared_ptr<const Entry> entry,
                   std::vector<std::shared_ptr<const Entry>>& dropped);

  const std::size_t maxEntries_, maxBytes_;
  std::mutex lock_;
  std::vector<Slot> slots_;  // lock_; a handful, searched in order
  std::size_t bytes_ = 0;    // lock_
  std::uint64_t uses_ = 0;   // lock_
};

}  // namespace host
