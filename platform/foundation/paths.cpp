/*
 * Works out the current user's name and the home directories from the environment and the password
 * database. The public functions share the helpers above them: currentHome supplies the home, and
 * NSHomeDirectory adds a container path to it only inside the app sandbox. Failed lookups travel
 * as empty strings or empty optionals and become null references at the public functions.
 */
#include "platform/foundation/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/foundation/executable.h"
#include "platform/foundation/sandbox.h"

namespace {

struct Account {
  std::string name, home;
};

// One password-database entry through the reentrant getpw*_r calls, with a buffer that
// grows until the entry fits.
template <class Lookup>
std::optional<Account> account(Lookup lookup) {
  // Doubling from 1024 bytes, the buffer reaches this 1 MiB cap after ten steps; ERANGE at that
  // size falls through to the error return and counts as no entry.
  constexpr std::size_t kMaxBuffer = 1 << 20;
  std::vector<char> buffer(1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error || !found) return std::nullopt;
    // The fields of the entry point into buffer, which dies on return, so they are copied here;
    // null ones become empty.
    return Account{found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
  }
}

std::optional<Account> currentAccount() {
  return account([](passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return getpwuid_r(geteuid(), entry, buffer, size, found);
  });
}

std::optional<Account> accountNamed(const std::string& name) {
  return account([&name](passwd* entry, char* buffer, std::size_t size, passwd** found) {
    return getpwnam_r(name.c_str(), entry, buffer, size, found);
  });
}

objc::Ref<NSString> stringOrNull(const std::string& text) {
  return text.empty() ? nullptr : NSString::make(text);
}

// $HOME, else the password database's entry for the effective user.
std::string currentHome() {
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  auto entry = currentAccount();
  return entry ? entry->home : std::string();
}

// The app's data container is named by its bundle identifier, else by its executable.
std::string containerName() {
  if (auto identifier = NSBundle::mainBundle()->bundleIdentifier()) return identifier->str();
  return foundation::detail::executablePath().filename().string();
}

}  // namespace

objc::Ref<NSString> NSUserName() {
  if (auto entry = currentAccount(); entry && !entry->name.empty()) return NSString::make(entry->name);
  const char* user = std::getenv("USER");
  return stringOrNull(user ? user : "");
}

objc::Ref<NSString> NSHomeDirectoryForUser(const NSString* user) {
  objc::Ref<NSString> current = NSUserName();
  // The user's own name goes through currentHome, so $HOME wins over the database; another user's
  // home comes from the database alone.
  if (!user || user->isEqualToString(current)) return stringOrNull(currentHome());
  if (user->view().empty()) return nullptr;
  auto entry = accountNamed(user->str());
  return entry ? stringOrNull(entry->home) : nullptr;
}

objc::Ref<NSString> NSHomeDirectory() {
  std::string home = currentHome();
  if (home.empty() || !foundation::inAppSandbox()) return stringOrNull(home);
  return NSString::make(home + "/Containers/Data/Application/" + containerName());
}
