/*
 * Runs a real notification server, dunst or xfce4-notifyd, on an Xvfb display of its own and gives
 * tests ways to see what it received and drew. A start method brings up the display, records it in
 * display_ and leaves the running server in server_. The readers of dunst's output and of windows
 * rely on those two, so a start has to come first. In the other direction, announcement() builds a
 * payload and post() sends it through the messaging center. BusMonitor stands apart: it reads the
 * calls on the bus itself through busctl.
 */
#include "tests/e2e/notification_desktop.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/appsupport/messaging_center.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/message.h"
#include "platform/uikit/image.h"

namespace e2e {

// The server is a client of the display, so it stops before Xvfb does, and the base class tears
// down once both have been waited for. A test that started no display has a null xvfb_.
void NotificationTest::TearDown() {
  stopServer();
  if (xvfb_) {
    xvfb_->signal(SIGTERM);
    xvfb_->wait(kPatience);
  }
  DesktopTest::TearDown();
}

void NotificationTest::startXvfb() {
  // With -displayfd 1 Xvfb picks a free display number itself and writes it to standard output
  // once it is ready, so no number is fixed here and the line read below doubles as the ready
  // signal. A line of 99 makes display_ "DISPLAY=:99".
  xvfb_ = std::make_unique<ChildProcess>(std::vector<std::string>{*pelquin::test::findProgram("Xvfb"),
                                                                  "-displayfd", "1", "-screen", "0",
                                                                  "640x480x24", "-nolisten", "tcp"},
                                         environment());
  auto display = xvfb_->readLine(ChildProcess::Stream::Out, kPatience);
  ASSERT_TRUE(display) << "Xvfb did not start:\n" << xvfb_->pending(ChildProcess::Stream::Err);
  display_ = "DISPLAY=:" + *display;
}

std::vector<std::string> NotificationTest::displayEnvironment() const {
  auto env = environment();
  env.push_back(display_);
  return env;
}

void NotificationTest::startDunst(const std::string& config) {
  startXvfb();
  // A failed ASSERT in startXvfb() returns from that function only, so the caller has to look for
  // the failure itself or it would start a server with no display.
  if (HasFatalFailure()) return;
  std::ofstream(work() / "dunstrc") << config;
  // With -print dunst writes each notification to standard output, which is what dunstReceived()
  // parses.
  server_ =
      std::make_unique<ChildProcess>(std::vector<std::string>{*pelquin::test::findProgram("dunst"), "-config",
                                                              (work() / "dunstrc").string(), "-print"},
                                     displayEnvironment());
  // dunstctl reaches dunst over the bus, so its success shows that dunst is answering there.
  // Returning sooner would let a test send a notification before dunst can take it.
  ASSERT_TRUE(eventually([&] {
    return tool({"dunstctl", "is-paused"}).status == 0;
  })) << "dunst did not take the notification name:\n"
      << server_->pending(ChildProcess::Stream::Err);
}

// Reads one printed notification, up to a closing brace in the first column. A line such as
// "summary: 'Track 1'" becomes fields["summary"] = "Track 1", and a repeated key keeps its last
// value. If the output dries up, the test fails and gets the fields read so far.
std::map<std::string, std::string> NotificationTest::dunstReceived() {
  std::map<std::string, std::string> fields;
  for (;;) {
    auto line = server_->readLine(ChildProcess::Stream::Out, kPatience);
    if (!line) {
      ADD_FAILURE() << "dunst received nothing more";
      return fields;
    }
    if (*line == "}") return fields;
    auto colon = line->find(':');
    if (colon == std::string::npos) continue;
    auto key = line->substr(0, colon);
    key.erase(0, key.find_first_not_of(" \t"));
    auto value = line->substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A quoted value goes on over its lines to the closing quote; so does the block
    // of actions to its brace.
    if (!value.empty() && value.front() == '\'') {
      // A lone opening quote is both first and last character, so the value needs two characters
      // before its last can count as the closing one. The lines 'Artist and Album' join as Artist,
      // a newline, Album, and then lose the quotes.
      while (value.size() < 2 || value.back() != '\'') {
        auto more = server_->readLine(ChildProcess::Stream::Out, kPatience);
        if (!more) break;
        value += "\n" + *more;
      }
      value = value.substr(1, value.size() - 2);
    } else if (value == "{") {
      value.clear();
      // The nested block closes with a brace behind one tab, while the notification's own brace
      // has none; that tab is all that tells the two ends apart.
      for (auto more = server_->readLine(ChildProcess::Stream::Out, kPatience); more && chomp(*more) != "\t}";
           more = server_->readLine(ChildProcess::Stream::Out, kPatience))
        value += more->substr(more->find_first_not_of('\t')) + "\n";
    }
    fields[key] = value == "{}" ? "" : value;
  }
}

// dunst puts a notification into its history when it is closed, so closing everything has to come
// before the listing. Each field arrives wrapped with its type; only the data is kept.
Json NotificationTest::closeAllAndListHistory() {
  EXPECT_EQ(tool({"dunstctl", "close-all"}).status, 0);
  auto history = tool({"dunstctl", "history"});
  EXPECT_EQ(history.status, 0) << history.err;
  Json list = Json::array();
  Json parsed = Json::parse(history.out);
  for (const auto& entry : parsed.at("data").at(0))
    list.push_back({{"appname", entry["appname"]["data"]},
                    {"summary", entry["summary"]["data"]},
                    {"body", entry["body"]["data"]},
                    {"icon_path", entry["icon_path"]["data"]}});
  return list;
}

std::optional<std::string> xfceNotifydProgram() {
  std::error_code error;
  // The directory under /usr/lib differs by architecture, so each one is tried. Passing the error
  // code makes a missing /usr/lib yield no result instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
    auto candidate = entry.path() / "xfce4/notifyd/xfce4-notifyd";
    if (std::filesystem::exists(candidate, error)) return candidate.string();
  }
  return std::nullopt;
}

void NotificationTest::startXfceNotifyd() {
  startXvfb();
  if (HasFatalFailure()) return;
  auto env = displayEnvironment();
  env.push_back("NO_AT_BRIDGE=1");  // no accessibility bus on the test's bus
  auto program = xfceNotifydProgram();
  ASSERT_TRUE(program) << "xfce4-notifyd is not installed";
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{*program}, env);
  // Success alone would not tell which server answered, so the reply has to name Xfce.
  ASSERT_TRUE(eventually([&] {
    return tool({"busctl", "--user", "call", "org.freedesktop.Notifications",
                 "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "GetServerInformation"})
               .out.find("Xfce") != std::string::npos;
  })) << "xfce4-notifyd did not take the notification name:\n"
      << server_->pending(ChildProcess::Stream::Err);
}

// Resetting server_ makes a second call do nothing, so a test can stop the server itself and
// TearDown() can still call this.
void NotificationTest::stopServer() {
  if (!server_) return;
  server_->signal(SIGTERM);
  server_->wait(kPatience);
  server_.reset();
}

// The select arguments go to xwd to choose the window. A failed dump or a short file gives {0, 0}.
std::pair<int, int> NotificationTest::windowSize(const std::vector<std::string>& select) {
  auto file = work() / "window.xwd";
  std::vector<std::string> argv{"xwd", "-silent", "-out", file.string()};
  argv.insert(argv.end(), select.begin(), select.end());
  if (tool(argv, {display_}).status != 0) return {0, 0};
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> header((std::istreambuf_iterator<char>(in)), {});
  // 24 bytes hold header words 0 to 5, as far as the height read below.
  if (header.size() < 24) return {0, 0};
  auto word = [&](std::size_t i) {
    // Header words are big-endian whatever the machine: bytes 0, 0, 1, 44 make 300.
    return int(std::uint32_t(header[4 * i]) << 24 | std::uint32_t(header[4 * i + 1]) << 16 |
               std::uint32_t(header[4 * i + 2]) << 8 | header[4 * i + 3]);
  };
  return {word(4), word(5)};  // pixmap width, height
}

// Counts strongly coloured pixels, which tells artwork from grey text and background. Any failure
// also gives 0, so a zero does not prove that the window was drawn.
int NotificationTest::colourfulPixels(const std::vector<std::string>& select) {
  auto xwd = work() / "colours.xwd", ppm = work() / "colours.ppm";
  std::vector<std::string> argv{"xwd", "-silent", "-out", xwd.string()};
  argv.insert(argv.end(), select.begin(), select.end());
  if (tool(argv, {display_}).status != 0) return 0;
  // The shell is there for the redirection. The paths go in as $0 and $1, not as part of the
  // command text, so spaces in them do no harm.
  if (tool({"sh", "-c", "xwdtopnm \"$0\" > \"$1\" 2>/dev/null", xwd.string(), ppm.string()}).status != 0)
    return 0;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Exactly one whitespace byte ends the header. Skipping more could eat pixels whose value
  // happens to be a whitespace character.
  in.get();
  if (magic != "P6" || maximum != 255) return 0;
  int count = 0;
  for (int i = 0; i < width * height; ++i) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) break;
    auto [low, high] = std::minmax({rgb[0], rgb[1], rgb[2]});
    // A pixel of 200, 60, 40 has a spread of 160 and counts; 90, 100, 110 has 20 and does not.
    if (high - low > 80) ++count;
  }
  return count;
}

// The exit status is not looked at: when nothing matches, the output is empty and so is the list.
std::vector<std::string> NotificationTest::windowsOfClass(const std::string& windowClass) {
  auto run = tool({"xdotool", "search", "--onlyvisible", "--class", windowClass}, {display_});
  std::vector<std::string> ids;
  std::istringstream lines(run.out);
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

// The album artist travels as "subtitle", and the artwork is the cover scaled to 60 by 60 and
// encoded as PNG again. If the cover cannot be decoded the test is marked failed, but the payload
// is still built, without artwork.
objc::Ref<NSDictionary> NotificationTest::announcement(const std::string& title,
                                                       const std::string& albumArtist, int coverNumber,
                                                       const std::string& app) {
  std::ifstream in(cover(coverNumber), std::ios::binary);
  std::vector<std::uint8_t> original((std::istreambuf_iterator<char>(in)), {});
  auto image = UIImage::fromPNG(original);
  auto scaled = image ? UIImagePNGRepresentation(image->scaledTo(60, 60).get()) : objc::Ref<NSData>();
  EXPECT_TRUE(scaled);
  auto metadata = NSMutableDictionary::make();
  metadata->setObject(NSString::make(title), NSString::make("title"));
  metadata->setObject(NSString::make(albumArtist), NSString::make("subtitle"));
  if (scaled) metadata->setObject(scaled, NSString::make("artwork"));
  auto payload = NSMutableDictionary::make();
  payload->setObject(NSString::make(app), NSString::make("app"));
  payload->setObject(metadata, NSString::make("metadata"));
  return payload;
}

// The name and message stay in locals because get() hands out bare pointers that must remain valid
// during the calls.
void NotificationTest::post(const objc::Ref<NSDictionary>& payload) {
  auto name = NSString::make(PELQUIN_SERVICE_ID);
  objc::Id center =
      objc::sendId(objc_getClass(appsupport::kClassName), sel_registerName("centerNamed:"), name.get());
  ASSERT_TRUE(center);
  rocketbootstrap_distributedmessagingcenter_apply(center);
  auto message = NSString::make(PELQUIN_SERVICE_ID "/nextTrack");
  ASSERT_TRUE(objc::send<bool>(center, sel_registerName("sendMessageName:userInfo:"),
                               static_cast<id>(message.get()), static_cast<id>(payload.get())));
}

// The monitor shows only traffic from after it has attached, so the constructor does not return
// until a signal of its own has come through or patience runs out. Both processes need the same
// environment to be on the same bus.
BusMonitor::BusMonitor(const std::vector<std::string>& env) {
  auto busctl = *pelquin::test::findProgram("busctl");
  process_ =
      std::make_unique<ChildProcess>(std::vector<std::string>{busctl, "--user", "monitor", "--json=short"},
                                     env);
  // A signal of its own, sent until the monitor shows it.
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool watching = false;
  while (!watching && std::chrono::steady_clock::now() < deadline) {
    ChildProcess emit({busctl, "--user", "emit", "/org/pelquin/Test", "org.pelquin.Test", "MonitorFence"},
                      env);
    emit.wait(kPatience);
    // Reads on until 100 ms pass without a line, which also clears fence signals already shown.
    while (auto line = process_->readLine(ChildProcess::Stream::Out, 100ms))
      if (line->find("\"member\":\"MonitorFence\"") != std::string::npos) watching = true;
  }
  EXPECT_TRUE(watching) << "busctl monitor shows nothing:\n" << process_->pending(ChildProcess::Stream::Err);
}

// Lines passed over are gone, so a test must ask for calls in the order they are made. The
// patience applies to each line, not to the whole search, so other traffic prolongs the wait.
std::optional<Json> BusMonitor::nextCall(const std::string& member) {
  while (auto line = process_->readLine(ChildProcess::Stream::Out, kPatience)) {
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which the
    // next check skips.
    Json message = Json::parse(*line, nullptr, false);
    if (message.is_discarded() || message.value("type", "") != "method_call") continue;
    if (message.value("interface", "") == "org.freedesktop.Notifications" &&
        message.value("member", "") == member)
      return message["payload"];
  }
  ADD_FAILURE() << "no " << member << " call seen";
  return std::nullopt;
}

}  // namespace e2e
