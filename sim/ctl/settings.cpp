// settings [APP on|off]: the per-app switch the library reads at load, a binary
// property list in the user's home: "<home>/Library/Preferences/<service id>.plist".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/foundation.h"
#include "sim/ctl/message_text.h"
#include "sim/ctl/names.h"
#include "sim/ctl/terminal_text.h"
#include "sim/ctl/tool.h"

namespace ctl {

namespace {

std::string settingsPath() {
  return NSHomeDirectoryForUser(NSUserName().get())->str() + "/Library/Preferences/" +
         std::string(kServiceIdentifier) + ".plist";
}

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

// The file's bytes; throws saying why it cannot be read.
std::vector<std::uint8_t> readFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw ToolError(path + " is a directory, not a settings file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  auto size = std::filesystem::file_size(path, error);
  if (!error && size > foundation::kMaxPropertyListBytes)
    throw ToolError(path + " is too large for a settings file (" + std::to_string(size) + " bytes)");
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  return bytes;
}

// The file's entries; none when there is no file. Throws when a file is there but is
// no property-list dictionary, so that writing never replaces what it cannot read.
NSDictionary::Entries readEntries(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
  objc::Id root = foundation::readPropertyList(readFile(path));
  if (!root) throw ToolError(path + " is not a property list");
  const NSDictionary* dictionary = asDictionary(root);
  if (!dictionary) throw ToolError(path + " holds a property list whose root is not a dictionary");
  return dictionary->entries();
}

int show(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    std::printf("%s: no such file; every app is enabled\n", path.c_str());
    return 0;
  }
  auto entries = readEntries(path);
  std::printf("%s\n", path.c_str());
  if (entries.empty()) std::printf("  (no entries; every app is enabled)\n");
  for (const auto& [key, entry] : entries)
    std::printf("  %s: %s\n", word(key).c_str(), describe(entry.value).c_str());
  return 0;
}

int write(const std::string& path, std::string_view app, bool enabled) {
  auto entries = readEntries(path);
  auto key = NSString::make(app);
  entries[std::string(app)] = {key, NSNumber::make(enabled)};
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) throw ToolError("cannot create the folder of " + path + ": " + error.message());
  if (!foundation::writeBinaryPropertyList(NSDictionary::make(std::move(entries)).get(),
                                           NSString::make(path).get()))
    throw ToolError("cannot write " + path);
  std::printf("%s: %s\n", std::string(app).c_str(), enabled ? "on" : "off");
  return 0;
}

bool isBundleIdentifier(std::string_view app) {
  return !app.empty() && app.find_first_of(" \t\n/") == std::string_view::npos;
}

}  // namespace

int settings(Arguments args) {
  const std::string path = settingsPath();
  if (args.empty()) return show(path);
  if (args.size() != 2) throw UsageError("settings takes no argument, or APP on|off");
  if (!isBundleIdentifier(args[0]))
    throw UsageError("settings: \"" + std::string(args[0]) + "\" is not a bundle identifier");
  if (args[1] != "on" && args[1] != "off")
    throw UsageError("settings: the state is on or off, not \"" + std::string(args[1]) + "\"");
  return write(path, args[0], args[1] == "on");
}

}  // namespace ctl
