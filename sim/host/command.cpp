/*
 * Turns one input line into a Command or a readable reason why it is not one; nothing is carried
 * out here. parseCommand splits off the first word and looks it up in a table, whose row decides
 * how the rest of the line is read: not at all, as a number, or as a JSON track. Bad input comes
 * back as the string alternative, and a QueueError from the track parser is turned into one too.
 */
#include "sim/host/command.h"

#include <array>
#include <charconv>

namespace host {

namespace {

struct ActionName {
  std::string_view name;
  Action action;
  enum class Argument { None, Index, Count, Track } argument;
};

// Names match exactly, case included. An Action without a row here cannot be typed.
constexpr std::array kActions{
    ActionName{"next", Action::Next, ActionName::Argument::None},
    ActionName{"previous", Action::Previous, ActionName::Argument::None},
    ActionName{"jump", Action::Jump, ActionName::Argument::Index},
    ActionName{"append", Action::Append, ActionName::Argument::Track},
    ActionName{"remove", Action::Remove, ActionName::Argument::Index},
    ActionName{"play", Action::Play, ActionName::Argument::None},
    ActionName{"pause", Action::Pause, ActionName::Argument::None},
    ActionName{"queue", Action::Queue, ActionName::Argument::None},
    ActionName{"await", Action::Await, ActionName::Argument::Count},
    ActionName{"quit", Action::Quit, ActionName::Argument::None},
};

// Blank input returns early because substr at npos would throw. For " jump 3" the first kept byte
// is 1 and the last is 6, so the length is 6 - 1 + 1 = 6.
std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A word of the input as an answer quotes it: control bytes, quotes and backslashes
// escaped, cut after kQuoted bytes, so that an answer stays one short line.
constexpr std::size_t kQuoted = 60;
std::string quoted(std::string_view word) {
  std::string out = "\"";
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass unchanged
  // instead of comparing as negative. A tab, 0x09, becomes \x09. The cut counts input bytes,
  // before escaping.
  for (unsigned char c : word.substr(0, kQuoted)) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      constexpr char kHex[] = "0123456789abcdef";
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + (word.size() > kQuoted ? "\"..." : "\"");
}

// `noun` names what the number is, for the reason a word is not one.
std::variant<Command, std::string> withNumber(Command command, std::string_view name,
                                              std::string_view argument, std::string_view noun) {
  if (argument.empty()) return std::string(name) + " needs " + std::string(noun);
  // from_chars accepts a leading minus but no plus sign. "12x" stops at the x and fails the end
  // test; a number too large for 64 bits fails through `ec`. "-1" passes, so the range of an index
  // is not checked here.
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), command.index);
  if (ec != std::errc() || end != argument.data() + argument.size())
    return std::string(name) + ": " + quoted(argument) + " is not " + std::string(noun);
  return command;
}

}  // namespace

std::variant<Command, std::string> parseCommand(std::string_view line, const std::filesystem::path& base) {
  line = trim(line);
  auto space = line.find_first_of(" \t");
  // Without a blank, `space` is npos and the whole line is the name. Only the first blank splits,
  // so JSON after append keeps its inner spaces.
  std::string_view name = line.substr(0, space);
  std::string_view argument = space == std::string_view::npos ? "" : trim(line.substr(space));
  if (name.empty()) return std::string("empty command");
  for (const auto& entry : kActions) {
    if (entry.name != name) continue;
    Command command{entry.action, 0, {}};
    switch (entry.argument) {
      case ActionName::Argument::None:
        if (!argument.empty()) return std::string(name) + " takes no argument";
        return command;
      case ActionName::Argument::Index: return withNumber(std::move(command), name, argument, "an index");
      case ActionName::Argument::Count: {
        auto counted = withNumber(std::move(command), name, argument, "a track count");
        // Null when withNumber gave a reason, which is then returned as it is. A count of 0 is
        // accepted.
        auto* parsed = std::get_if<Command>(&counted);
        if (parsed && parsed->index < 0) return std::string(name) + ": a track count is not below 0";
        return counted;
      }
      case ActionName::Argument::Track:
        if (argument.empty()) return std::string("append needs a JSON track");
        try {
          command.track = parseTrack(argument, base);
        } catch (const QueueError& e) {
          return std::string("append: ") + e.what();
        }
        return command;
    }
  }
  // The name is raw input here, hence quoted; the messages above print a name that matched a row.
  return "unknown command " + quoted(name);
}

}  // namespace host
