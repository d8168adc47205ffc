#include "desktop/overlay/status_responses.h"

namespace ctl {

namespace {

constexpr std::size_t kStatusBlockSize = 64 * 1024;

}  // namespace

MHD_Response* StatusResponses::open(std::shared_ptr<const StatusRendering> rendering,
                                    StatusRendering::Time now) {
  std::size_t size = rendering->size(now);
  auto reader = std::make_unique<Reader>(Reader{this, 0, StatusRendering::Reader(std::move(rendering), now)});
  MHD_Response* response =
      MHD_create_response_from_callback(size, kStatusBlockSize, read, reader.get(), release);
  if (!response) return nullptr;
  std::lock_guard lock(mutex_);
  if (readers_.size() >= kMaxReaders) {
    readers_.begin()->second->reader.reset();
    readers_.erase(readers_.begin());
  }
  reader->number = ++opened_;
  Reader* owned = reader.release();  // from here on, the response's to free
  readers_[owned->number] = owned;
  return response;
}

ssize_t StatusResponses::read(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  auto* reader = static_cast<Reader*>(cls);
  std::lock_guard lock(reader->owner->mutex_);
  if (!reader->reader) return MHD_CONTENT_READER_END_WITH_ERROR;
  std::size_t n = reader->reader->read(buffer, max);
  return n == 0 ? MHD_CONTENT_READER_END_OF_STREAM : static_cast<ssize_t>(n);
}

void StatusResponses::release(void* cls) {
  auto* reader = static_cast<Reader*>(cls);
  {
    std::lock_guard lock(reader->owner->mutex_);
    if (reader->reader) reader->owner->readers_.erase(reader->number);
  }
  delete reader;  // NOLINT(cppcoreguidelines-owning-memory): owned by its response, freed here
}

}  // namespace ctl
