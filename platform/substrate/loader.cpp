// Substrate's loader: list, filter and open the dynamic libraries under a root.
#include "platform/substrate/loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/property_list.h"
#include "platform/substrate/filter.h"

namespace substrate {

namespace {

namespace fs = std::filesystem;

// Owns one dlopen handle.
class LibraryHandle {
public:
  explicit LibraryHandle(void* handle) noexcept : handle_(handle) {}
  LibraryHandle(LibraryHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  LibraryHandle& operator=(LibraryHandle&&) = delete;
  ~LibraryHandle() {
    if (handle_) dlclose(handle_);
  }

private:
  void* handle_;
};

// The libraries the loader opened. Never destroyed: injected code stays mapped for the
// life of the process, as hooks and classes it installed point into it.
struct OpenLibraries {
  std::mutex lock;
  std::vector<LibraryHandle> handles;  // lock
};

OpenLibraries& openLibraries() {
  static auto* libraries = new OpenLibraries;
  return *libraries;
}

// Locking: takes the registry's lock.
void keepOpen(void* handle) {
  auto& libraries = openLibraries();
  std::lock_guard guard(libraries.lock);
  libraries.handles.emplace_back(handle);
}

void reportSkipped(const fs::path& file, const char* why) {
  std::fprintf(stderr, "substrate: skipped %s: %s\n", file.c_str(), why);
}

// dlerror's text without the path it starts with, which the report already names.
std::string openError(const fs::path& library) {
  const char* text = dlerror();
  if (!text) return "cannot be opened";
  std::string_view why = text;
  const std::string prefix = library.string() + ": ";
  if (why.starts_with(prefix)) why.remove_prefix(prefix.size());
  return std::string(why);
}

// The NAME.so files of `dir` in name order; none when it cannot be read.
std::vector<fs::path> librariesIn(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::error_code kindError;
    if (it->path().extension() == ".so" && it->is_regular_file(kindError)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Whether the library's NAME.plist lets it into this process; reports a plist it
// cannot use.
bool admitted(const fs::path& library, const detail::ProcessFacts& facts) {
  fs::path plist = fs::path(library).replace_extension(".plist");
  std::error_code error;
  if (!fs::exists(plist, error) && !error) return true;
  objc::Ref<NSDictionary> settings = NSDictionaryWithContentsOfFile(NSString::make(plist.native()));
  if (!settings) {
    reportSkipped(plist, "not a readable property list");
    return false;
  }
  objc::Id filter = settings->objectForKey("Filter");
  if (!filter) return true;
  const NSDictionary* filterDictionary = asDictionary(filter);
  if (!filterDictionary) {
    reportSkipped(plist, "Filter is not a dictionary");
    return false;
  }
  return detail::filterAdmits(*filterDictionary, facts);
}

}  // namespace

std::string defaultRoot() {
  if (const char* root = std::getenv("PELQUIN_ROOT"); root && *root) return root;
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&defaultRoot), &info) || !info.dli_fname) return "/";
  std::error_code error;
  fs::path library = fs::weakly_canonical(info.dli_fname, error);
  if (error) library = fs::path(info.dli_fname).lexically_normal();
  return library.parent_path().parent_path().parent_path().string();  // <root>/usr/lib/lib*.so
}

std::vector<std::string> loadDynamicLibraries(const std::string& root) {
  std::vector<std::string> opened;
  const detail::ProcessFacts facts = detail::currentProcessFacts();
  for (const fs::path& library : librariesIn(fs::path(root) / kDynamicLibrariesDir)) {
    if (!admitted(library, facts)) continue;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      reportSkipped(library, openError(library).c_str());
      continue;
    }
    keepOpen(handle);
    opened.push_back(library.string());
  }
  return opened;
}

}  // namespace substrate
