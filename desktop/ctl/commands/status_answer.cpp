#include "desktop/ctl/commands/status_answer.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "desktop/text/json_bytes.h"
#include "desktop/text/terminal_text.h"

namespace ctl {

namespace {

using Json = nlohmann::json;

// What is wrong with the answer, as "WHERE is WHAT".
struct Wrong {
  std::string why;
};

std::string at(const std::string& where, const std::string& key) {
  return where.empty() ? word(key) : where + "." + word(key);
}

void allowOnly(const Json& object, const std::string& where, std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : keys) known = known || key == k;
    if (!known) throw Wrong{at(where, key) + " is not a field of it"};
  }
}

const Json* field(const Json& object, const std::string& where, const std::string& key, bool required) {
  auto it = object.find(key);
  if (it != object.end()) return &*it;
  if (required) throw Wrong{at(where, key) + " is missing"};
  return nullptr;
}

void expect(bool holds, const std::string& where, const char* what) {
  if (!holds) throw Wrong{where + " is not " + what};
}

void expectCount(const Json* value, const std::string& where) {
  if (value) expect(value->is_number_unsigned(), where, "a whole number of at least 0");
}

void expectText(const Json* value, const std::string& where) {
  if (value) expect(value->is_string(), where, "a string");
}

void checkArtwork(const Json& artwork, const std::string& where) {
  expect(artwork.is_object(), where, "an object");
  allowOnly(artwork, where, {"bytes", "width", "height", "file"});
  expectCount(field(artwork, where, "bytes", true), at(where, "bytes"));
  const Json* width = field(artwork, where, "width", false);
  const Json* height = field(artwork, where, "height", false);
  if (!width != !height) throw Wrong{where + " has a width or a height alone"};
  expectCount(width, at(where, "width"));
  expectCount(height, at(where, "height"));
  expectText(field(artwork, where, "file", false), at(where, "file"));
}

void checkTrack(const Json& next, const std::string& where) {
  if (next.is_null()) return;
  expect(next.is_object(), where, "an object or null");
  allowOnly(next, where, {"title", "subtitle", "artwork"});
  expectText(field(next, where, "title", false), at(where, "title"));
  expectText(field(next, where, "subtitle", false), at(where, "subtitle"));
  if (const Json* artwork = field(next, where, "artwork", false))
    checkArtwork(*artwork, at(where, "artwork"));
}

void checkApp(const Json& app, const std::string& where) {
  expect(app.is_object(), where, "an object");
  allowOnly(app, where, {"registered", "registeredAt", "next", "nextAt", "lastAt", "secondsAgo"});
  const Json* registered = field(app, where, "registered", true);
  expect(registered->is_boolean(), at(where, "registered"), "true or false");
  const Json* registeredAt = field(app, where, "registeredAt", false);
  if (registered->get<bool>() != (registeredAt != nullptr))
    throw Wrong{at(where, "registeredAt") + " does not go with " + at(where, "registered")};
  expectText(registeredAt, at(where, "registeredAt"));
  const Json* next = field(app, where, "next", false);
  const Json* nextAt = field(app, where, "nextAt", false);
  if (!next != !nextAt) throw Wrong{at(where, "nextAt") + " does not go with " + at(where, "next")};
  if (next) checkTrack(*next, at(where, "next"));
  expectText(nextAt, at(where, "nextAt"));
  expectText(field(app, where, "lastAt", true), at(where, "lastAt"));
  expectCount(field(app, where, "secondsAgo", true), at(where, "secondsAgo"));
}

// `hidden`: whether any string of the text had bytes hidden, to be revealed.
StatusAnswer check(Json& answer, bool hidden) {
  expect(answer.is_object(), "the answer", "an object");
  allowOnly(answer, "", {"apps", "appsLeftOut"});
  const Json* apps = field(answer, "", "apps", true);
  expect(apps->is_object(), "apps", "an object");
  for (const auto& [name, app] : apps->items()) checkApp(app, at("apps", revealBytes(name)));
  const Json* leftOut = field(answer, "", "appsLeftOut", false);
  expectCount(leftOut, "appsLeftOut");
  std::uint64_t left = leftOut ? leftOut->get<std::uint64_t>() : 0;
  return StatusAnswer{hidden ? revealAllBytes(answer["apps"]) : std::move(answer["apps"]), left};
}

}  // namespace

std::variant<StatusAnswer, std::string> readStatusAnswer(std::string_view text) {
  std::string hidden = hideByteEscapes(text);
  Json answer = Json::parse(hidden, nullptr, false);
  if (answer.is_discarded()) return std::string("it is not JSON");
  try {
    return check(answer, hidesBytes(hidden));
  } catch (const Wrong& wrong) {
    return wrong.why;
  }
}

}  // namespace ctl
