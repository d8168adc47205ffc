/*
 * Sorts a delivered message into a Received or a sentence saying why it does not fit. understand
 * checks the name first, then the payload, the app and, for a next track, the metadata, and the
 * first mismatch ends the check. The helpers hand their reasons up unchanged, so a caller sees one
 * reason even when several entries are wrong.
 */
#include "desktop/listen/message_check.h"

#include "desktop/shared/names.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

using Reason = std::string;

// The string under `key`; a reason when it is there but of another kind.
std::variant<std::optional<std::string>, Reason> optionalString(const NSDictionary& dictionary,
                                                                std::string_view key,
                                                                std::string_view where) {
  // Absence and a wrong kind are kept apart: a missing key gives an empty optional, which the
  // caller may accept, while a number under "title" gives: metadata "title" is a number, not a
  // string.
  objc::Id value = dictionary.objectForKey(key);
  if (!value) return std::optional<std::string>();
  if (const NSString* text = asString(value)) return std::optional<std::string>(text->str());
  return Reason(std::string(where) + quotedText(key) + " is " + kindOf(value) + ", not a string");
}

std::variant<Track, Reason> track(id metadata) {
  const NSDictionary* dictionary = asDictionary(metadata);
  if (!dictionary) return Reason("\"metadata\" is " + kindOf(metadata) + ", not a dictionary");
  Track track;
  for (auto [key, field] : {std::pair{"title", &track.title}, std::pair{"subtitle", &track.subtitle}}) {
    auto value = optionalString(*dictionary, key, "metadata ");
    if (auto* why = std::get_if<Reason>(&value)) return *why;
    *field = std::move(std::get<std::optional<std::string>>(value));
  }
  if (objc::Id artwork = dictionary->objectForKey("artwork")) {
    track.artwork = asData(artwork);
    if (!track.artwork) return Reason("metadata \"artwork\" is " + kindOf(artwork) + ", not data");
  }
  return track;
}

}  // namespace

std::string kindOf(id value) {
  // Must come first, as the last line reads the value's isa.
  if (!value) return "nothing";
  if (asString(value)) return "a string";
  // A boolean is an NSNumber too, so only isBool tells them apart.
  if (const NSNumber* number = asNumber(value)) return number->isBool() ? "a boolean" : "a number";
  if (asData(value)) return "data";
  if (asDictionary(value)) return "a dictionary";
  if (asArray(value)) return "an array";
  return std::string("a ") + class_getName(value->isa);
}

std::variant<Received, std::string> understand(const std::string& name, id userInfo) {
  bool registration = name == registerAppMessage();
  if (!registration && name != nextTrackMessage()) return Reason("an unknown message name");
  const NSDictionary* info = asDictionary(userInfo);
  if (!info) return Reason("the payload is " + kindOf(userInfo) + ", not a dictionary");
  Received message;
  message.name = name;
  message.registration = registration;
  message.userInfo = info;
  auto app = optionalString(*info, "app", "");
  if (auto* why = std::get_if<Reason>(&app)) return *why;
  // Here absence is a refusal, unlike for a title; an empty string still passes.
  if (!std::get<std::optional<std::string>>(app)) return Reason("no \"app\" entry");
  message.app = std::move(*std::get<std::optional<std::string>>(app));
  // A registration returns before its metadata is looked at, so a malformed entry there does not
  // refuse it.
  if (registration) return message;
  if (objc::Id metadata = info->objectForKey("metadata")) {
    auto next = track(metadata);
    if (auto* why = std::get_if<Reason>(&next)) return *why;
    message.next = std::move(std::get<Track>(next));
  }
  return message;
}

}  // namespace ctl
