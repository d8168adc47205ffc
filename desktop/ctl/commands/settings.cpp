// settings [APP on|off]: the per-app switch the library reads at load, a binary
// property list in the user's home: "<home>/Library/Preferences/<service id>.plist".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/safe_file.h"
#include "desktop/ctl/tool.h"
#include "desktop/output/message_text.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/shared/names.h"
#include "desktop/shared/settings_file.h"
#include "desktop/text/terminal_text.h"
#include "platform/foundation/foundation.h"

namespace ctl {

namespace {

// How the library reads a value: booleans and numbers by value, strings by their
// boolValue, anything else as no entry at all.
std::string describe(id value) {
  if (const NSNumber* number = asNumber(value)) {
    std::string state = number->boolValue() ? "on" : "off";
    if (number->isBool()) return state;
    return state + " (number " + numberText(*number) + ")";
  }
  if (const NSString* text = asString(value))
    return std::string(text->boolValue() ? "on" : "off") + " (string " + quotedText(text->str()) + ")";
  return "on (a value of another kind, read as no entry)";
}

// The settings file is read only as a regular file of sane size, so that a FIFO or a
// device at its path is refused at once instead of blocking or growing without end.
[[noreturn]] void cannotRead(const std::string& path, int why) {
  switch (why) {
    case EISDIR: throw ToolError(path + " is a directory, not a settings file");
    case EINVAL: throw ToolError(path + " is not a regular file, not a settings file");
    case EFBIG: throw ToolError(path + " is too large for a settings file");
    default: throw ToolError("cannot read " + path + ": " + std::strerror(why));
  }
}

// The entries of a file's bytes. Throws when they are no property-list dictionary, so
// that writing never replaces what it cannot read.
NSDictionary::Entries entriesOf(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  objc::Id root = foundation::readPropertyList(bytes);
  if (!root) throw ToolError(path + " is not a property list");
  const NSDictionary* dictionary = asDictionary(root);
  if (!dictionary) throw ToolError(path + " holds a property list whose root is not a dictionary");
  return dictionary->entries();
}

int show(const std::string& path) {
  auto [bytes, why] = sim::readRegularFile(path, foundation::kMaxPropertyListBytes);
  if (why == ENOENT) {
    std::printf("%s: no such file; every app is enabled\n", word(path).c_str());
    return 0;
  }
  if (why != 0) cannotRead(path, why);
  auto entries = entriesOf(path, bytes);
  std::printf("%s\n", word(path).c_str());
  if (entries.empty()) std::printf("  (no entries; every app is enabled)\n");
  for (const auto& [key, entry] : entries)
    std::printf("  %s: %s\n", word(key).c_str(), describe(entry.value).c_str());
  return 0;
}

// What the switch does, said where it is set: off keeps the app's announcements.
constexpr const char* kOnMeans = "the library registers this app and obeys its skip and refresh commands";
constexpr const char* kOffMeans =
    "the library neither registers this app nor obeys its skip and refresh commands; "
    "its next tracks are still announced";

// Read, change and write under a lock, so that concurrent writers each keep their entry.
int write(const std::string& path, std::string_view app, bool enabled) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) throw ToolError("cannot create the folder of " + path + ": " + error.message());
  int why = sim::updateSharedFile(
      path, foundation::kMaxPropertyListBytes, [&](std::optional<std::vector<std::uint8_t>> bytes) {
        auto entries = bytes ? entriesOf(path, *bytes) : NSDictionary::Entries{};
        entries[std::string(app)] = {NSString::make(app), NSNumber::make(enabled)};
        auto written = foundation::binaryPropertyList(NSDictionary::make(std::move(entries)).get());
        if (!written) throw ToolError("cannot write " + path + ": an entry cannot be stored");
        return std::optional<std::string>(std::string(written->begin(), written->end()));
      });
  if (why == EISDIR || why == EINVAL || why == EFBIG) cannotRead(path, why);
  if (why != 0) throw ToolError("cannot write " + path + ": " + std::strerror(why));
  std::printf("%s: %s (%s; read when the app starts)\n", std::string(app).c_str(), enabled ? "on" : "off",
              enabled ? kOnMeans : kOffMeans);
  return 0;
}

}  // namespace

int settings(Arguments args) {
  const std::string path = settingsFilePath();
  if (args.empty()) return show(path);
  if (args.size() != 2) throw UsageError("settings takes no argument, or APP on|off");
  // Checked before anything is read or written: an id the property list cannot hold as
  // text would make the whole file unreadable.
  if (!sim::isBundleIdentifier(args[0]))
    throw UsageError("settings: " + quotedText(args[0]) +
                     " is not a bundle identifier (ASCII letters, digits, '-' and '.')");
  if (args[1] != "on" && args[1] != "off")
    throw UsageError("settings: the state is on or off, not " + quotedText(args[1]));
  return write(path, args[0], args[1] == "on");
}

}  // namespace ctl
