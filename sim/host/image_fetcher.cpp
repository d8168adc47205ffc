#include "sim/host/image_fetcher.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/url.h"
#include "platform/runtime/block.h"
#include "platform/runtime/message.h"
#include "platform/uikit/image.h"
#include "sim/host/artwork_cache.h"
#include "sim/host/event_log.h"
#include "sim/host/fetch_pool.h"

namespace host {

namespace {

constexpr std::uintmax_t kMaxArtworkBytes = 16 * 1024 * 1024;
constexpr int kMaxSide = 4096;
// Enough for a queue's covers: one of 60x60 is 14 KiB of pixels.
constexpr std::size_t kKeptCovers = 16, kKeptCoverBytes = 4 * 1024 * 1024;

struct FetcherState {
  std::shared_ptr<EventLog> log;
  ArtworkCache covers{kKeptCovers, kKeptCoverBytes};
  std::unique_ptr<FetchPool> pool;  // after what its jobs use: its workers are joined first
  std::mutex lock;
  std::map<std::string, std::int64_t> delays;  // lock
};

FetcherState& stateOfFetcher(id fetcher) { return *objc::stateOf<FetcherState>(fetcher); }

// The artwork scaled to `size`, or null when the URL names no readable PNG file. A cover
// already of that size is handed out as it is: images never change once made.
objc::Ref<UIImage> loadArtwork(ArtworkCache& covers, id url, CGSize size) {
  const NSURL* fileURL = asURL(url);
  if (!fileURL || !fileURL->isFileURL()) return {};
  auto image = covers.load(fileURL->path(), kMaxArtworkBytes);
  auto width = std::lround(size.width), height = std::lround(size.height);
  if (!image || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return image;
  if (image->pixelWidth() == width && image->pixelHeight() == height) return image;
  return image->scaledTo(static_cast<int>(width), static_cast<int>(height));
}

std::string urlText(id url) {
  const NSURL* u = asURL(url);
  return u ? u->absoluteString() : std::string();
}

// Runs on a worker thread. An exception out of the completion would end the app on a
// device; here it ends the host just as loudly.
void deliver(FetcherState& state, id url, CGSize size, objc_block* completion) {
  auto image = loadArtwork(state.covers, url, size);
  const auto& log = state.log;
  if (log->recording())
    log->write({{"event", "artworkDelivered"}, {"url", urlText(url)}, {"image", bool(image)}});
  try {
    objc::invokeBlock(completion, static_cast<id>(image.get()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PlayMusic: exception in an artwork completion: %s\n", e.what());
    std::abort();
  }
  if (log->recording()) log->write({{"event", "completionReturned"}, {"url", urlText(url)}});
}

objc::Id fetchImage(id self, SEL, id url, CGSize size, std::int64_t quality, id sequence,
                    objc_block* completion) {
  FetcherState& state = stateOfFetcher(self);
  const std::string key = urlText(url);
  std::int64_t delay = 0;
  {
    std::lock_guard guard(state.lock);
    if (auto it = state.delays.find(key); it != state.delays.end()) delay = it->second;
  }
  if (state.log->recording())
    state.log->write({{"event", "fetch"},
                      {"url", key},
                      {"width", size.width},
                      {"height", size.height},
                      {"quality", quality},
                      {"delayMs", delay}});
  auto due = FetchPool::Clock::now() + std::chrono::milliseconds(delay);
  state.pool->submit(due,
                     [&state, url = objc::Id(url), size, completion = objc::Ref<objc_block>(completion)] {
                       deliver(state, url, size, completion);
                     });
  return objc::Id(sequence);
}

}  // namespace

void registerImageFetcherClasses() {
  Class fetcher = objc::defineClass<FetcherState>(kImageFetcherClassName);
  objc::addMethod(fetcher,
                  sel_registerName("fetchImageWithURL:size:quality:operationSequence:completionHandler:"),
                  fetchImage);
  objc::defineClass(kOperationSequenceClassName);
}

objc::Id makeImageFetcher(std::shared_ptr<EventLog> log, int workers) {
  objc::Id fetcher = class_createInstance(objc_getClass(kImageFetcherClassName));
  FetcherState& state = stateOfFetcher(fetcher);
  state.log = std::move(log);
  state.pool = std::make_unique<FetchPool>(workers);
  return fetcher;
}

void setFetchDelay(id fetcher, const std::string& url, std::int64_t milliseconds) {
  FetcherState& state = stateOfFetcher(fetcher);
  std::lock_guard guard(state.lock);
  state.delays[url] = milliseconds;
}

std::size_t finishImageFetches(id fetcher, std::chrono::milliseconds within) {
  return stateOfFetcher(fetcher).pool->waitIdle(FetchPool::Clock::now() + within);
}

void shutDownImageFetcher(id fetcher) { stateOfFetcher(fetcher).pool->shutDown(); }

}  // namespace host
