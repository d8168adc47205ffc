// listen --app APP with --write-dir and --http: the overlay is that app's alone, so made-up
// app ids, however many, leave its files and page as they are.
#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

class OverlayApp : public OverlayTest {};

TEST_F(OverlayApp, AppIdsMadeUpByAnyClientLeaveTheShownAppsOverlay) {
  struct Case {
    const char* what;
    bool onlyApp;
  };
  // Without --app, the files are bounded by app: 64 fake ids push the real one out.
  const Case cases[] = {{"with --app", true}, {"without --app", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto dir = work() / (c.onlyApp ? "shown" : "every");
    std::vector<std::string> extra{"--write-dir", dir.string()};
    if (c.onlyApp) extra.insert(extra.end(), {"--app", kStreamApp});
    Service service = startOverlay(extra);
    Announcer announcer(bus().address());
    announcer.announce(kStreamApp, Announcer::Track{"The real one", "Band", coverAsSent(cover(1))});
    ASSERT_TRUE(service.next());
    for (int i = 0; i < 100; ++i) {
      announcer.announce("com.example.fake" + std::to_string(i), Announcer::Track{"Fake", "", std::nullopt});
    }
    // Replied to as it is taken, before its sinks run: the second reply follows them.
    announcer.announce("com.example.last", std::nullopt, true);
    announcer.announce("com.example.last", std::nullopt, true);
    auto fake =
        readOnce(dir / "com.example.fake99.title.txt", [&](auto& f) { return f.has_value() == !c.onlyApp; });
    EXPECT_EQ(fake.has_value(), !c.onlyApp);
    auto title = readOnce(dir / (std::string(kStreamApp) + ".title.txt"),
                          [&](auto& t) { return t.has_value() == c.onlyApp; });
    EXPECT_EQ(title.has_value(), c.onlyApp) << title.value_or("(none)");
    Json status = Json::parse(httpGet(port(), "/status.json").body);
    EXPECT_TRUE(status["apps"].contains(kStreamApp)) << "the book keeps 20,000 apps";
    EXPECT_EQ(status["apps"].size(), c.onlyApp ? 1u : 102u);
    EXPECT_EQ(httpGet(port(), "/artwork/" + std::string(kStreamApp) + ".png").status, c.onlyApp ? 200 : 404);
  }
}

}  // namespace
}  // namespace e2e
