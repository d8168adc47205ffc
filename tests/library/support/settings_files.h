// A private home directory for a test process, and the service's settings file in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/object.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace fakes {

// Points HOME at a fresh directory for the life of the object, then puts HOME back and
// removes the directory. Make it before anything asks for the home directory.
class TemporaryHome {
public:
  TemporaryHome();

  const std::string& path() const noexcept { return dir_.path(); }

private:
  pelquin::test::TempDir dir_;
  pelquin::test::ScopedEnv home_;
};

// $HOME/Library/Preferences/<service identifier>.plist
std::string settingsPath();

enum class PlistFormat { binary, xml };

// Writes `root` (Foundation objects) as the settings file in that format.
void writeSettings(id root, PlistFormat format);
// Writes the bytes as they are.
void writeSettingsBytes(std::string_view bytes, const std::string& path = settingsPath());
void removeSettings();

}  // namespace fakes
