// The Notify call's arguments for one announcement, read back from the message: which
// buttons it offers for which app and server, what the body says under markup or not,
// and which hints carry the artwork.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <set>
#include <string>
#include <vector>

#include "common/bus_ptr.h"
#include "common/fd.h"
#include "desktop/notify/notify_message.h"

namespace {

using ctl::NotificationContent;
using ctl::NotifyCall;

// What appendNotify wrote, read back in its order (susssasa{sv}i).
struct Sent {
  std::string body;
  // A flat list of pairs, as the Notify call has it: an action's key, then the label its button
  // shows.
  std::vector<std::string> actions;
  // The keys alone; the values are skipped when the message is read back.
  std::set<std::string> hints;
  std::int32_t timeout = 0;
};

// A message needs a started bus, not a daemon: one end of a socket pair will do.
class NotifyMessage : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ours_ = sim::UniqueFd(fds[0]);
    // Nothing is read from this end. Holding it keeps the bus's own end connected for the length
    // of the test.
    theirs_ = sim::UniqueFd(fds[1]);
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    // Owned before the next assertion, so a failure further on still releases the bus.
    bus_.reset(raw);
    ASSERT_GE(sd_bus_set_fd(raw, ours_.get(), ours_.get()), 0);
    ASSERT_GE(sd_bus_start(raw), 0);
  }

  // Builds the call and reads it back without sending it. sd-bus lets a message be read only once
  // it is sealed, and the rewind puts the reading position back at the start. The cookie 1 given
  // to the seal is just a serial number, as no reply is awaited.
  Sent send(const NotificationContent& content, const NotifyCall& call) {
    sd_bus_message* raw = nullptr;
    EXPECT_GE(sd_bus_message_new_method_call(bus_.get(), &raw, "org.freedesktop.Notifications",
                                             "/org/freedesktop/Notifications",
                                             "org.freedesktop.Notifications", "Notify"),
              0);
    sim::BusMessagePtr m(raw);
    EXPECT_GE(ctl::appendNotify(m.get(), content, call), 0);
    EXPECT_GE(sd_bus_message_seal(m.get(), 1, 0), 0);
    EXPECT_GE(sd_bus_message_rewind(m.get(), 1), 0);
    return readBack(m.get());
  }

private:
  // Reads in the order of the signature, since sd-bus reads from one moving position: each array
  // or entry has to be entered, read to its end and left before the next field can be reached. The
  // strings it hands out belong to the message, so they are copied into Sent, which outlives it.
  static Sent readBack(sd_bus_message* m) {
    Sent sent;
    const char *appName = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    std::uint32_t replaces = 0;
    EXPECT_GT(sd_bus_message_read(m, "susss", &appName, &replaces, &icon, &summary, &body), 0);
    sent.body = body ? body : "";
    EXPECT_GT(sd_bus_message_enter_container(m, 'a', "s"), 0);
    // The read returns 0 at the end of the array, which ends the loop; an empty array gives no
    // actions.
    for (const char* action = nullptr; sd_bus_message_read(m, "s", &action) > 0;)
      sent.actions.emplace_back(action);
    EXPECT_GE(sd_bus_message_exit_container(m), 0);
    EXPECT_GT(sd_bus_message_enter_container(m, 'a', "{sv}"), 0);
    // Entering returns 0 when no entry is left, so the loop stops without knowing how many hints
    // there are.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      EXPECT_GT(sd_bus_message_read(m, "s", &key), 0);
      sent.hints.insert(key);
      // Steps over the value whatever its type, so the image's structure need not be known here.
      // Without this the entry could not be left, as sd-bus refuses to exit a container that is
      // not read to its end.
      EXPECT_GE(sd_bus_message_skip(m, "v"), 0);
      EXPECT_GE(sd_bus_message_exit_container(m), 0);
    }
    EXPECT_GE(sd_bus_message_exit_container(m), 0);
    EXPECT_GT(sd_bus_message_read(m, "i", &sent.timeout), 0);
    return sent;
  }

  sim::UniqueFd ours_, theirs_;
  sim::BusPtr bus_;
};

// A complete announcement without artwork, which the tests then alter one field at a time.
NotificationContent track(const std::string& app, bool nothingNext = false) {
  NotificationContent content;
  content.app = app;
  content.title = "Title";
  content.albumArtist = "Artist";
  content.nothingNext = nothingNext;
  return content;
}

TEST_F(NotifyMessage, ButtonsWhereTheAppHasTheCommandAndTheServerActions) {
  // Clicking the notification itself is the "default" action, so Refresh stands in both lists and
  // Skip is what comes and goes.
  const std::vector<std::string> both{"default", "Refresh", "skip", "Skip"};
  const std::vector<std::string> refreshOnly{"default", "Refresh"};
  // The actions expected depend on three things: the app, whether something comes next, and
  // whether the server supports actions. The last two rows expect an empty list, one for want of
  // server support and one because the app's id has spaces in it.
  struct Case {
    std::string app;
    bool nothingNext;
    bool serverActions;
    std::vector<std::string> actions;
  } cases[] = {
      {"com.google.PlayMusic", false, true, both},
      {"org.musicpd.mpd", false, true, both},
      {"com.soundcloud.TouchApp", false, true, refreshOnly},  // the library exports no skip for it
      {"com.google.PlayMusic", true, true, refreshOnly},      // nothing to skip
      {"com.google.PlayMusic", false, false, {}},
      {"not an app id", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app + (c.nothingNext ? ", nothing next" : "") + (c.serverActions ? "" : ", no actions"));
    // The second value of NotifyCall says whether the server takes markup, the third whether it
    // takes actions. The last is the timeout, where -1 leaves the choice to the server.
    EXPECT_EQ(send(track(c.app, c.nothingNext), NotifyCall{0, true, c.serverActions, -1}).actions, c.actions);
  }
}

TEST_F(NotifyMessage, TheBodyIsEscapedOnlyForAServerOfMarkup) {
  NotificationContent content = track("com.google.PlayMusic");
  content.title = "Rock & <Roll>";
  // Without an artist the body is the title alone, with no newline after it; with "Band" below,
  // the artist goes on a second line.
  content.albumArtist = "";
  EXPECT_EQ(send(content, NotifyCall{0, true, true, -1}).body, "Rock &amp; &lt;Roll&gt;");
  EXPECT_EQ(send(content, NotifyCall{0, false, true, -1}).body, "Rock & <Roll>");
  content.albumArtist = "Band";
  EXPECT_EQ(send(content, NotifyCall{0, false, true, 5000}).body, "Rock & <Roll>\nBand");
  // With nothing next, the fixed text takes the place of the title and artist that track() filled
  // in.
  EXPECT_EQ(send(track("com.google.PlayMusic", true), NotifyCall{0, false, true, -1}).body,
            ctl::kNothingNext);
}

TEST_F(NotifyMessage, TheArtworkTravelsAsImageDataAndItsFileAsImagePath) {
  NotificationContent bare = track("com.google.PlayMusic");
  Sent plain = send(bare, NotifyCall{0, true, true, 7000});
  EXPECT_EQ(plain.timeout, 7000);
  // No pixels and no file were set, so neither image hint may be there. The hints listed below go
  // with every announcement, artwork or not.
  EXPECT_FALSE(plain.hints.count("image-data"));
  EXPECT_FALSE(plain.hints.count("image-path"));
  for (const char* hint :
       {"category", "urgency", "transient", "x-dunst-stack-tag", "x-canonical-private-synchronous"})
    EXPECT_TRUE(plain.hints.count(hint)) << hint;

  NotificationContent covered = bare;
  covered.width = 2;
  covered.height = 1;
  // Four bytes a pixel, red, green, blue and alpha: 2 x 1 x 4 = 8 bytes, which has to agree with
  // the width and height above.
  covered.rgba = {1, 2, 3, 255, 4, 5, 6, 255};
  covered.artworkFile = "/tmp/cover with space.png";
  Sent sent = send(covered, NotifyCall{0, true, true, -1});
  EXPECT_TRUE(sent.hints.count("image-data"));
  EXPECT_TRUE(sent.hints.count("image-path"));
}

}  // namespace
