#include "sim/host/artwork_cache.h"

#include <algorithm>

#include "common/file_read.h"

namespace host {

ArtworkCache::ArtworkCache(std::size_t maxEntries, std::size_t maxBytes)
    : maxEntries_(maxEntries), maxBytes_(maxBytes) {}

// The slots hold the last references to their images: released here, with no lock held.
ArtworkCache::~ArtworkCache() = default;

// Locking: takes lock_ to look up and to keep; compares, decodes and releases outside it.
objc::Ref<UIImage> ArtworkCache::load(const std::string& path, std::uintmax_t maxFileBytes) {
  // Missing, unreadable, not a regular file or too large: no image.
  auto [bytes, error] = sim::readRegularFile(path, maxFileBytes);
  if (error != 0 || bytes.empty()) return {};
  std::shared_ptr<const Entry> kept;
  {
    std::lock_guard guard(lock_);
    kept = find_nolock(path);
  }
  if (kept && kept->png == bytes) return kept->image;
  auto image = UIImage::fromPNG(bytes);
  if (!image) return {};
  auto entry = std::make_shared<const Entry>(Entry{std::move(bytes), image});
  std::vector<std::shared_ptr<const Entry>> dropped;
  if (entry->cost() <= maxBytes_) {
    std::lock_guard guard(lock_);
    keep_nolock(path, std::move(entry), dropped);
  }
  return image;
}

// Locking: lock_. The entry kept for `path`, marked as used now; null when none is.
std::shared_ptr<const ArtworkCache::Entry> ArtworkCache::find_nolock(const std::string& path) {
  for (auto& slot : slots_)
    if (slot.path == path) {
      slot.lastUse = ++uses_;
      return slot.entry;
    }
  return nullptr;
}

// Locking: lock_. Keeps `entry` for `path` in place of what was kept for it, then drops
// the least recently used until both bounds hold; what goes is moved to `dropped`, for
// the caller to release once it has let go of the lock.
void ArtworkCache::keep_nolock(const std::string& path, std::shared_ptr<const Entry> entry,
                               std::vector<std::shared_ptr<const Entry>>& dropped) {
  auto same = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.path == path; });
  if (same != slots_.end()) {
    bytes_ -= same->entry->cost();
    dropped.push_back(std::move(same->entry));
    slots_.erase(same);
  }
  bytes_ += entry->cost();
  slots_.push_back({path, std::move(entry), ++uses_});
  while (slots_.size() > maxEntries_ || bytes_ > maxBytes_) {
    auto oldest = std::min_element(slots_.begin(), slots_.end(),
                                   [](const Slot& a, const Slot& b) { return a.lastUse < b.lastUse; });
    bytes_ -= oldest->entry->cost();
    dropped.push_back(std::move(oldest->entry));
    slots_.erase(oldest);
  }
}

}  // namespace host
