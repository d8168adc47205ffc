// What every command of the desktop programs shares: the ways it fails and the options
// it has met. Each program turns these into one line on standard error and an exit status.
#pragma once

#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ctl {

// Bad usage: one line on standard error, exit status 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The verb could not do its work (no bus, an unwritable file): exit status 1.
class ToolError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Another process already serves the name the verb would serve (a second listener): an
// exit status of its own, on which the user unit does not restart.
inline constexpr int kNameTakenStatus = PELQUIN_NAME_TAKEN_STATUS;  // a build setting, the unit's too
class NameTaken : public ToolError {
public:
  using ToolError::ToolError;
};

using Arguments = std::span<const std::string_view>;

// The options a verb's loop has met: a second one of a name would silently replace the
// first (or be lost), so it is bad usage. Each verb's loop notes every option it meets
// (not the values they take).
class OptionsGiven {
public:
  explicit OptionsGiven(std::string_view verb) : verb_(verb) {}
  void note(std::string_view option) {
    if (!given_.insert(option).second)
      throw UsageError(std::string(verb_) + ": " + std::string(option) + " is given twice");
  }

private:
  std::string_view verb_;
  std::set<std::string_view> given_;
};

}  // namespace ctl
