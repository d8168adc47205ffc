#include "desktop/listen/listen_options.h"

#include <charconv>

#include "common/safe_file.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

long parseCount(std::string_view text) {
  long count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || count < 1)
    throw UsageError("listen: --count needs a whole number above 0, not \"" + std::string(text) + "\"");
  return count;
}

std::string parseApp(std::string_view text) {
  if (!sim::isBundleIdentifier(text))
    throw UsageError("listen: --app needs a bundle identifier (letters, digits, '-' and '.'), not " +
                     quotedText(text));
  return std::string(text);
}

std::int32_t parseNotifyTimeout(std::string_view text) {
  std::int32_t ms = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size() || ms < 0)
    throw UsageError(
        "listen: --notify-timeout needs a whole number of milliseconds (0: never expire), not \"" +
        std::string(text) + "\"");
  return ms;
}

}  // namespace

ListenOptions parseListenOptions(Arguments args) {
  ListenOptions options;
  OptionsGiven given("listen");
  for (std::size_t i = 0; i < args.size(); ++i) {
    given.note(args[i]);
    if (args[i] == "--json") {
      options.json = true;
      continue;
    }
    if (args[i] == "--notify") {
      options.notify = true;
      continue;
    }
    if (args[i] == "--http-allow-remote") {
      options.httpAllowRemote = true;
      continue;
    }
    if (args[i] != "--artwork-dir" && args[i] != "--count" && args[i] != "--format" && args[i] != "--app" &&
        args[i] != "--write-dir" && args[i] != "--nothing-next" && args[i] != "--http" &&
        args[i] != "--notify-timeout")
      throw UsageError("listen: unknown argument \"" + std::string(args[i]) + "\"");
    if (i + 1 == args.size()) throw UsageError("listen: " + std::string(args[i]) + " needs a value");
    std::string_view option = args[i++];
    if (option == "--count")
      options.count = parseCount(args[i]);
    else if (option == "--notify-timeout")
      options.notifyTimeoutMs = parseNotifyTimeout(args[i]);
    else if (option == "--format")
      options.format.emplace(args[i]);
    else if (option == "--app")
      options.app = parseApp(args[i]);
    else if (option == "--nothing-next")
      options.nothingNext = std::string(args[i]);
    else if (option == "--http")
      options.http = std::string(args[i]);
    else if (args[i].empty())
      throw UsageError("listen: " + std::string(option) + " needs a folder, not an empty name");
    else if (option == "--write-dir")
      options.writeDir = std::string(args[i]);
    else
      options.artworkDir = std::filesystem::path(args[i]);
  }
  if (options.httpAllowRemote && !options.http)
    throw UsageError("listen: --http-allow-remote goes with --http ADDRESS:PORT");
  if (options.json && options.format) throw UsageError("listen: --json and --format exclude each other");
  if (options.notifyTimeoutMs && !options.notify) throw UsageError("listen: --notify-timeout needs --notify");
  return options;
}

}  // namespace ctl
