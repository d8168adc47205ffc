// pelquinctl listen and status on the two inputs any bus client can make large: many
// apps and a huge title. Not part of bench/run's table; the targets are in README's
// status section and the closing notes of this change:
//
//   StatusAnswer/15000      the listener's Status answer for 15,000 apps (each with a
//                           next track and its artwork), against nlohmann::json building
//                           and dumping the same document, as a user wanting speed would
//   StatusPrint/15000       status reading, checking and printing that answer (human and
//                           JSON), against nlohmann::json parsing and dumping it
//   Message40MB/KIND        one next-track message with a 40 MB title taken by the
//                           listener's output KIND (human, JSON, template), against
//                           copying the title once
#include <benchmark/benchmark.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/ctl/commands/status_lines.h"
#include "desktop/listen/message_check.h"
#include "desktop/output/line_template.h"
#include "desktop/output/message_text.h"
#include "desktop/shared/names.h"
#include "desktop/state/status_book.h"
#include "platform/foundation/foundation.h"

namespace {

constexpr int kApps = 15'000;
constexpr std::size_t kTitle = 40u << 20;

objc::Ref<NSDictionary> dict(std::initializer_list<std::pair<std::string, objc::Id>> entries) {
  NSDictionary::Entries e;
  for (auto& [k, v] : entries) e.emplace(k, NSDictionary::Entry{NSString::make(k), v});
  return NSDictionary::make(std::move(e));
}

objc::Ref<NSDictionary> nextTrackPayload(const std::string& app, const std::string& title) {
  return dict({{"app", NSString::make(app)},
               {"metadata",
                objc::Id(dict({{"title", NSString::make(title)}, {"subtitle", NSString::make("Artist")}}))}});
}

ctl::Received received(const objc::Ref<NSDictionary>& payload) {
  auto understood = ctl::understand(ctl::nextTrackMessage(), static_cast<id>(payload.get()));
  ctl::Received message = std::move(std::get<ctl::Received>(understood));
  message.at = std::chrono::system_clock::now();
  return message;
}

ctl::StatusBook bookOfApps() {
  ctl::StatusBook book;
  for (int i = 0; i < kApps; ++i) {
    auto payload = nextTrackPayload("com.example.app" + std::to_string(i), "Track " + std::to_string(i));
    book.received(received(payload));
  }
  return book;
}

void StatusAnswer(benchmark::State& state) {
  ctl::StatusBook book = bookOfApps();
  for (auto _ : state) benchmark::DoNotOptimize(book.json(std::chrono::system_clock::now()));
}
BENCHMARK(StatusAnswer)->Arg(kApps)->Unit(benchmark::kMillisecond);

void StatusAnswerNlohmann(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json apps = nlohmann::json::object();
    for (int i = 0; i < kApps; ++i)
      apps["com.example.app" + std::to_string(i)] = {
          {"registered", false},
          {"next", {{"title", "Track " + std::to_string(i)}, {"subtitle", "Artist"}}},
          {"nextAt", "2026-12-18T18:52:10.114Z"},
          {"lastAt", "2026-12-18T18:52:10.114Z"},
          {"secondsAgo", 0}};
    benchmark::DoNotOptimize(nlohmann::json{{"apps", apps}}.dump());
  }
}
BENCHMARK(StatusAnswerNlohmann)->Arg(kApps)->Unit(benchmark::kMillisecond);

void StatusPrint(benchmark::State& state) {
  std::string answer = bookOfApps().json(std::chrono::system_clock::now());
  for (auto _ : state) {
    auto read = ctl::readStatusAnswer(answer);
    const auto& checked = std::get<ctl::StatusAnswer>(read);
    benchmark::DoNotOptimize(ctl::humanStatus(checked, std::nullopt));
    benchmark::DoNotOptimize(ctl::jsonStatus(checked));
  }
}
BENCHMARK(StatusPrint)->Arg(kApps)->Unit(benchmark::kMillisecond);

void StatusPrintNlohmann(benchmark::State& state) {
  std::string answer = bookOfApps().json(std::chrono::system_clock::now());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(answer).dump());
}
BENCHMARK(StatusPrintNlohmann)->Arg(kApps)->Unit(benchmark::kMillisecond);

enum Kind { kHuman, kJson, kTemplate };

void Message40MB(benchmark::State& state) {
  auto payload = nextTrackPayload("com.google.PlayMusic", std::string(kTitle, 't'));
  ctl::LineTemplate format("{{title}} - {{subtitle}}");
  for (auto _ : state) {
    ctl::Received message = received(payload);
    switch (state.range(0)) {
      case kHuman: benchmark::DoNotOptimize(ctl::humanLine(message)); break;
      case kJson: benchmark::DoNotOptimize(ctl::jsonLine(message)); break;
      default: benchmark::DoNotOptimize(format.render(message)); break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTitle));
}
BENCHMARK(Message40MB)
    ->ArgName("kind")
    ->Arg(kHuman)
    ->Arg(kJson)
    ->Arg(kTemplate)
    ->Unit(benchmark::kMillisecond);

void Message40MBCopy(benchmark::State& state) {
  std::string title(kTitle, 't');
  for (auto _ : state) {
    std::string line = title;
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTitle));
}
BENCHMARK(Message40MBCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
