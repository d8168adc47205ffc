// The overlay's page in a real browser: headless Chromium on the listener's page, read
// from the page's own DOM. The events change the page in place, within half a second of
// an announcement, with no reload; bus text stays text; the query sets app and size.
//
// PELQUIN_OVERLAY_SCREENSHOT=FILE also saves the page over a chequered background (what
// an overlay sees through it) as the PNG in docs/: ./dev screenshot sets it.
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/chromium.h"
#include "tests/e2e/overlay_support.h"

namespace e2e {
namespace {

// Drives the listener from both ends: a bus client announces tracks, and a browser's DOM shows
// what became of them. Each test starts the listener, then the announcer and the browser, and
// reads a page by evaluating one script that returns its state as JSON. Most reads poll until a
// condition holds, since the page changes some time after the announcement. The timed check
// instead waits inside the page, so the polling interval does not blur the measurement.
constexpr const char* kMusicApp = "com.google.PlayMusic";
constexpr const char* kOther = "com.example.Other";

// What the page shows, as one object.
constexpr const char* kShown = R"((() => {
  const cover = document.getElementById("cover");
  const overlay = document.getElementById("overlay");
  return {title: document.getElementById("title").textContent,
          artist: document.getElementById("artist").textContent,
          src: cover.getAttribute("src") || "", loaded: cover.complete && cover.naturalWidth > 0,
          empty: overlay.classList.contains("empty"), nocover: overlay.classList.contains("nocover"),
          images: document.images.length, scripts: document.scripts.length,
          fontSize: getComputedStyle(document.getElementById("title")).fontSize,
          mark: window.pelquinMark || ""};
})())";

class OverlayBrowser : public OverlayTest {
protected:
  // The skip leaves chromium_ empty but also keeps the test body from running, which is why
  // startBrowser can dereference it unchecked.
  void SetUp() override {
    OverlayTest::SetUp();
    chromium_ = pelquin::test::findProgram("chromium");
    if (!chromium_) GTEST_SKIP() << "skipped: chromium is not installed (./dev installs it)";
  }
  std::unique_ptr<Chromium> startBrowser() {
    std::filesystem::create_directories(work() / "chromium");
    return std::make_unique<Chromium>(*chromium_, (work() / "chromium").string(), environment());
  }
  // What the page shows once `done` holds for it, or after kPatience.
  Json shownWhen(Chromium& browser, const std::string& page, const std::function<bool(const Json&)>& done) {
    // Holds the latest reading, which is returned even if `done` never held. Callers therefore
    // assert the values again, and a failure shows what the page really had.
    Json shown;
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < until;) {
      shown = Chromium::valueOf(browser.evaluate(page, kShown));
      if (done(shown)) break;
      std::this_thread::sleep_for(20ms);
    }
    return shown;
  }

private:
  std::optional<std::string> chromium_;
};

TEST_F(OverlayBrowser, ThePageFollowsEachAnnouncementWithinHalfASecondWithoutReloading) {
  Service service = startOverlay();
  Announcer announcer(bus().address());
  announcer.announce(kMusicApp, Announcer::Track{"Paper Lanterns", "Mira Solen", coverAsSent(cover(1))});
  ASSERT_TRUE(service.next());
  auto browser = startBrowser();
  std::string page = browser->openPage(url(), 560, 120);
  // The title alone is not enough to wait for: the cover is fetched separately and may finish
  // later.
  Json before =
      shownWhen(*browser, page, [](const Json& s) { return s["title"] == "Paper Lanterns" && s["loaded"]; });
  ASSERT_EQ(before["title"], "Paper Lanterns") << before.dump();
  EXPECT_EQ(before["artist"], "Mira Solen");
  EXPECT_EQ(before["src"], "/artwork/com.google.PlayMusic.png?v=1");
  EXPECT_EQ(before["fontSize"], "28px");
  // A property of window is lost when the document is reloaded, so finding it again later proves
  // the page was changed in place.
  browser->evaluate(page, "window.pelquinMark = 'the same page'");

  // Settles once the page shows the next track with its cover drawn.
  int changed = browser->evaluateLater(page, R"(new Promise((resolve) => {
    const check = () => {
      const cover = document.getElementById("cover");
      if (document.getElementById("title").textContent === "Glass Harbour" &&
          cover.getAttribute("src") === "/artwork/com.google.PlayMusic.png?v=2" &&
          cover.complete && cover.naturalWidth > 0)
        resolve(window.pelquinMark);
      else
        setTimeout(check, 5);
    };
    check();
  }))");
  // The clock starts with the waiter already running in the page, so the time covers the bus call,
  // the page's update, up to about 5 ms of its polling and the answer's way back.
  auto start = std::chrono::steady_clock::now();
  announcer.announce(kMusicApp, Announcer::Track{"Glass Harbour", "Ode Lane", coverAsSent(cover(2))});
  Json mark = Chromium::valueOf(browser->result(changed, kPatience));
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LE(took.count(), 500) << "title and cover changed " << took.count() << " ms after the announcement";
  EXPECT_EQ(mark, "the same page") << "no reload";
  // Read only after the time is taken, so that waiting for the listener's output does not count
  // towards the 500 ms.
  ASSERT_TRUE(service.next());

  if (const char* out = std::getenv("PELQUIN_OVERLAY_SCREENSHOT")) {
    browser->evaluate(page,
                      "document.documentElement.style.background = "
                      "'repeating-conic-gradient(#c8c8c8 0 25%, #f0f0f0 0 50%) 0 0 / 20px 20px'");
    // Leaves the page time to paint the new background before it is captured.
    std::this_thread::sleep_for(200ms);
    std::ofstream(out, std::ios::binary) << browser->screenshot(page);
  }

  // With no artwork and no track, the page must drop the previous cover as well as both texts.
  announcer.announce(kMusicApp, std::nullopt);
  Json nothing = shownWhen(*browser, page, [](const Json& s) { return s["title"] == "Nothing is next"; });
  EXPECT_EQ(nothing["title"], "Nothing is next");
  EXPECT_EQ(nothing["artist"], "");
  EXPECT_TRUE(nothing["nocover"]);
  EXPECT_EQ(nothing["mark"], "the same page");
}

TEST_F(OverlayBrowser, BusTextStaysTextAndTheQueryPicksTheAppAndTheSize) {
  Service service = startOverlay({"--nothing-next", "<i>rest</i>"});
  Announcer announcer(bus().address());
  auto browser = startBrowser();
  // All three pages open before anything is announced, so what they show later has to reach them
  // while they are open.
  std::string other = browser->openPage(url() + "?app=com.example.Other&size=40", 560, 120);
  // %2F decodes to a slash, so the app asked for is "../escape".
  std::string refused = browser->openPage(url() + "?app=..%2Fescape", 560, 120);
  std::string any = browser->openPage(url(), 560, 120);
  // Two traps if taken as HTML: the image's source is JSON, so loading it fails and fires onerror,
  // while the script element would raise the script count even if it did not run.
  const std::string markup =
      "<img src=/status.json onerror=\"window.pelquinMark='ran'\"><script>x()</script>";
  announcer.announce(kMusicApp, Announcer::Track{markup, "<b>bold</b> & co", std::nullopt});
  ASSERT_TRUE(service.next());
  // Compared with textContent, which equals the markup only if it was inserted as text; parsed as
  // HTML it would read just "x()".
  Json shownAny = shownWhen(*browser, any, [&](const Json& s) { return s["title"] == markup; });
  EXPECT_EQ(shownAny["title"], markup);
  EXPECT_EQ(shownAny["artist"], "<b>bold</b> & co");
  EXPECT_EQ(shownAny["images"], 1) << "only the cover";
  EXPECT_EQ(shownAny["scripts"], 1) << "only the page's own";
  EXPECT_EQ(shownAny["mark"], "") << "nothing of the title ran";
  EXPECT_TRUE(shownAny["nocover"]) << "no artwork, no cover";

  announcer.announce(kOther, Announcer::Track{"Elsewhere", "Someone", coverAsSent(cover(4))});
  ASSERT_TRUE(service.next());
  Json shownOther =
      shownWhen(*browser, other, [](const Json& s) { return s["title"] == "Elsewhere" && s["loaded"]; });
  EXPECT_EQ(shownOther["title"], "Elsewhere");
  EXPECT_EQ(shownOther["fontSize"], "40px");
  // v=2 although this is the app's first announcement: the number counts across apps, and the
  // other app's track was 1.
  EXPECT_EQ(shownOther["src"], "/artwork/com.example.Other.png?v=2");
  announcer.announce(kOther, std::nullopt);
  ASSERT_TRUE(service.next());
  // The text from --nothing-next carries tags too, so it is held to the same rule as a title from
  // the bus.
  Json rested = shownWhen(*browser, other, [](const Json& s) { return s["title"] == "<i>rest</i>"; });
  EXPECT_EQ(rested["title"], "<i>rest</i>");
  EXPECT_TRUE(rested["nocover"]);
  EXPECT_EQ(rested["images"], 1);

  // Read last and without waiting: two apps have been announced by now, so an empty page is not
  // merely one that nothing has reached yet.
  Json shownRefused = Chromium::valueOf(browser->evaluate(refused, kShown));
  EXPECT_TRUE(shownRefused["empty"]) << "an app id the rule refuses shows nothing: " << shownRefused.dump();
  EXPECT_EQ(shownRefused["title"], "");
}

}  // namespace
}  // namespace e2e
