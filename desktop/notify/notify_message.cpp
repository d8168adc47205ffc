/*
 * Turns a received announcement into the arguments of a Notify call. contentOf copies the text and
 * pixels out of the message, so the content can wait for a reply after the message is gone.
 * appendNotify later writes it in the order the signature fixes, with actionsFor and appendHints
 * filling the two arrays. The append helpers carry sd-bus's result in `r` and skip the remaining
 * appends once it is negative, so the first errno reaches the caller and leaves a half-built call.
 */
#include "desktop/notify/notify_message.h"

#include <uriparser/Uri.h>

#include <filesystem>

#include "desktop/shared/names.h"
#include "desktop/text/notify_text.h"
#include "platform/foundation/foundation.h"
#include "platform/uikit/image.h"

namespace ctl {

namespace {

constexpr const char* kAppName = "pelquinctl";
constexpr const char* kSummary = "Up next";
constexpr const char* kNothingNext = "Nothing is next";
constexpr const char* kCategory = "x-gnome.music";
constexpr std::uint8_t kUrgencyLow = 0;

// A file URI for an absolute path, as image-path takes it; nothing when uriparser
// cannot make one.
std::optional<std::string> fileUri(const std::string& path) {
  std::vector<char> uri(8 + 3 * path.size());
  if (uriUnixFilenameToUriStringA(path.c_str(), uri.data()) != URI_SUCCESS) return std::nullopt;
  return std::string(uri.data());
}

// Nothing is skipped while nothing is next, so that notification has no Skip.
std::vector<std::pair<std::string, std::string>> actionsFor(const NotificationContent& content) {
  std::vector<std::pair<std::string, std::string>> actions;
  bool refresh = commandNotification(kManualUpdateWord, content.app).has_value();
  if (refresh) actions.emplace_back(kDefaultAction, "Refresh");
  // A skip is followed by a refresh, so an app without the refresh command gets no Skip either,
  // and its list stays empty.
  if (refresh && !content.nothingNext && commandNotification(kSkipNextWord, content.app))
    actions.emplace_back(kSkipAction, "Skip");
  return actions;
}

// The values go through C varargs, so nothing checks them against `signature`: strings must come
// as const char*, while a byte or a boolean is read as an int.
template <class... Values>
int appendHint(sd_bus_message* m, const char* key, const char* signature, Values... values) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", key);
  if (r >= 0) r = sd_bus_message_append(m, "v", signature, values...);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

// image-data (iiibiiay): width, height, row stride, alpha, bits per sample, channels,
// the pixels.
int appendImageData(sd_bus_message* m, const NotificationContent& content) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "image-data");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(iiibiiay)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiibiiay");
  // Four 8-bit channels without row padding: an image 100 pixels wide has a stride of 400 bytes,
  // and `rgba` has to hold `height` such rows.
  if (r >= 0)
    r = sd_bus_message_append(m, "iiibii", content.width, content.height, content.width * 4, 1, 8, 4);
  if (r >= 0) r = sd_bus_message_append_array(m, 'y', content.rgba.data(), content.rgba.size());
  // Closes the struct, the variant and the dictionary entry, innermost first.
  for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  return r;
}

int appendHints(sd_bus_message* m, const NotificationContent& content) {
  // One tag for each app, the same for every listener.
  std::string tag = std::string(kServiceIdentifier) + "/upNext/" + notificationText(content.app);
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = appendHint(m, "category", "s", kCategory);
  if (r >= 0) r = appendHint(m, "urgency", "y", kUrgencyLow);
  if (r >= 0) r = appendHint(m, "transient", "b", 1);
  if (r >= 0) r = appendHint(m, "x-dunst-stack-tag", "s", tag.c_str());
  if (r >= 0) r = appendHint(m, "x-canonical-private-synchronous", "s", tag.c_str());
  if (r >= 0 && content.width > 0) r = appendImageData(m, content);
  // A path that gives no URI costs this hint alone; the notification still goes out.
  if (content.artworkFile)
    if (auto uri = fileUri(*content.artworkFile); r >= 0 && uri)
      r = appendHint(m, "image-path", "s", uri->c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

}  // namespace

// An absent title or subtitle becomes an empty string, and artwork that does not decode leaves the
// width at 0, which appendHints takes as no image.
NotificationContent contentOf(const Received& message) {
  NotificationContent content;
  content.app = message.app;
  if (!message.next) {
    content.nothingNext = true;
    return content;
  }
  content.title = message.next->title.value_or("");
  content.albumArtist = message.next->subtitle.value_or("");
  if (const NSData* artwork = message.next->artwork)
    if (auto image = UIImage::fromPNG(artwork->bytes()); image && image->pixelWidth() > 0) {
      content.width = image->pixelWidth();
      content.height = image->pixelHeight();
      content.rgba.assign(image->rgba().begin(), image->rgba().end());
    }
  // Made absolute now, against the current working directory, because a file URI cannot hold a
  // relative path.
  if (const Buffer* saved = message.artwork(); saved && saved->file) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(*saved->file, error);
    if (!error) content.artworkFile = absolute.string();
  }
  return content;
}

std::string notificationBody(const NotificationContent& content, bool markup) {
  if (content.nothingNext) return kNothingNext;
  std::string lines = notificationText(content.title);
  // Each field passes notificationText before the newline joins them, so this line break is not
  // treated as part of the text. Escaping comes last, over the whole body.
  if (!content.albumArtist.empty()) lines.append("\n").append(notificationText(content.albumArtist));
  return markup ? escapeMarkup(lines) : lines;
}

int appendNotify(sd_bus_message* m, const NotificationContent& content, const NotifyCall& call) {
  std::string body = notificationBody(content, call.markup);
  // A `replaces` of 0 asks the server for a new notification.
  int r = sd_bus_message_append(m, "susss", kAppName, call.replaces, "", kSummary, body.c_str());
  // The array is opened even when no actions are offered, since the argument itself is required.
  // Inside it keys and labels alternate as plain strings.
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
  if (call.actions)
    for (const auto& [key, label] : actionsFor(content))
      if (r >= 0) r = sd_bus_message_append(m, "ss", key.c_str(), label.c_str());
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = appendHints(m, content);
  if (r >= 0) r = sd_bus_message_append(m, "i", call.timeoutMs);
  return r;
}

}  // namespace ctl
