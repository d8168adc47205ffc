#include "desktop/listen/message_check.h"

#include "desktop/shared/names.h"
#include "desktop/text/terminal_text.h"
#include "platform/uikit/png_size.h"

namespace ctl {

namespace {

using Reason = std::string;

// The string under `key`; a reason when it is there but of another kind.
std::variant<std::optional<std::string>, Reason> optionalString(const Value& dictionary, std::string_view key,
                                                                std::string_view where) {
  const Value* value = dictionary.find(key);
  if (!value) return std::optional<std::string>();
  if (const auto* text = value->as<std::string>()) return std::optional<std::string>(*text);
  return Reason(std::string(where) + quotedText(key) + " is " + kindOf(value) + ", not a string");
}

std::variant<Track, Reason> track(const Value& metadata) {
  if (!metadata.as<Entries>()) return Reason("\"metadata\" is " + kindOf(&metadata) + ", not a dictionary");
  Track track;
  for (auto [key, field] : {std::pair{"title", &track.title}, std::pair{"subtitle", &track.subtitle}}) {
    auto value = optionalString(metadata, key, "metadata ");
    if (auto* why = std::get_if<Reason>(&value)) return *why;
    *field = std::move(std::get<std::optional<std::string>>(value));
  }
  if (const Value* artwork = metadata.find("artwork"); artwork && !artwork->as<Bytes>())
    return Reason("metadata \"artwork\" is " + kindOf(artwork) + ", not data");
  return track;
}

// Every byte buffer under `value`, depth first, each dictionary's entries in key order;
// `artwork` gets the index of the one that is `cover`.
void describe(const Value& value, const Value* cover, Received& message) {
  if (const auto* bytes = value.as<Bytes>()) {
    if (&value == cover) message.next->artwork = message.buffers.size();
    message.buffers.push_back(Buffer{bytes->size(), uikit::pngPixelSize(*bytes), std::nullopt, *bytes});
  } else if (const auto* entries = value.as<Entries>()) {
    for (const auto& [key, entry] : *entries) describe(entry, cover, message);
  } else if (const auto* items = value.as<Items>()) {
    for (const auto& item : *items) describe(item, cover, message);
  }
}

}  // namespace

std::variant<Received, std::string> understand(const std::string& name, Value userInfo) {
  bool registration = name == registerAppMessage();
  if (!registration && name != nextTrackMessage()) return Reason("an unknown message name");
  if (!userInfo.as<Entries>()) return Reason("the payload is " + kindOf(&userInfo) + ", not a dictionary");
  Received message;
  message.name = name;
  message.registration = registration;
  auto app = optionalString(userInfo, "app", "");
  if (auto* why = std::get_if<Reason>(&app)) return *why;
  if (!std::get<std::optional<std::string>>(app)) return Reason("no \"app\" entry");
  message.app = std::move(*std::get<std::optional<std::string>>(app));
  const Value* metadata = registration ? nullptr : userInfo.find("metadata");
  if (metadata) {
    auto next = track(*metadata);
    if (auto* why = std::get_if<Reason>(&next)) return *why;
    message.next = std::move(std::get<Track>(next));
  }
  auto shared = std::make_shared<const Value>(std::move(userInfo));
  const Value* cover = metadata ? shared->find("metadata")->find("artwork") : nullptr;
  describe(*shared, cover, message);
  message.userInfo = std::move(shared);
  return message;
}

}  // namespace ctl
