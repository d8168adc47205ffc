// settings [APP on|off] [--json]: the per-app switch the library reads at load, a binary
// property list in the user's home: "<home>/Library/Preferences/<service id>.plist".
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "common/safe_file.h"
#include "desktop/ctl/tool.h"
#include "desktop/output/message_text.h"
#include "desktop/shared/bundle_identifier.h"
#include "desktop/shared/names.h"
#include "desktop/shared/settings_file.h"
#include "desktop/text/json_text.h"
#include "desktop/text/terminal_text.h"
#include "platform/foundation/foundation.h"

namespace ctl {

namespace {

using SettingsJson = nlohmann::ordered_json;

// How the library reads a value: booleans and numbers by value, strings by their
// boolValue, anything else as no entry at all.
std::string describe(id value) {
  if (const NSNumber* number = asNumber(value)) {
    std::string state = number->boolValue() ? "on" : "off";
    if (number->isBool()) return state;
    if (!std::holds_alternative<double>(number->value()))
      return state + " (number " + std::to_string(number->longLongValue()) + ")";
    return state + " (number " + realText(number->doubleValue()) + ")";
  }
  if (const NSString* text = asString(value))
    return std::string(text->boolValue() ? "on" : "off") + " (string " + quotedText(text->str()) + ")";
  return "on (a value of another kind, read as no entry)";
}

// The same for --json: whether the app is on, and the value as stored (null for one of
// another kind).
SettingsJson described(id value) {
  if (const NSNumber* number = asNumber(value)) {
    SettingsJson stored = number->isBool() ? SettingsJson(number->boolValue())
                          : std::holds_alternative<double>(number->value())
                              ? SettingsJson(number->doubleValue())
                              : SettingsJson(number->longLongValue());
    return {{"enabled", number->boolValue()}, {"value", std::move(stored)}};
  }
  if (const NSString* text = asString(value)) return {{"enabled", text->boolValue()}, {"value", text->str()}};
  return {{"enabled", true}, {"value", nullptr}};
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

void printJson(const SettingsJson& value) { std::printf("%s\n", jsonText(value).c_str()); }

int show(const std::string& path, bool json) {
  auto [bytes, why] = sim::readRegularFile(path, foundation::kMaxPropertyListBytes);
  if (why != 0 && why != ENOENT) cannotRead(path, why);
  auto entries = why == ENOENT ? NSDictionary::Entries{} : entriesOf(path, bytes);
  if (json) {
    SettingsJson shown = SettingsJson::object();
    for (const auto& [key, entry] : entries) shown[key] = described(entry.value);
    printJson({{"file", path}, {"exists", why != ENOENT}, {"entries", std::move(shown)}});
    return 0;
  }
  if (why == ENOENT) {
    std::printf("%s: no such file; every app is enabled\n", word(path).c_str());
    return 0;
  }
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

// Another writer holds the lock for milliseconds; one that holds it for seconds is
// stuck, or a user's own program: said after a second, given up on after ten.
constexpr std::chrono::seconds kLockNotice{1};
constexpr std::chrono::seconds kLockDeadline{10};

sim::SharedFileLock lockFor(const std::string& path) {
  const std::string lock = sim::SharedFileLock::lockPath(path);
  sim::LockWait wait{
      .noticeAfter = kLockNotice,
      .waiting =
          [&] {
            std::fprintf(stderr, "pelquinctl: settings: waiting for %s, which another writer holds\n",
                         lock.c_str());
          },
      .giveUpAfter = kLockDeadline,
  };
  auto [held, why] = sim::SharedFileLock::take(path, wait);
  if (held) return std::move(*held);
  // The settings file itself is looked at before its lock: EISDIR or EINVAL may be its.
  std::error_code ignored;
  bool lockIsFolder = std::filesystem::is_directory(std::filesystem::symlink_status(lock, ignored));
  switch (why) {
    case ELOOP: throw ToolError(lock + " is a symlink, not a lock file");
    case EISDIR:
      if (lockIsFolder) throw ToolError(lock + " is a directory, not a lock file");
      cannotRead(path, why);
    case EINVAL: cannotRead(path, why);
    case ETIMEDOUT:
      throw ToolError("gave up after " + std::to_string(kLockDeadline.count()) +
                      " s: another writer still holds " + lock);
    default: throw ToolError("cannot take the lock " + lock + ": " + std::strerror(why));
  }
}

// Read, change and write under a lock, so that concurrent writers each keep their entry.
int write(const std::string& path, std::string_view app, bool enabled, bool json) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) throw ToolError("cannot create the folder of " + path + ": " + error.message());
  int why = sim::updateSharedFile(
      lockFor(path), foundation::kMaxPropertyListBytes, [&](std::optional<std::vector<std::uint8_t>> bytes) {
        auto entries = bytes ? entriesOf(path, *bytes) : NSDictionary::Entries{};
        entries[std::string(app)] = {NSString::make(app), NSNumber::make(enabled)};
        auto written = foundation::binaryPropertyList(NSDictionary::make(std::move(entries)).get());
        if (!written) throw ToolError("cannot write " + path + ": an entry cannot be stored");
        return std::optional<std::string>(std::string(written->begin(), written->end()));
      });
  if (why == EISDIR || why == EINVAL || why == EFBIG) cannotRead(path, why);
  if (why != 0) throw ToolError("cannot write " + path + ": " + std::strerror(why));
  if (json) {
    printJson({{"app", app}, {"enabled", enabled}, {"file", path}});
    return 0;
  }
  std::printf("%s: %s (%s; read when the app starts)\n", std::string(app).c_str(), enabled ? "on" : "off",
              enabled ? kOnMeans : kOffMeans);
  return 0;
}

}  // namespace

int settings(Arguments args) {
  bool json = false;
  std::vector<std::string_view> words;
  OptionsGiven given("settings");
  for (auto arg : args) {
    // A bundle identifier may begin with '-', but none an app has begins with "--".
    if (arg.starts_with("--")) given.note(arg);
    if (arg == "--json")
      json = true;
    else if (arg.starts_with("--"))
      throw UsageError("settings: unknown argument " + quotedText(arg));
    else
      words.push_back(arg);
  }
  const std::string path = settingsFilePath();
  if (words.empty()) return show(path, json);
  if (words.size() != 2) throw UsageError("settings takes no argument, or APP on|off, and --json");
  // Checked before anything is read or written: an id the property list cannot hold as
  // text would make the whole file unreadable.
  if (!sim::isBundleIdentifier(words[0]))
    throw UsageError("settings: " + quotedText(words[0]) +
                     " is not a bundle identifier (ASCII letters, digits, '-' and '.')");
  if (words[1] != "on" && words[1] != "off")
    throw UsageError("settings: the state is on or off, not " + quotedText(words[1]));
  return write(path, words[0], words[1] == "on", json);
}

}  // namespace ctl
