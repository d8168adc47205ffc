// pelquinctl status against the listener and against whatever else owns its names: an
// answer is shown only once every field of it checked, a listener's answer always fits
// in one message, ids stay apart byte for byte, and many apps cost no stall.
#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

#include "platform/appsupport/messaging_center.h"
#include "platform/runtime/message.h"
#include "tests/e2e/bus_client.h"
#include "tests/e2e/system.h"
#include "tests/support/dictionary_of.h"

namespace e2e {
namespace {

using pelquin::test::dictionaryOf;

using Clock = std::chrono::steady_clock;

constexpr const char* kListenerName = PELQUIN_SERVICE_ID ".listener";

class Status : public SystemTest {
protected:
  // pelquinctl listen with its output thrown away, for tests that send more than they read.
  std::unique_ptr<ChildProcess> startQuietListener() {
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" listen > /dev/null", pelquinctl().string()},
        environment());
    EXPECT_EQ(process->readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
              "listening on " PELQUIN_SERVICE_ID);
    return process;
  }
  // pelquinctl status with `args`, its standard output into a file: lines of megabytes are
  // read at once, and a run may take longer than a short command's patience.
  Run bigStatus(const std::string& args) {
    auto out = work() / "status.out";
    ChildProcess process({"/bin/sh", "-c", "exec \"$0\" status " + args + " > \"$1\"", pelquinctl().string(),
                          out.string()},
                         environment());
    Run run{process.wait(kPatience * 3 * kSlowerBy).value_or(-1),
            {},
            process.pending(ChildProcess::Stream::Err)};
    std::ifstream file(out, std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(file), {});
    return run;
  }
  Json statusJson() {
    Run run = bigStatus("--json");
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out, nullptr, false);
  }
};

std::string app(const std::string& fields) { return "{\"registered\":false," + fields + "}"; }
const std::string kTimes = "\"lastAt\":\"2026-12-18T18:52:10.114Z\",\"secondsAgo\":3";
std::string answerWith(const std::string& name, const std::string& status) {
  return "{\"apps\":{\"" + name + "\":" + status + "}}";
}

TEST_F(Status, AnAnswerThatIsNotAListenersIsRefusedInOneLine) {
  struct Case {
    const char* what;
    std::string answer, why;
  };
  const std::string next = ",\"nextAt\":\"2026-12-18T18:52:10.114Z\"";
  const Case cases[] = {
      {"not JSON", "{\"apps\":", "it is not JSON"},
      {"a lone surrogate of another kind", answerWith("\\udc41", app(kTimes)), "it is not JSON"},
      {"no apps", "{}", "apps is missing"},
      {"apps a list", "{\"apps\":[]}", "apps is not an object"},
      {"an app a number", answerWith("a", "1"), "apps.a is not an object"},
      {"no registered", answerWith("a", "{" + kTimes + "}"), "apps.a.registered is missing"},
      {"registered a string", answerWith("a", "{\"registered\":\"yes\"," + kTimes + "}"),
       "apps.a.registered is not true or false"},
      {"registered without a time", answerWith("a", "{\"registered\":true," + kTimes + "}"),
       "apps.a.registeredAt does not go with apps.a.registered"},
      {"a negative age", answerWith("a", app("\"lastAt\":\"t\",\"secondsAgo\":-5")),
       "apps.a.secondsAgo is not a whole number of at least 0"},
      {"a fractional age", answerWith("a", app("\"lastAt\":\"t\",\"secondsAgo\":0.5")),
       "apps.a.secondsAgo is not a whole number of at least 0"},
      {"lastAt a number", answerWith("a", app("\"lastAt\":1,\"secondsAgo\":1")),
       "apps.a.lastAt is not a string"},
      {"no lastAt", answerWith("a", app("\"secondsAgo\":1")), "apps.a.lastAt is missing"},
      {"next a string", answerWith("a", app("\"next\":\"x\"" + next + "," + kTimes)),
       "apps.a.next is not an object or null"},
      {"next without its time", answerWith("a", app("\"next\":null," + kTimes)),
       "apps.a.nextAt does not go with apps.a.next"},
      {"a title of another kind", answerWith("a", app("\"next\":{\"title\":7}" + next + "," + kTimes)),
       "apps.a.next.title is not a string"},
      {"negative artwork bytes",
       answerWith("a", app("\"next\":{\"artwork\":{\"bytes\":-1}}" + next + "," + kTimes)),
       "apps.a.next.artwork.bytes is not a whole number of at least 0"},
      {"a width alone",
       answerWith("a", app("\"next\":{\"artwork\":{\"bytes\":1,\"width\":60}}" + next + "," + kTimes)),
       "apps.a.next.artwork has a width or a height alone"},
      {"a field of no listener", answerWith("a", app("\"colour\":\"red\"," + kTimes)),
       "apps.a.colour is not a field of it"},
      {"a negative count left out", "{\"apps\":{},\"appsLeftOut\":-1}",
       "appsLeftOut is not a whole number of at least 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BusClient forger(bus().address());
    ASSERT_TRUE(forger.own(PELQUIN_SERVICE_ID));
    ASSERT_TRUE(forger.own(kListenerName));
    forger.serveStatus(c.answer);
    for (auto args : {std::vector<std::string>{"status"}, {"status", "--json"}, {"status", "a"}}) {
      Run run = pelquinctlRun(args);
      EXPECT_EQ(run.status, 1) << args.back();
      EXPECT_EQ(run.err, "pelquinctl: status: not a listener's answer: " + c.why + "\n") << args.back();
      EXPECT_EQ(run.out, "") << args.back();
    }
  }
}

// A client that owns the listener's name while nobody owns the service's is not the
// listener, however well formed its answer.
TEST_F(Status, AClientOnOnlyOneOfTheTwoNamesIsNotTheListener) {
  const std::string answer = answerWith("com.example.Forged", app(kTimes));
  for (bool bothNames : {false, true}) {
    SCOPED_TRACE(bothNames ? "both names" : "the listener's name alone");
    BusClient squatter(bus().address());
    if (bothNames) {
      ASSERT_TRUE(squatter.own(PELQUIN_SERVICE_ID));
    }
    ASSERT_TRUE(squatter.own(kListenerName));
    squatter.serveStatus(answer);
    Run run = pelquinctlRun({"status"});
    EXPECT_EQ(run.status, bothNames ? 0 : 1);
    EXPECT_EQ(run.err, bothNames
                           ? ""
                           : "pelquinctl: status: not a listener's answer: the owner of " PELQUIN_SERVICE_ID
                             ".listener does not own " PELQUIN_SERVICE_ID "\n");
    EXPECT_EQ(run.out,
              bothNames ? "com.example.Forged: not registered; no next-track message yet (last message 3 s "
                          "ago, 2026-12-18T18:52:10.114Z)\n"
                        : "");
  }
}

TEST_F(Status, TheBusKilledWhileItWaitsIsSaidAsSuch) {
  BusClient silent(bus().address());
  ASSERT_TRUE(silent.own(PELQUIN_SERVICE_ID));
  ASSERT_TRUE(silent.own(kListenerName));
  silent.serveStatus("");
  ChildProcess status({pelquinctl().string(), "status"}, environment());
  std::this_thread::sleep_for(300ms);
  bus().kill();
  EXPECT_EQ(status.wait(kPatience), 1);
  EXPECT_EQ(status.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "pelquinctl: status: the session bus went away (its daemon ended)");
}

// Through the platform's own center, which sends any bytes as they are.
void announce(const std::string& app, const objc::Ref<NSDictionary>& metadata) {
  objc::Ref<NSString> serviceName = NSString::make(PELQUIN_SERVICE_ID);
  objc::Id center = objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"),
                                 static_cast<id>(serviceName.get()));
  objc::Ref<NSDictionary> payload =
      dictionaryOf({{"app", NSString::make(app)}, {"metadata", objc::Id(metadata)}});
  objc::Ref<NSString> name = NSString::make(PELQUIN_SERVICE_ID "/nextTrack");
  ASSERT_TRUE(objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"),
                               static_cast<id>(name.get()), static_cast<id>(payload.get())));
}

// Each line as listen shows its track, and an id or a title in bytes that are not UTF-8
// as listen's own lines spell it: escaped for a human, \udcXX in JSON.
TEST_F(Status, ShowsEachAppAsListenDoes) {
  struct Case {
    const char* what;
    std::string app;
    objc::Ref<NSDictionary> metadata;
    std::string human, json;
  };
  const Case cases[] = {
      {"no subtitle", "com.example.a", dictionaryOf({{"title", NSString::make("Only a title")}}),
       "com.example.a: not registered; next: \"Only a title\" by subtitle none, no artwork",
       "{\"title\":\"Only a title\"}"},
      {"no title", "com.example.b", dictionaryOf({{"subtitle", NSString::make("Band")}}),
       "com.example.b: not registered; next: title none by \"Band\", no artwork", "{\"subtitle\":\"Band\"}"},
      {"an id in bytes that are not UTF-8",
       "a\xff"
       "b",
       dictionaryOf({{"title", NSString::make("t\xfe")}}),
       "\"a\\xffb\": not registered; next: \"t\\xfe\" by subtitle none, no artwork",
       "{\"title\":\"t\\udcfe\"}"},
      {"an id apart from it by one byte",
       "a\xfe"
       "b",
       dictionaryOf({{"title", NSString::make("u")}}),
       "\"a\\xfeb\": not registered; next: \"u\" by subtitle none, no artwork", "{\"title\":\"u\"}"},
      {"and by one more",
       "a\xfd"
       "b",
       dictionaryOf({{"title", NSString::make("v\xef\xb7\x90")}}),
       "\"a\\xfdb\": not registered; next: \"v\xef\xb7\x90\" by subtitle none, no artwork",
       "{\"title\":\"v\xef\xb7\x90\"}"},
  };
  // Human lines, which any bytes may reach: the test's own JSON reader takes no \udcXX.
  ChildProcess listener({pelquinctl().string(), "listen"}, environment());
  ASSERT_EQ(listener.readLine(ChildProcess::Stream::Err, kPatience).value_or(""),
            "listening on " PELQUIN_SERVICE_ID);
  for (const auto& c : cases) {
    announce(c.app, c.metadata);
    ASSERT_TRUE(listener.readLine(ChildProcess::Stream::Out, kPatience)) << c.what;
  }
  Run human = pelquinctlRun({"status"});
  Run json = pelquinctlRun({"status", "--json"});
  ASSERT_EQ(human.status, 0) << human.err;
  ASSERT_EQ(json.status, 0) << json.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(human.out.find(c.human + " (last message "), std::string::npos) << human.out;
    // The app's own entry, as listen --json writes the same strings.
    std::string key = c.app == "a\xff"
                               "b"
                          ? "a\\udcffb"
                      : c.app ==
                              "a\xfe"
                              "b"
                          ? "a\\udcfeb"
                      : c.app ==
                              "a\xfd"
                              "b"
                          ? "a\\udcfdb"
                          : c.app;
    EXPECT_NE(json.out.find("\"" + key + "\":{\"registered\":false,\"next\":" + c.json + ",\"nextAt\":"),
              std::string::npos)
        << json.out;
  }
  EXPECT_EQ(std::count(human.out.begin(), human.out.end(), '\n'), std::size(cases)) << human.out;
}

// 2 MB titles from more apps than one bus message holds: the answer is cut to what fits,
// says how many apps it left out, and the listener serves on.
TEST_F(Status, AnAnswerTooLargeForOneMessageIsCutAndSaysWhatItLeftOut) {
  constexpr int kApps = 20;
  auto listener = startQuietListener();
  BusClient client(bus().address());
  for (int i = 0; i < kApps; ++i)
    client.sendTitle("com.example.app" + std::to_string(i), std::string(2 << 20, 'x'));
  ASSERT_TRUE(client.registrationTaken("com.example.last"));
  Json answer = statusJson();
  ASSERT_TRUE(answer.is_object());
  ASSERT_TRUE(answer.contains("appsLeftOut")) << "no app was left out";
  std::size_t shown = answer.at("apps").size();
  EXPECT_EQ(shown + answer.at("appsLeftOut").get<std::size_t>(), kApps + 1u);
  EXPECT_GT(shown, 1u);
  // The ones heard from last are kept.
  EXPECT_TRUE(answer.at("apps").contains("com.example.last"));
  EXPECT_TRUE(answer.at("apps").contains("com.example.app" + std::to_string(kApps - 1)));
  Run human = bigStatus("");
  EXPECT_EQ(human.status, 0) << human.err;
  std::string last = human.out.substr(human.out.rfind('\n', human.out.size() - 2) + 1);
  EXPECT_EQ(last, "(" + std::to_string(kApps + 1 - shown) +
                      " more apps left out: the listener's answer would not fit in one message)\n");
  EXPECT_TRUE(client.registrationTaken("com.example.after"));
  EXPECT_EQ(listener->wait(0ms), std::nullopt) << "the listener ended";
  EXPECT_EQ(listener->pending(ChildProcess::Stream::Err), "");
}

// Any client can add apps: the listener keeps 20,000, forgets the one silent longest, and
// answers for all of them, and prints them, without holding up the messages meanwhile.
// The bounds are generous (the figures on an idle machine are in the closing notes of
// this change); the square of 20,000 apps took half a minute.
TEST_F(Status, ManyAppsCostNoStallAndTheLongestSilentIsForgotten) {
  constexpr int kKept = 20'000;
  auto listener = startQuietListener();
  BusClient client(bus().address());
  auto name = [](int i) { return "com.example.app" + std::to_string(i); };
  for (int i = 0; i < kKept; ++i) client.sendRegistration(name(i));
  client.sendRegistration(name(0));  // heard from again: app1 is now the silent longest
  ASSERT_TRUE(client.registrationTaken(name(kKept)));

  // Messages sent while status asks and prints are taken as they come.
  BusClient meanwhile(bus().address());
  ChildProcess asking({"/bin/sh", "-c", "exec \"$0\" status --json > /dev/null", pelquinctl().string()},
                      environment());
  Clock::duration slowest{};
  do {
    auto sent = Clock::now();
    ASSERT_TRUE(meanwhile.registrationTaken("com.example.meanwhile"));
    slowest = std::max(slowest, Clock::now() - sent);
  } while (!asking.wait(0ms));
  EXPECT_LT(slowest, 1000ms * kSlowerBy) << "a message waited for the answer";
  EXPECT_EQ(asking.wait(0ms), 0);

  auto started = Clock::now();
  Run json = bigStatus("--json");
  auto jsonTook = Clock::now() - started;
  started = Clock::now();
  Run human = bigStatus("");
  auto humanTook = Clock::now() - started;
  // Linear work: about a second here alone, 6 s seen on two busy cores; a cost that grew
  // with the square of 20,000 apps would take minutes.
  EXPECT_LT(jsonTook, 15000ms * kSlowerBy);
  EXPECT_LT(humanTook, 15000ms * kSlowerBy);
  ASSERT_EQ(json.status, 0) << json.err;
  Json apps = Json::parse(json.out).at("apps");
  EXPECT_EQ(apps.size(), std::size_t{kKept});
  EXPECT_FALSE(apps.contains(name(1))) << "the silent longest is kept";
  EXPECT_FALSE(apps.contains(name(2))) << "the meanwhile's registration forgot app2";
  for (const auto& kept : {name(0), name(3), name(kKept), std::string("com.example.meanwhile")})
    EXPECT_TRUE(apps.contains(kept)) << kept;
  EXPECT_EQ(std::count(human.out.begin(), human.out.end(), '\n'), kKept);
}

}  // namespace
}  // namespace e2e
