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
//                           status book and the listener's output KIND (human, JSON,
//                           template), against copying the title once; "peak/title" is
//                           what that took in memory at most beyond the message's own
//                           payload, in titles (the listener holds the bus's copy and the
//                           payload's besides)
//   ManyKeys/KIND/N         one next-track message of N keys beside its app, made plain,
//                           understood and taken by the output KIND: linear in N. Release
//                           preset, load 15 on 15 cores: 40,000 keys 1.0-2.0 ms, 300,000
//                           keys 35-55 ms in each output (the JSON took 14.3 s for 40,000
//                           keys before, four times longer for each doubling)
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/ctl/commands/status_answer.h"
#include "desktop/ctl/commands/status_lines.h"
#include "desktop/listen/center_binding.h"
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
  auto understood = ctl::understand(ctl::nextTrackMessage(), ctl::plainValue(static_cast<id>(payload.get())));
  ctl::Received message = std::move(std::get<ctl::Received>(understood));
  message.at = std::chrono::system_clock::now();
  return message;
}

void fillWithApps(ctl::StatusBook& book) {
  for (int i = 0; i < kApps; ++i) {
    auto payload = nextTrackPayload("com.example.app" + std::to_string(i), "Track " + std::to_string(i));
    book.received(received(payload));
  }
}

void StatusAnswer(benchmark::State& state) {
  ctl::StatusBook book;
  fillWithApps(book);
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
  ctl::StatusBook book;
  fillWithApps(book);
  std::string answer = book.json(std::chrono::system_clock::now());
  for (auto _ : state) {
    auto read = ctl::readStatusAnswer(answer);
    const auto& checked = std::get<ctl::StatusAnswer>(read);
    benchmark::DoNotOptimize(ctl::humanStatus(checked, std::nullopt));
    benchmark::DoNotOptimize(ctl::jsonStatus(checked));
  }
}
BENCHMARK(StatusPrint)->Arg(kApps)->Unit(benchmark::kMillisecond);

void StatusPrintNlohmann(benchmark::State& state) {
  ctl::StatusBook book;
  fillWithApps(book);
  std::string answer = book.json(std::chrono::system_clock::now());
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(answer).dump());
}
BENCHMARK(StatusPrintNlohmann)->Arg(kApps)->Unit(benchmark::kMillisecond);

enum Kind { kHuman, kJson, kTemplate };

// This process's VmRSS or VmHWM, in bytes.
double memoryField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) * 1024;
  return 0;
}

// Starts VmHWM again from what is resident now (Linux 4.0 and later).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Message40MB(benchmark::State& state) {
  auto payload = nextTrackPayload("com.google.PlayMusic", std::string(kTitle, 't'));
  auto format = std::get<ctl::LineTemplate>(ctl::LineTemplate::make("{{title}} - {{subtitle}}"));
  ctl::StatusBook book;
  resetPeakMemory();
  double resident = memoryField("VmRSS");
  for (auto _ : state) {
    ctl::Received message = received(payload);
    book.received(message);
    switch (state.range(0)) {
      case kHuman: benchmark::DoNotOptimize(ctl::humanLine(message)); break;
      case kJson: benchmark::DoNotOptimize(ctl::jsonLine(message)); break;
      default: benchmark::DoNotOptimize(format.render(message)); break;
    }
  }
  state.counters["peak/title"] = (memoryField("VmHWM") - resident) / static_cast<double>(kTitle);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTitle));
}
BENCHMARK(Message40MB)
    ->ArgName("kind")
    ->Arg(kHuman)
    ->Arg(kJson)
    ->Arg(kTemplate)
    ->Unit(benchmark::kMillisecond);

void ManyKeys(benchmark::State& state) {
  NSDictionary::Entries entries;
  entries.emplace("app", NSDictionary::Entry{NSString::make("app"), NSString::make("com.example.keys")});
  for (std::int64_t i = 0; i < state.range(1); ++i) {
    std::string key("k");  // not "k" + …: GCC 12 at -O3 takes that for an overlapping copy
    key += std::to_string(i);
    entries.emplace(key, NSDictionary::Entry{NSString::make(key), NSString::make("v")});
  }
  objc::Ref<NSDictionary> payload = NSDictionary::make(std::move(entries));
  auto format = std::get<ctl::LineTemplate>(ctl::LineTemplate::make("{{title}}"));
  for (auto _ : state) {
    ctl::Received message = received(payload);
    switch (state.range(0)) {
      case kHuman: benchmark::DoNotOptimize(ctl::humanLine(message)); break;
      case kJson: benchmark::DoNotOptimize(ctl::jsonLine(message)); break;
      default: benchmark::DoNotOptimize(format.render(message)); break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(1));
}
BENCHMARK(ManyKeys)
    ->ArgNames({"kind", "keys"})
    ->ArgsProduct({{kHuman, kJson, kTemplate}, {40'000, 300'000}})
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
