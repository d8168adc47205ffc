#include "desktop/state/status_book.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "desktop/text/json_bytes.h"
#include "desktop/text/json_text.h"

namespace ctl {

namespace {

std::string isoTime(std::chrono::system_clock::time_point at) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> text;
  std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text.data() + n, text.size() - n, ".%03dZ", static_cast<int>(millis % 1000));
  return text.data();
}

// Written field by field, as D-Bus takes it in a string: noncharacters escaped too.
std::string trackJson(const std::optional<std::string>& title, const std::optional<std::string>& subtitle,
                      const std::optional<Buffer>& artwork) {
  std::string text = "{";
  auto add = [&text](std::string_view key, const std::string& value) {
    text.append(text.size() > 1 ? ",\"" : "\"").append(key).append("\":").append(value);
  };
  if (title) add("title", escapeNoncharacters(jsonString(*title)));
  if (subtitle) add("subtitle", escapeNoncharacters(jsonString(*subtitle)));
  if (artwork) {
    std::string j = "{\"bytes\":" + std::to_string(artwork->bytes);
    if (artwork->png)
      j.append(",\"width\":" + std::to_string(artwork->png->first) +
               ",\"height\":" + std::to_string(artwork->png->second));
    if (artwork->file) j.append(",\"file\":").append(escapeNoncharacters(jsonString(*artwork->file)));
    add("artwork", j + "}");
  }
  return text + "}";
}

}  // namespace

StatusBook::AppStatus& StatusBook::heardFrom(const std::string& app) {
  auto [it, added] = apps_.try_emplace(app);
  if (!added) {
    bySilence_.splice(bySilence_.end(), bySilence_, it->second.bySilence);
    return it->second;
  }
  it->second.idJson = escapeNoncharacters(jsonString(app));
  it->second.bySilence = bySilence_.insert(bySilence_.end(), it);
  if (apps_.size() > capacity_) {
    apps_.erase(bySilence_.front());
    bySilence_.pop_front();
  }
  return it->second;
}

void StatusBook::received(const Received& message) {
  AppStatus& app = heardFrom(message.app);
  app.lastAt = message.at;
  app.lastAtText = isoTime(message.at);
  if (message.registration) {
    app.registeredAt = app.lastAtText;
    return;
  }
  const Buffer* artwork = message.artwork();
  app.nextJson = message.next ? trackJson(message.next->title, message.next->subtitle,
                                          artwork ? std::optional<Buffer>(*artwork) : std::nullopt)
                              : std::string("null");
  app.nextAt = app.lastAtText;
}

std::string StatusBook::entry(const AppStatus& app, Time now) const {
  std::string text = app.registeredAt ? "{\"registered\":true,\"registeredAt\":\"" + *app.registeredAt + "\""
                                      : std::string("{\"registered\":false");
  if (app.nextJson)
    text.append(",\"next\":").append(*app.nextJson).append(",\"nextAt\":\"" + *app.nextAt + "\"");
  auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - app.lastAt).count();
  return text + ",\"lastAt\":\"" + app.lastAtText + "\",\"secondsAgo\":" + std::to_string(ago < 0 ? 0 : ago) +
         "}";
}

std::string StatusBook::json(Time now) const {
  constexpr std::string_view kOpen = "{\"apps\":{", kClose = "},\"appsLeftOut\":18446744073709551615}";
  // Entries are made once each, the ones heard from last first, while they fit.
  std::vector<std::pair<const std::string*, std::string>> fitting;
  std::size_t size = kOpen.size() + kClose.size();
  std::for_each(bySilence_.rbegin(), bySilence_.rend(), [&](const Apps::iterator& app) {
    std::string text = app->second.idJson + ":" + entry(app->second, now);
    if (size + text.size() + 1 > answerLimit_) return;
    size += text.size() + 1;
    fitting.emplace_back(&app->first, std::move(text));
  });
  std::sort(fitting.begin(), fitting.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::string answer(kOpen);
  answer.reserve(size);
  for (std::size_t i = 0; i < fitting.size(); ++i) answer.append(i ? "," : "").append(fitting[i].second);
  answer += '}';
  if (std::size_t leftOut = apps_.size() - fitting.size())
    answer.append(",\"appsLeftOut\":").append(std::to_string(leftOut));
  return answer + "}";
}

}  // namespace ctl
