/*
 * Runs a headless Chromium as a child and drives it over two pipes with DevTools messages, each a
 * JSON text ended by a null byte. A command gets an id from send; readMessage files replies under
 * their ids in results_, and result takes one out, so several commands can be under way and be
 * collected in any order. openPage comes first for page work: the session it returns addresses the
 * page in evaluate and screenshot. Failures surface as std::runtime_error.
 */
#include "tests/e2e/chromium.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nettle/base64.h>

#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/environment.h"

namespace e2e {

namespace {

// The pointers lead into `strings`, which must outlive them unchanged; the null at the end is what
// execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string decodeBase64(const std::string& text) {
  base64_decode_ctx context{};
  base64_decode_init(&context);
  // The macro gives an upper bound, cut down afterwards to what was written: the 8 characters of
  // "aGVsbG8=" get room for 6 bytes and decode to the 5 of "hello".
  std::string out(BASE64_DECODE_LENGTH(text.size()), '\0');
  std::size_t length = out.size();
  if (!base64_decode_update(&context, &length, reinterpret_cast<std::uint8_t*>(out.data()), text.size(),
                            text.data()) ||
      !base64_decode_final(&context))
    throw std::runtime_error("the screenshot is not base64");
  out.resize(length);
  return out;
}

// The browser's sandbox needs a user other than root (the project's users are not root)
// and a user namespace, which a chroot or a container may refuse: without them the
// browser runs unsandboxed, on the test's own page, rather than not at all.
bool sandboxAvailable() {
  if (::geteuid() == 0) return false;
  auto unshare = pelquin::test::findProgram("unshare");
  // With no unshare there is nothing to probe with, and the sandbox is taken to be available.
  if (!unshare) return true;
  pelquin::test::ChildProcess probe({*unshare, "--user", "true"});
  return probe.wait(std::chrono::seconds(10)) == 0;
}

}  // namespace

Chromium::Chromium(const std::string& binary, const std::string& profileDir,
                   const std::vector<std::string>& env) {
  // Element 0 of each pair is the read end, 1 the write end. This object keeps the write end of
  // the first and the read end of the second; the browser's ends last here only as long as the
  // constructor, so that its exit shows as the end of the reply pipe.
  int toBrowser[2], fromBrowser[2];
  if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make the pipes to chromium");
  commands_ = sim::UniqueFd(toBrowser[1]);
  replies_ = sim::UniqueFd(fromBrowser[0]);
  sim::UniqueFd childIn(toBrowser[0]), childOut(fromBrowser[1]);
  std::vector<std::string> argv{binary,
                                "--headless",
                                "--disable-gpu",
                                "--disable-quic",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-extensions",
                                "--disable-dev-shm-usage",
                                "--hide-scrollbars",
                                "--mute-audio",
                                "--user-data-dir=" + profileDir,
                                "--remote-debugging-pipe"};
  if (!sandboxAvailable()) argv.emplace_back("--no-sandbox");
  argv.emplace_back("about:blank");
  std::vector<std::string> environment = pelquin::test::withRunMark(env);
  std::string log = profileDir + "/chromium.log";
  pelquin::test::OwnedGroup::prepare();
  // A failed exec is not reported here: the child exits with 127, and the caller learns of it when
  // a later command finds the pipe closed.
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for chromium");
  if (pid_ == 0) {
    // The browser and its helpers are a group of their own, ended with the object (see
    // process_group.h); both sides set it, so that the group is there for either.
    ::setpgid(0, 0);
    ::dup2(childIn.get(), 3);
    ::dup2(childOut.get(), 4);
    // Truncated at each start, so the log holds the last run on this profile only.
    int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nullFd = ::open("/dev/null", O_RDONLY);
    ::dup2(nullFd, 0);
    ::dup2(logFd, 1);
    ::dup2(logFd, 2);
    auto args = pointers(argv);
    auto envp = pointers(environment);
    ::execve(binary.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  group_ = pelquin::test::OwnedGroup(pid_);
}

Chromium::~Chromium() {
  // The browser may be gone already, and an exception must not leave a destructor.
  try {
    send("Browser.close");
  } catch (const std::exception&) {
  }
  commands_ = sim::UniqueFd();
  // Its helpers may outlast it for a moment: they go with the group, ended while the
  // browser is not yet reaped, so that the group's id can name no other.
  siginfo_t info{};
  // Gives the browser up to 100 x 50 ms, 5 s, to end by itself; after that the group is ended
  // regardless. WNOWAIT leaves it unreaped for the waitpid at the end.
  for (int i = 0; i < 100; ++i) {
    // With WNOHANG waitid returns 0 for a child still running too; only si_pid tells the two
    // apart.
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  group_.end();
  ::waitpid(pid_, nullptr, 0);
}

int Chromium::send(const std::string& method, const Json& params, const std::string& session) {
  int id = nextId_++;
  Json message{{"id", id}, {"method", method}, {"params", params}};
  if (!session.empty()) message["sessionId"] = session;
  std::string text = message.dump();
  // The null byte ends the message for the browser; the loop is there because a pipe may take only
  // part of a long text at once.
  text.push_back('\0');
  for (std::size_t sent = 0; sent < text.size();) {
    ssize_t n = ::write(commands_.get(), text.data() + sent, text.size() - sent);
    if (n <= 0) throw std::runtime_error("chromium's pipe is closed");
    sent += static_cast<std::size_t>(n);
  }
  return id;
}

// Handles one message, then returns, whether or not it was the one awaited. Bytes after its null
// stay in buffer_: from {"id":1}, a null and {"id" the first 8 characters are parsed, 9 are
// erased, and the rest waits for more input.
void Chromium::readMessage(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto end = buffer_.find('\0');
    if (end != std::string::npos) {
      // Parsing does not throw: a malformed text is no object and is dropped, as are events, which
      // carry no id.
      Json message = Json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      if (message.is_object() && message.contains("id")) results_[message["id"].get<int>()] = message;
      return;
    }
    // Worked out anew each round, so that input arriving in small pieces cannot stretch the
    // deadline. The check for 0 or less comes before poll, which would take a negative timeout as
    // no limit.
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{replies_.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
      throw std::runtime_error("chromium did not answer in time");
    char chunk[65536];
    ssize_t n = ::read(replies_.get(), chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("chromium closed its pipe");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

Chromium::Json Chromium::result(int id, std::chrono::milliseconds timeout) {
  // One deadline covers the whole wait, however many other messages are read meanwhile.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!results_.contains(id)) readMessage(deadline);
  Json message = results_[id];
  // A reply can be taken once; asking for the same id again would wait until the timeout.
  results_.erase(id);
  if (message.contains("error")) throw std::runtime_error("chromium: " + message["error"].dump());
  return message.value("result", Json::object());
}

std::string Chromium::openPage(const std::string& url, int width, int height) {
  // The page starts blank so that its size is set before the real address loads. With `flatten`,
  // messages carry the session id at their top level, where send puts it. A scale factor of 1
  // makes one CSS pixel one pixel of the screenshot.
  std::string target = call("Target.createTarget", {{"url", "about:blank"}})["targetId"];
  std::string session = call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
  call("Page.navigate", {{"url", url}}, session);
  // Up to 200 tries with 25 ms between them; the session is returned even if the page is not
  // complete by then.
  for (int i = 0; i < 200 && valueOf(evaluate(session, "document.readyState")) != "complete"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return session;
}

// Returns the id without waiting, for result to collect later. An expression that yields a promise
// is answered once that settles, and with its value rather than a handle to it.
int Chromium::evaluateLater(const std::string& session, const std::string& expression) {
  return send("Runtime.evaluate",
              {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, session);
}

Chromium::Json Chromium::evaluate(const std::string& session, const std::string& expression) {
  return result(evaluateLater(session, expression));
}

Chromium::Json Chromium::valueOf(const Json& evaluated) {
  // A script's exception arrives inside a successful reply, so result does not throw for it.
  if (evaluated.contains("exceptionDetails"))
    throw std::runtime_error("the page threw: " + evaluated["exceptionDetails"].dump());
  // {"result": {"type": "string", "value": "complete"}} gives "complete"; an undefined result has
  // no value and gives null.
  return evaluated.value("/result/value"_json_pointer, Json());
}

std::string Chromium::screenshot(const std::string& session) {
  return decodeBase64(call("Page.captureScreenshot", {{"format", "png"}}, session)["data"]);
}

}  // namespace e2e
