/*
 * Feeds each stream from its own buffer: publish() appends under the mutex, and read(), called by
 * the daemon, copies bytes out or suspends the connection when none are left. `suspended` records
 * which connections need a resume, and clearing it together with the resume keeps the two paired.
 * A stream stays in the map until release(), even once it is ending, so going_ is counted apart
 * from the map's size.
 */
#include "desktop/overlay/event_streams.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace ctl {

namespace {

constexpr std::size_t kBlockSize = 16 * 1024;
constexpr const char* kHeartbeat = ": still here\n\n";

}  // namespace

MHD_Response* EventStreams::open(MHD_Connection* connection, std::string first) {
  std::lock_guard lock(mutex_);
  if (ended_) return nullptr;
  auto stream = std::make_unique<Stream>(Stream{this, connection, ++opened_, std::move(first)});
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kBlockSize, read, stream.get(), release);
  if (!response) return nullptr;
  // With 128 going, this ends one and the new stream makes 128 again; it is not in the map yet, so
  // it cannot be the one ended.
  makeRoom_nolock();
  Stream* owned = stream.release();  // from here on, the response's to free
  streams_[owned->number] = owned;
  ++going_;
  return response;
}

void EventStreams::makeRoom_nolock() {
  for (auto it = streams_.begin(); going_ >= kMaxStreams && it != streams_.end(); ++it)
    if (!it->second->ending) end_nolock(*it->second);
}

void EventStreams::end_nolock(Stream& stream) {
  stream.ending = true;
  // Unsent text is dropped; the resume makes the daemon call read() again, which then reports the
  // end.
  stream.pending.clear();
  stream.sent = 0;
  --going_;
  if (std::exchange(stream.suspended, false)) MHD_resume_connection(stream.connection);
}

void EventStreams::publish(const std::string& event) {
  std::lock_guard lock(mutex_);
  for (auto& [number, stream] : streams_) append_nolock(*stream, event);
}

void EventStreams::heartbeat() { publish(kHeartbeat); }

void EventStreams::endAll() {
  std::lock_guard lock(mutex_);
  ended_ = true;
  // Unlike in end_nolock(), pending text stays: read() hands it out first and then ends the
  // stream.
  for (auto& [number, stream] : streams_)
    if (std::exchange(stream->suspended, false)) MHD_resume_connection(stream->connection);
}

void EventStreams::append_nolock(Stream& stream, const std::string& text) {
  if (stream.overflowed || stream.ending) return;
  if (stream.pending.size() - stream.sent + text.size() > kMaxPendingBytes) {
    stream.overflowed = true;
    stream.pending.clear();
    stream.sent = 0;
  } else {
    stream.pending.append(text);
  }
  if (std::exchange(stream.suspended, false)) MHD_resume_connection(stream.connection);
}

ssize_t EventStreams::read(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  auto* stream = static_cast<Stream*>(cls);
  std::lock_guard lock(stream->owner->mutex_);
  if (stream->overflowed) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (stream->ending) return MHD_CONTENT_READER_END_OF_STREAM;
  if (stream->sent == stream->pending.size()) {
    if (stream->owner->ended_) return MHD_CONTENT_READER_END_OF_STREAM;
    stream->pending.clear();
    stream->sent = 0;
    // Set under the mutex that publish() takes, so the next event finds the flag and resumes the
    // connection.
    stream->suspended = true;
    MHD_suspend_connection(stream->connection);
    return 0;
  }
  std::size_t n = std::min(max, stream->pending.size() - stream->sent);
  std::copy_n(stream->pending.data() + stream->sent, n, buffer);
  stream->sent += n;
  return static_cast<ssize_t>(n);
}

void EventStreams::release(void* cls) {
  auto* stream = static_cast<Stream*>(cls);
  {
    std::lock_guard lock(stream->owner->mutex_);
    stream->owner->streams_.erase(stream->number);
    // An ending stream already left the count in end_nolock() and must not be subtracted twice.
    if (!stream->ending) --stream->owner->going_;
  }
  delete stream;  // NOLINT(cppcoreguidelines-owning-memory): owned by its response, freed here
}

}  // namespace ctl
