/*
 * Builds, sends and reads back next-track messages with plain sd-bus calls. A message is assembled
 * in one pass of nested containers, and the reader walks the same nesting to get at the artwork.
 * Errors travel as negative results: once a step fails, the later steps are skipped and the caller
 * gets null, an empty span or the negative value. Sending is separate from building, and drives
 * the connection itself until the queued bytes are written.
 */
#include "bench/bare_bus.h"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <vector>

#include <nettle/sha2.h>

#include "platform/appsupport/messaging_center.h"

namespace bench::bare {

namespace {

int appendString(sd_bus_message* m, const char* key, const std::string& value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  // "sv" consumes three arguments here: the key, the variant's own content signature "s", and the
  // value.
  if (r >= 0) r = sd_bus_message_append(m, "sv", key, "s", value.c_str());
  return r < 0 ? r : sd_bus_message_close_container(m);
}

// metadata: a{sv} of artwork (ay), subtitle, title.
int appendMetadata(sd_bus_message* m, const Metadata& metadata) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "metadata");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "artwork");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "ay");
  // Either source has to last only until the append below, which copies the bytes into the
  // message.
  std::span<const std::uint8_t> artwork =
      metadata.artwork.empty() ? std::span<const std::uint8_t>(artworkOf(metadata.artworkBytes))
                               : metadata.artwork;
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', artwork.data(), artwork.size());
  // Five containers are open at this point: e, v, a, e, v. The two innermost close here, which
  // leaves the a{sv} open for the next two entries; the last loop closes the remaining three.
  for (int i = 0; i < 2 && r >= 0; ++i) r = sd_bus_message_close_container(m);  // v, e
  if (r >= 0) r = appendString(m, "subtitle", metadata.subtitle);
  if (r >= 0) r = appendString(m, "title", metadata.title);
  for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);  // a, v, e
  return r;
}

}  // namespace

Bus openBus() {
  sd_bus* raw = nullptr;
  if (sd_bus_open_user(&raw) < 0) return nullptr;
  // Owned from here on, so a failure below also closes the connection.
  Bus bus(raw);
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus.get(), &unique) < 0) return nullptr;  // waits for Hello
  return bus;
}

Message makeMessage(sd_bus* bus, const std::string& center, const std::string& name, const std::string& app,
                    const Metadata* metadata) {
  sd_bus_message* raw = nullptr;
  if (sd_bus_message_new_method_call(bus, &raw, center.c_str(), appsupport::kPath, appsupport::kInterface,
                                     appsupport::kMethod) < 0)
    return nullptr;
  // Taking ownership before the first append means that a message abandoned half built is released
  // on return.
  Message m(raw);
  // No reply is asked for, and the bus is told not to start a service when `center` has no owner.
  int r = sd_bus_message_set_expect_reply(raw, 0);
  if (r >= 0) r = sd_bus_message_set_auto_start(raw, 0);
  if (r >= 0) r = sd_bus_message_append(raw, "s", name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "{sv}");
  if (r >= 0) r = appendString(raw, "app", app);
  if (r >= 0 && metadata) r = appendMetadata(raw, *metadata);
  if (r >= 0) r = sd_bus_message_close_container(raw);
  return r < 0 ? nullptr : std::move(m);
}

const std::vector<std::uint8_t>& artworkOf(std::size_t bytes) {
  // One buffer per thread, refilled when the size changes: a returned reference shows the new
  // pattern after a later call on that thread with another size, and a span taken from it may then
  // dangle.
  thread_local std::vector<std::uint8_t> artwork;
  if (artwork.size() != bytes) {
    artwork.resize(bytes);
    // The cast keeps the low byte: i = 0, 1, 2 give 7, 138 and 269 - 256 = 13.
    for (std::size_t i = 0; i < bytes; ++i) artwork[i] = static_cast<std::uint8_t>(i * 131 + 7);
  }
  return artwork;
}

namespace {

// Enters the value of `key` in the a{sv} that `m` is at, of the given contents; false when
// there is no such entry. Leaves the dictionary's other entries unread.
bool enterValue(sd_bus_message* m, const char* key, const char* contents) {
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0) return false;
    // On a match both the entry and its variant stay entered, so the caller reads the contents
    // next.
    if (std::string_view(name) == key) return sd_bus_message_enter_container(m, 'v', contents) > 0;
    // An entry can be left only once its value has been consumed, hence the skip before the exit.
    if (sd_bus_message_skip(m, "v") < 0 || sd_bus_message_exit_container(m) < 0) return false;
  }
  return false;
}

}  // namespace

std::span<const std::uint8_t> artworkIn(sd_bus_message* message) {
  const void* bytes = nullptr;
  std::size_t size = 0;
  // Rewinding fully lets a message that was already partly read be parsed from the start; the
  // skipped string is the message name that precedes the payload.
  if (sd_bus_message_rewind(message, true) < 0 || sd_bus_message_skip(message, "s") < 0 ||
      sd_bus_message_enter_container(message, 'a', "{sv}") <= 0 ||
      !enterValue(message, "metadata", "a{sv}") ||
      sd_bus_message_enter_container(message, 'a', "{sv}") <= 0 || !enterValue(message, "artwork", "ay") ||
      sd_bus_message_read_array(message, 'y', &bytes, &size) < 0)
    return {};
  // The span points into the message's own storage, so it is valid only while the message is.
  return {static_cast<const std::uint8_t*>(bytes), size};
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), bytes.data());
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // High half first: the byte 0xa7 adds "a7".
  for (std::uint8_t byte : digest) text += {kHex[byte >> 4], kHex[byte & 15]};
  return text;
}

int hasOwner(sd_bus* bus, const std::string& name) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", nullptr, &reply, "s", name.c_str());
  if (r < 0) return r;
  Message owned(reply);
  // sd-bus stores a "b" through an int pointer, so a bool would be too small here.
  int has = 0;
  r = sd_bus_message_read(reply, "b", &has);
  return r < 0 ? r : has != 0;
}

int sendBounded(sd_bus* bus, sd_bus_message* message, Clock::time_point deadline) {
  // A successful send may only have queued the message, so the loop below keeps working until the
  // queue is empty.
  int r = sd_bus_send(bus, message, nullptr);
  if (r < 0) return r;
  for (;;) {
    std::uint64_t queued = 0;
    if ((r = sd_bus_get_n_queued_write(bus, &queued)) < 0) return r;
    if (queued == 0) return 0;
    if ((r = sd_bus_process(bus, nullptr)) < 0) return r;
    // Something was processed, so the queue is checked again before the deadline is considered or
    // any wait begins.
    if (r > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // This also keeps a negative remainder from turning into a huge unsigned wait below. The
    // message stays queued after a timeout, so a later call on the same connection has to drain it
    // too.
    if (left <= 0) return -ETIMEDOUT;
    if ((r = sd_bus_wait(bus, static_cast<std::uint64_t>(left))) < 0) return r;
  }
}

}  // namespace bench::bare
