#include "platform/substrate/filter.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "platform/foundation/array.h"
#include "platform/foundation/bundle.h"

namespace substrate::detail {

namespace {

enum class KeyMatch { absent, matches, fails };

using NamePredicate = std::function<bool(std::string_view)>;

KeyMatch matchKey(const NSDictionary& filter, std::string_view key, const NamePredicate& names) {
  objc::Id value = filter.objectForKey(key);
  if (!value) return KeyMatch::absent;
  const NSArray* list = asArray(value);
  if (!list) return KeyMatch::fails;
  for (const objc::Id& item : list->items())
    if (const NSString* name = asString(item); name && names(name->view())) return KeyMatch::matches;
  return KeyMatch::fails;
}

bool isAnyMode(const NSDictionary& filter) {
  const NSString* mode = asString(filter.objectForKey("Mode"));
  return mode && mode->view() == "Any";
}

}  // namespace

ProcessFacts currentProcessFacts() {
  ProcessFacts facts;
  if (objc::Ref<NSBundle> bundle = NSBundle::mainBundle())
    if (objc::Ref<NSString> identifier = bundle->bundleIdentifier())
      facts.bundleIdentifier = identifier->str();
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) facts.executableName = executable.filename().string();
  return facts;
}

bool filterAdmits(const NSDictionary& filter, const ProcessFacts& facts) {
  const KeyMatch keys[] = {
      matchKey(filter, "Bundles",
               [&](std::string_view name) {
                 return facts.bundleIdentifier && name == *facts.bundleIdentifier;
               }),
      matchKey(filter, "Executables", [&](std::string_view name) { return name == facts.executableName; }),
      matchKey(filter, "Classes", [](std::string_view name) { return objc_getClass(name) != nullptr; }),
  };
  auto count = [&](KeyMatch wanted) { return std::count(std::begin(keys), std::end(keys), wanted); };
  return isAnyMode(filter) ? count(KeyMatch::matches) > 0 : count(KeyMatch::fails) == 0;
}

}  // namespace substrate::detail
