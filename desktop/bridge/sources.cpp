#include "desktop/bridge/sources.h"

#include <array>
#include <string>

#include "desktop/bridge/mpris/mpris_source.h"
#include "platform/corefoundation/run_loop.h"
#include "sim/common/signal_watcher.h"

namespace bridge {

std::span<const SourceVerb> sourceVerbs() {
  static constexpr std::array<SourceVerb, 1> kVerbs{
      SourceVerb{"mpris", mpris::kUsage, mpris::kSummary, mpris::kDetails, mpris::runMpris},
  };
  return kVerbs;
}

int runLoop() {
  auto& loop = corefoundation::MainRunLoop::get();
  sim::SignalWatcher signals([&loop](int) { loop.stop(); });
  loop.run();
  return 0;
}

std::string_view optionValue(Arguments args, std::size_t& at) {
  if (at + 1 >= args.size()) throw UsageError(std::string(args[at]) + " needs a value");
  return args[++at];
}

}  // namespace bridge
