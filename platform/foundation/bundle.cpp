/*
 * Finds the directory of the running executable and reads the program's identifier from the
 * Info.plist there. The path comes from the /proc/self/exe link, and its parent directory becomes
 * the bundle path. Both strings are stored in one process-wide object, built on first use, and the
 * accessors hand them out.
 */
#include "platform/foundation/bundle.h"

#include <system_error>

#include "platform/foundation/executable.h"
#include "platform/foundation/property_list.h"

namespace foundation::detail {

std::filesystem::path executablePath() {
  // With an error_code a failed read does not throw; it ends as an empty path.
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace foundation::detail

namespace {

objc::Ref<NSString> identifierIn(const std::string& bundlePath) {
  auto infoPath = NSString::make(bundlePath + "/Info.plist");
  objc::Ref<NSDictionary> info = NSDictionaryWithContentsOfFile(infoPath);
  if (!info) return nullptr;
  const NSString* identifier = asString(info->objectForKey("CFBundleIdentifier"));
  return identifier ? objc::Ref<NSString>(const_cast<NSString*>(identifier)) : nullptr;
}

}  // namespace

NSBundle::NSBundle(objc::Ref<NSString> path, objc::Ref<NSString> identifier)
    : objc_object(classObject()), path_(std::move(path)), identifier_(std::move(identifier)) {}

Class NSBundle::classObject() noexcept { return &foundation::bundleClass.cls; }

// Read once, on first use, as the platform reads the main bundle's Info.plist once; the
// object lives as long as the process.
objc::Ref<NSBundle> NSBundle::mainBundle() {
  static NSBundle* const bundle = [] {
    std::string path = foundation::detail::executablePath().parent_path().string();
    // An empty path must not reach identifierIn(), which would then look for /Info.plist in the
    // root directory.
    objc::Ref<NSString> identifier = path.empty() ? nullptr : identifierIn(path);
    return new NSBundle(NSString::make(path), std::move(identifier));
  }();
  return objc::Ref<NSBundle>(bundle);
}

objc::Ref<NSString> NSBundle::bundleIdentifier() const { return identifier_; }
objc::Ref<NSString> NSBundle::bundlePath() const { return path_; }
