// pelquinctl listen as the receiving service that others rely on: what it shows of any
// message a bus client sends (escaped, or said not understood), what it tells a caller
// that waits for a reply, and how it ends when it cannot go on.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tests/e2e/bus_client.h"
#include "tests/e2e/service_names.h"
#include "tests/e2e/system.h"

namespace e2e {
namespace {

using ForeignClient = BusClient;

// Starts the real pelquinctl as a child process, sends it hand-built D-Bus messages or those of a
// started host, and compares its output lines, exit status and replies with expected text. Most
// tests follow one path: start a listener, wait for its "listening on" line, send, then read one
// line for each message that should give one. The wait comes first, so that a message finds its
// receiver. A registration sent last often serves as a probe: once its line or reply comes,
// whatever was sent before it has been dealt with.
int registration(sd_bus_message* m, const char* app) {
  return sd_bus_message_append(m, "sa{sv}", kRegisterApp, 1, "app", "s", app);
}

// A next-track message with only a title, or (title null) saying nothing is next.
int announcement(sd_bus_message* m, const char* app, const char* title) {
  // The number after the signature is how many key and variant pairs follow. sd_bus_message_append
  // reads its variable arguments by that count, so it must change with them: 1 here for "app"
  // alone, 2 below where "metadata" joins it. "Nothing is next" is the missing "metadata" entry,
  // not an empty title.
  if (!title) return sd_bus_message_append(m, "sa{sv}", kNextTrack, 1, "app", "s", app);
  return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", app, "metadata", "a{sv}", 1, "title",
                               "s", title);
}

class Listener : public SystemTest {
protected:
  // pelquinctl listen with `args` only (no --json), once it listens.
  std::unique_ptr<ChildProcess> startListener(std::vector<std::string> args) {
    std::vector<std::string> argv{pelquinctl().string(), "listen"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto process = std::make_unique<ChildProcess>(argv, environment());
    // Reading the line here both waits until the listener is ready and takes it off standard
    // error, so that the first readErr of a test gets the first complaint. It is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(process->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    return process;
  }
  // A timeout gives the text "(no line)" rather than an empty optional, so a silent listener fails
  // the caller's comparison with a readable message.
  std::string readOut(ChildProcess& process) {
    return process.readLine(ChildProcess::Stream::Out, kPatience).value_or("(no line)");
  }
  std::string readErr(ChildProcess& process) {
    return process.readLine(ChildProcess::Stream::Err, kPatience).value_or("(no line)");
  }
};

// No byte below 0x20, no DEL, no C1 control (U+0080..U+009F, C2 80..C2 9F in UTF-8).
bool holdsNoControl(const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Plain char may be signed: without the cast, bytes from 0x80 up would be negative, count as
    // below 0x20, and make any non-ASCII text look like a control.
    auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // Valid UTF-8 follows C2 with 80 to BF, so the upper bound alone picks out C1. U+009B is C2 9B
    // and is caught; U+00A0 is C2 A0 and passes. The length check keeps a C2 at the end of the
    // line from reading past it.
    if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F) return false;
  }
  return true;
}

TEST_F(Listener, ABusThatGoesAwayEndsItWithOneLineAndStatusOne) {
  for (bool json : {false, true}) {
    // Each round kills its bus, so each needs its own; the fixture's bus stays up.
    auto bus = std::make_unique<pelquin::test::PrivateBus>();
    std::vector<std::string> env = environment();
    // The address is replaced within its entry, not added as a second one, so that the child
    // cannot see two values for the same variable.
    for (auto& entry : env)
      if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
        entry = "DBUS_SESSION_BUS_ADDRESS=" + bus->address();
    std::vector<std::string> argv{pelquinctl().string(), "listen"};
    if (json) argv.push_back("--json");
    ChildProcess listener(argv, env);
    // Killing the bus before this line has come would test a failed connection at start, not the
    // loss of a working one.
    ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    bus->kill();
    EXPECT_EQ(listener.wait(kPatience), 1);
    EXPECT_EQ(listener.readLine(ChildProcess::Stream::Err, 1000ms).value_or(""),
              "pelquinctl: listen: the session bus went away (its daemon ended)");
    // The first read allows a second, this one 200 ms: the process has already ended, so a further
    // line would be waiting in the pipe.
    EXPECT_FALSE(listener.readLine(ChildProcess::Stream::Err, 200ms)) << "more than one line";
  }
}

TEST_F(Listener, HumanLinesEscapeEveryFieldSoThatAMessageIsOneLine) {
  auto listener = startListener({});
  ForeignClient client(bus().address());
  client.send([](sd_bus_message* m) {
    // The app value carries a line break followed by what looks like a registration; printed raw,
    // it would read as a second message. The other strings put a tab, quotes, a backslash, DEL, a
    // C1 control, an escape and a carriage return into values and into keys, since a sender
    // chooses both.
    return sd_bus_message_append(m, "sa{sv}", PELQUIN_SERVICE_ID "/nextTrack", 3,                        //
                                 "app", "s", "forged\n" PELQUIN_SERVICE_ID "/registerApp app=x\x1b[2J",  //
                                 "metadata", "a{sv}", 3,                                                 //
                                 "title", "s", "Ti\ttle \"quoted\" \\ \x7f",                             //
                                 "subtitle", "s", "C1 \u009b31m",                                        //
                                 "art\nwork", "a{sv}", 1, "deep\r", "s", "\x07",                         //
                                 "extra\x1b", "av", 2, "s", "a\nb", "x", INT64_C(9223372036854775807));
  });
  std::string line = readOut(*listener);
  EXPECT_TRUE(holdsNoControl(line)) << line;
  EXPECT_EQ(line, PELQUIN_SERVICE_ID
            "/nextTrack app=\"forged\\n" PELQUIN_SERVICE_ID
            "/registerApp app=x\\x1b[2J\""
            " title=\"Ti\\ttle \\\"quoted\\\" \\\\ \\x7f\" subtitle=\"C1 \\u009b31m\" artwork=none"
            " \"metadata.art\\nwork\"={\"deep\\r\"=\"\\x07\"}"
            " \"extra\\x1b\"=[\"a\\nb\", 9223372036854775807]");
  client.send([](sd_bus_message* m) { return registration(m, "com.example.next"); });
  // That the next line is the registration shows that the message before it took exactly one. A
  // plain value such as this one is printed without quotes.
  EXPECT_EQ(readOut(*listener), PELQUIN_SERVICE_ID "/registerApp app=com.example.next");
}

TEST_F(Listener, ForeignAndMalformedMessagesAreSaidAsSuchAndListeningGoesOn) {
  struct Case {
    const char* what;
    ForeignClient::Append append;
    std::string reason;
  };
  // `reason` must equal the whole "error" field in JSON mode, but only has to follow "not
  // understood: " in the human line. `what` just names the case when a check fails.
  const Case cases[] = {
      {"wrong signature", [](sd_bus_message* m) { return sd_bus_message_append(m, "ss", kNextTrack, "x"); },
       "arguments of signature \"ss\", not \"sa{sv}\""},
      {"unknown name",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "sa{sv}", PELQUIN_SERVICE_ID "/showPelquin", 0);
       },
       "no handler for this message name"},
      {"metadata a string",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", "a", "metadata", "s", "t");
       },
       "\"metadata\" is a string, not a dictionary"},
      {"metadata an array",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", "a", "metadata", "av", 1, "s",
                                      "t");
       },
       "\"metadata\" is an array, not a dictionary"},
      {"a title of another kind",
       [](sd_bus_message* m) {
         return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", "a", "metadata", "a{sv}", 1,
                                      "title", "x", INT64_C(7));
       },
       "metadata \"title\" is a number, not a string"},
      {"no app", [](sd_bus_message* m) { return sd_bus_message_append(m, "sa{sv}", kNextTrack, 0); },
       "no \"app\" entry"},
  };
  // The two modes complain in different places: with --json a refusal is an object on standard
  // output, without it a line on standard error. Reading the wrong stream would wait until
  // kPatience runs out.
  for (bool json : {true, false}) {
    auto listener = startListener(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{});
    ForeignClient client(bus().address());
    // Each message is sent and its line read before the next goes out, which keeps every answer
    // paired with its own case.
    for (const auto& c : cases) {
      client.send(c.append);
      if (json) {
        Json error = Json::parse(readOut(*listener));
        EXPECT_EQ(error.value("error", ""), c.reason) << c.what;
        EXPECT_EQ(error.value("sender", ""), client.uniqueName()) << c.what;
      } else {
        std::string line = readErr(*listener);
        EXPECT_NE(line.find(" from " + client.uniqueName() + " not understood: " + c.reason),
                  std::string::npos)
            << c.what << ": " << line;
      }
    }
    // A variant in a variant: the center cannot read the payload at all.
    client.send([](sd_bus_message* m) {
      // The signature is still "sa{sv}", so this is not the "wrong signature" case: what cannot be
      // read lies inside the value of "metadata", a variant that holds another variant.
      return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", "a", "metadata", "v", "s", "t");
    });
    std::string nested = json ? readOut(*listener) : readErr(*listener);
    EXPECT_NE(nested.find("cannot read"), std::string::npos) << nested;
    client.send([](sd_bus_message* m) { return registration(m, "com.example.after"); });
    // This line is on standard output in both modes, as a registration is understood. It must not
    // speak of a next track either, since a registration says nothing about one.
    std::string after = readOut(*listener);
    EXPECT_NE(after.find("com.example.after"), std::string::npos) << after;
    EXPECT_EQ(after.find("no next track"), std::string::npos) << after;
    listener->signal(SIGTERM);
    EXPECT_EQ(listener->wait(kPatience), 0);
  }
}

TEST_F(Listener, ACallerThatWaitsForAReplyGetsAnEmptyDictionaryOnceItIsDelivered) {
  Service service = startService();
  ForeignClient client(bus().address());
  std::string error;
  sd_bus_message* reply =
      client.call([](sd_bus_message* m) { return registration(m, "com.example.caller"); }, true, &error);
  // The checks below read from `reply`, so a missing one has to end the test here, with the
  // error's name as the explanation.
  ASSERT_NE(reply, nullptr) << error;
  EXPECT_TRUE(sd_bus_message_has_signature(reply, "a{sv}"));
  EXPECT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
  // The second argument 0 asks about the end of the container just entered, not of the whole
  // message; being there straight after entering means that it has no entries.
  EXPECT_EQ(sd_bus_message_at_end(reply, 0), 1) << "the dictionary is not empty";
  sd_bus_message_unref(reply);
  auto message = service.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->userInfo.value("app", ""), "com.example.caller");
  // One the center cannot read is refused as such, not as an unknown method.
  reply = client.call(
      [](sd_bus_message* m) { return sd_bus_message_append(m, "sa{sv}", kNextTrack, 1, "v", "v", "s", "x"); },
      true, &error);
  // A refused call gives no reply message and leaves the D-Bus error name in `error`. The unref
  // below is still fine, as sd-bus takes a null message there and does nothing.
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(error, SD_BUS_ERROR_INVALID_ARGS);
  sd_bus_message_unref(reply);
}

// dbus-daemon carries a string holding a noncharacter, which sd-bus will not read: the
// refusal names that cause, wherever the string is, and listening goes on.
TEST_F(Listener, AStringSdBusWillNotReadIsRefusedForWhatItIs) {
  auto listener = startListener({});
  ForeignClient client(bus().address());
  const std::string stand = "\xef\xbf\xbd";  // U+FFFD, which sd-bus takes, as long as each below
  const struct {
    const char* where;
    std::string bytes;
  } cases[] = {{"title", "\xef\xbf\xbf"}, {"key", "\xef\xb7\x90"}, {"name", "\xef\xbf\xbe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto at = [&](std::string_view where, const char* otherwise) {
      return where == c.where ? stand.c_str() : otherwise;
    };
    // The message is built with U+FFFD, and callChanged is given that character and the bytes to
    // put in its stead. Both are three bytes long, so string lengths and the alignment of what
    // follows stay right and the bad character is the only thing wrong with the message.
    auto refusal = client.callChanged(
        [&](sd_bus_message* m) {
          return sd_bus_message_append(m, "sa{sv}", at("name", kNextTrack), 2, "app", "s", "com.z",
                                       "metadata", "a{sv}", 1, at("key", "title"), "s", at("title", "T"));
        },
        stand, c.bytes);
    const std::string cause = "a payload the center cannot read (a string sd-bus refuses as UTF-8";
    EXPECT_EQ(refusal.name, SD_BUS_ERROR_INVALID_ARGS) << refusal.message;
    // Only the start of the text is compared, up to "as UTF-8"; what comes after it may change
    // without failing this test.
    EXPECT_TRUE(refusal.message.starts_with(cause)) << refusal.message;
    std::string line = readErr(*listener);
    EXPECT_NE(line.find(" not understood: " + cause), std::string::npos) << line;
  }
  EXPECT_TRUE(client.registrationTaken("com.example.after"));
  EXPECT_NE(readOut(*listener).find("com.example.after"), std::string::npos);
}

// Either of its two names taken: the service's by another listener, the listener's own
// by any client.
TEST_F(Listener, ASecondListenerSaysWhoOwnsTheNameInOneLine) {
  {
    // The inner block ends this service before the second half, where the squatter's name has to
    // be the one that is taken.
    Service first = startService();
    auto run = pelquinctlRun({"listen"});
    EXPECT_EQ(run.status, 3);  // its own status, which the user unit does not restart on
    EXPECT_EQ(run.err, "pelquinctl: listen: another service owns " PELQUIN_SERVICE_ID " (pid " +
                           std::to_string(first.process().pid()) + ")\n");
  }
  BusClient squatter(bus().address());
  ASSERT_TRUE(squatter.own(PELQUIN_SERVICE_ID ".listener"));
  auto run = pelquinctlRun({"listen"});
  EXPECT_EQ(run.status, 3);  // as for the service's name: the user unit does not restart
  // The squatter is a connection of the test program itself, so the pid to be named is the test's
  // own, not a child's.
  EXPECT_EQ(run.err, "pelquinctl: listen: another service owns " PELQUIN_SERVICE_ID ".listener (pid " +
                         std::to_string(::getpid()) + ")\n");
}

TEST_F(Listener, AnArtworkDirThatCannotBeWrittenIsRefusedAtStart) {
  auto file = work() / "a-file";
  std::ofstream(file) << "x";
  // /proc/self is a folder even root cannot write in.
  for (const auto& dir : {file, file / "below", std::filesystem::path("/proc/self")}) {
    // The three folders fail in different ways: one is a regular file, one lies below a regular
    // file, and one exists but takes no new files. All must end with status 1 and a single line
    // that names the path given.
    auto run = pelquinctlRun({"listen", "--artwork-dir", dir.string()});
    EXPECT_EQ(run.status, 1) << dir;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(dir.string()), std::string::npos) << run.err;
  }
}

TEST_F(Listener, ACoverThatCannotBeSavedIsSaidAndHasNoFile) {
  auto art = work() / "art";
  Service service = startService({"--artwork-dir", art.string()});
  // The folder is swapped for a file only after the service is up, because a bad --artwork-dir is
  // refused at start and no message would ever be taken.
  std::filesystem::remove_all(art);
  std::ofstream(art) << "now a file";
  Host host = startHost(writeQueue({track(0), track(1)}));
  // The registration is message 1, which makes the announcement the "message 2" that the complaint
  // below names.
  ASSERT_TRUE(service.next()->isRegistration());
  auto message = service.next();
  expectAnnouncement(message, "Track 1");
  // The failed save does not hold the message back: it still arrives with its title, only without
  // the "file" entry, so no reader is pointed at a file that was not written.
  EXPECT_FALSE(message->userInfo.contains("/metadata/artwork/file"_json_pointer)) << message->userInfo.dump();
  auto line = service.process().readLine(ChildProcess::Stream::Err, kPatience).value_or("");
  EXPECT_EQ(line.rfind("pelquinctl: listen: cannot save the artwork of message 2: --artwork-dir " +
                           art.string() + " cannot be made: Not a directory",
                       0),
            0u)
      << line;
  host.quit();
}

TEST_F(Listener, AFormatFillsItsFieldsAndSaysWhenNothingIsNext) {
  auto art = work() / "art";
  // The part between {{^title}} and {{/title}} shows only when there is no title. {{ message }}
  // prints the message's name, and with it in the format the registration gets a line as well; the
  // format of the next test lacks it and prints none.
  auto listener =
      startListener({"--artwork-dir", art.string(), "--format",
                     "{{app}}|{{title}}{{^title}}nothing next{{/title}}|{{subtitle}}|{{artwork.width}}x"
                     "{{artwork.height}}|{{artwork.bytes}}|{{artwork.file}}|{{ message }}"});
  Host host = startHost(writeQueue({track(0), track(1)}));
  // Fields without a value are empty while the literal text stays: no subtitle, then the bare "x"
  // between a missing width and height, then no byte count and no file.
  EXPECT_EQ(readOut(*listener), "com.google.PlayMusic|nothing next||x|||" PELQUIN_SERVICE_ID "/registerApp");
  std::vector<std::string> fields;
  std::stringstream line(readOut(*listener));
  for (std::string field; std::getline(line, field, '|');) fields.push_back(field);
  // Six bars make seven fields. The count is asserted because the lines below index up to
  // fields[6].
  ASSERT_EQ(fields.size(), 7u);
  EXPECT_EQ(fields[1] + "|" + fields[2] + "|" + fields[3], "Track 1|Artist 1|60x60");
  EXPECT_GT(std::stoul(fields[4]), 0u);
  EXPECT_EQ(std::filesystem::file_size(fields[5]), std::stoul(fields[4]));
  EXPECT_EQ(fields[6], PELQUIN_SERVICE_ID "/nextTrack");
  EXPECT_EQ(host.command("next"), "ok");
  // The queue has two tracks, so one step on is its last: a next-track message without metadata,
  // which looks like the registration's line except for the name at the end.
  EXPECT_EQ(readOut(*listener), "com.google.PlayMusic|nothing next||x|||" PELQUIN_SERVICE_ID "/nextTrack");
  host.quit();
}

TEST_F(Listener, AFormatPrintsNextTracksOnlyAndCountsItsLines) {
  // --count counts printed lines, not messages: four messages arrive, the two registrations print
  // nothing, and after the second announcement the process ends by itself with status 0.
  auto listener =
      startListener({"--format", "{{app}}: {{title}}{{^title}}nothing next{{/title}}", "--count", "2"});
  ForeignClient client(bus().address());
  client.send([](sd_bus_message* m) { return registration(m, "com.example.one"); });
  client.send([](sd_bus_message* m) { return announcement(m, "com.example.one", "One"); });
  client.send([](sd_bus_message* m) { return registration(m, "com.example.two"); });
  client.send([](sd_bus_message* m) { return announcement(m, "com.example.two", nullptr); });
  EXPECT_EQ(readOut(*listener), "com.example.one: One");
  EXPECT_EQ(readOut(*listener), "com.example.two: nothing next");
  EXPECT_EQ(listener->wait(kPatience), 0);
}

TEST_F(Listener, AnAppOptionShowsThatAppOnlyInEveryOutput) {
  const std::vector<std::string> outputs[] = {{}, {"--json"}, {"--format", "{{app}} {{title}}"}};
  for (const auto& output : outputs) {
    SCOPED_TRACE(testing::PrintToString(output));
    std::vector<std::string> args{"--app", "com.example.one"};
    args.insert(args.end(), output.begin(), output.end());
    auto listener = startListener(args);
    ForeignClient client(bus().address());
    // The other app's messages go first, so if the filter let one through, it would be the line
    // read below.
    client.send([](sd_bus_message* m) { return registration(m, "com.example.two"); });
    client.send([](sd_bus_message* m) { return announcement(m, "com.example.two", "Two"); });
    client.send([](sd_bus_message* m) { return announcement(m, "com.example.one", "One"); });
    std::string line = readOut(*listener);
    EXPECT_NE(line.find("com.example.one"), std::string::npos) << line;
    EXPECT_NE(line.find("One"), std::string::npos) << line;
    if (output.size() == 2) {
      EXPECT_EQ(line, "com.example.one One");
    }
    // What status knows is every app's.
    EXPECT_NE(pelquinctlRun({"status"}).out.find("com.example.two"), std::string::npos);
    // Without --count the listener runs until it is told to stop, and a SIGTERM is an orderly end
    // with status 0.
    listener->signal(SIGTERM);
    EXPECT_EQ(listener->wait(kPatience), 0);
  }
}

TEST_F(Listener, StatusSaysWhatEachAppLastSent) {
  // This has to run before startService, while no listener is there to ask.
  auto noListener = pelquinctlRun({"status"});
  EXPECT_EQ(noListener.status, 1);
  EXPECT_EQ(noListener.err,
            "pelquinctl: status: no listener is running (start one with pelquinctl listen)\n");

  auto art = work() / "art";
  Service service = startService({"--artwork-dir", art.string()});
  EXPECT_EQ(pelquinctlRun({"status"}).out, "nothing received yet\n");
  Host host = startHost(writeQueue({track(0), track(1)}));
  ASSERT_TRUE(service.next()->isRegistration());
  // Taking both messages from the service's output first makes sure that the listener has handled
  // them before status asks what it knows.
  auto announced = service.next();
  expectAnnouncement(announced, "Track 1");
  auto json = pelquinctlRun({"status", "com.google.PlayMusic", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  Json app = Json::parse(json.out).at("apps").at("com.google.PlayMusic");
  EXPECT_TRUE(app.at("registered").get<bool>());
  EXPECT_EQ(app.at("next").at("title"), "Track 1");
  EXPECT_EQ(app.at("next").at("subtitle"), "Artist 1");
  EXPECT_EQ(app.at("next").at("artwork").at("width"), 60);
  EXPECT_EQ(app.at("next").at("artwork").at("file"),
            announced->userInfo.at("/metadata/artwork/file"_json_pointer));
  auto human = pelquinctlRun({"status"});
  // Just the start is compared, since a status line goes on with when the last message came, as
  // the "(last message " further down shows.
  EXPECT_EQ(human.out.rfind(
                "com.google.PlayMusic: registered; next: \"Track 1\" by \"Artist 1\", artwork 60x60 PNG", 0),
            0u)
      << human.out;

  EXPECT_EQ(host.command("next"), "ok");
  ASSERT_TRUE(service.next()->announcesNothing());
  human = pelquinctlRun({"status", "com.google.PlayMusic"});
  EXPECT_EQ(human.out.rfind("com.google.PlayMusic: registered; nothing is next (last message ", 0), 0u)
      << human.out;
  // "next" must be there and be null: at() throws on a missing entry, so leaving it out would fail
  // as well.
  EXPECT_TRUE(Json::parse(pelquinctlRun({"status", "--json"}).out)
                  .at("/apps/com.google.PlayMusic/next"_json_pointer)
                  .is_null());
  EXPECT_EQ(pelquinctlRun({"status", "com.spotify.client"}).out, "com.spotify.client: nothing received\n");
  host.quit();
}

// A message costs time in proportion to its size in every output: a title of 24 MB (the
// private bus takes no message over 32 MiB) is a copy or two, not seconds of steps per
// byte. The bound is generous for a loaded machine; 20 MB took 8.9 s when it was not so.
TEST_F(Listener, AHugeTitleIsTakenInTimeLinearInItsSizeInEveryOutput) {
  // 24 times 2^20 is 25,165,824 bytes, which leaves room for the rest of the message below the
  // bus's limit of 33,554,432.
  constexpr std::size_t kTitle = 24u << 20;
  const std::string title(kTitle, 't');
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--json"}, {"--format", "{{title}}"}}) {
    std::string mode = args.empty() ? "human" : args[0];
    SCOPED_TRACE(mode);
    auto out = work() / "out.txt";
    // The shell gets the program as $0 and the output path as $1, so neither needs quoting into
    // the command. exec puts pelquinctl in the shell's place, so the signal and the exit status
    // below are its own. Output goes to a file because nobody reads it meanwhile: a full pipe
    // would block the listener and spoil the timing.
    std::string command = "exec \"$0\" listen";
    // The single quotes keep the shell from touching {{title}}; an argument holding a single quote
    // itself would break the command.
    for (const auto& arg : args) command += " '" + arg + "'";
    ChildProcess listener({"/bin/sh", "-c", command + " > \"$1\"", pelquinctl().string(), out.string()},
                          environment());
    ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    BusClient client(bus().address());
    auto sent = std::chrono::steady_clock::now();
    client.sendTitle("com.example.huge", title);
    // The registration goes out after the title on the same connection, so once it is taken the
    // title has been dealt with, and the time measured covers that work but not the start of the
    // process.
    ASSERT_TRUE(client.registrationTaken("com.example.after"));
    auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_LT(took, 4000ms * kSlowerBy);
    listener.signal(SIGTERM);
    EXPECT_EQ(listener.wait(kPatience), 0);
    // The size is read after the process has ended, when all output has been written. It must
    // exceed the title, as a line break at least is added, and by less than 1000 bytes, which
    // leaves room for the names around it but not for a second copy.
    auto size = std::filesystem::file_size(out);
    EXPECT_GT(size, kTitle) << "the title's line is cut";
    EXPECT_LT(size, kTitle + 1000) << "the title's line is cut";
  }
}

}  // namespace
}  // namespace e2e
