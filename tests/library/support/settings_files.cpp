/*
 * Writes the service's settings file below whatever HOME names at the time of the call. Binary
 * files go straight through the Foundation writer; XML ones are converted in memory by libplist
 * and written as bytes. Failures to convert or write throw, which ends the test that asked.
 */
#include "tests/library/support/settings_files.h"

#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "platform/foundation/property_list.h"

namespace fakes {
namespace {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
struct XmlFree {
  void operator()(char* xml) const { plist_to_xml_free(xml); }
};

// Goes from objects to a binary property list, then to a libplist node, then to XML text.
std::string toXml(id root) {
  auto binary = foundation::binaryPropertyList(root);
  if (!binary) throw std::runtime_error("settings root cannot be written as a property list");
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(binary->data()), static_cast<uint32_t>(binary->size()), &node);
  // Owned from here on, so the node is freed even if a later step throws.
  std::unique_ptr<void, PlistFree> owned(node);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::unique_ptr<char, XmlFree> text(xml);
  if (!text) throw std::runtime_error("libplist wrote no XML");
  return std::string(text.get(), length);
}

}  // namespace

// dir_ is declared before home_, so the directory exists when HOME is pointed at it, and HOME is
// restored before the directory goes.
TemporaryHome::TemporaryHome() : home_("HOME", dir_.path()) {}

std::string settingsPath() {
  // HOME must be set, since a null pointer cannot become a string.
  return std::string(std::getenv("HOME")) + "/Library/Preferences/" PELQUIN_SERVICE_ID ".plist";
}

void writeSettings(id root, PlistFormat format) {
  if (format == PlistFormat::xml) return writeSettingsBytes(toXml(root));
  std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
  if (!foundation::writeBinaryPropertyList(root, NSString::make(settingsPath()).get()))
    throw std::runtime_error("cannot write " + settingsPath());
}

void writeSettingsBytes(std::string_view bytes, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check covers it.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Removing a file that does not exist is not an error.
void removeSettings() { std::filesystem::remove(settingsPath()); }

}  // namespace fakes
