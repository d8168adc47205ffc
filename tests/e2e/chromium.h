// Debian's headless Chromium, driven over its remote debugging pipe (the DevTools
// protocol as JSON messages, each ended by a NUL, on descriptors 3 and 4 of the
// browser): a fresh profile of its own, no network of its own, stopped with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/fd.h"

namespace e2e {

class Chromium {
public:
  using Json = nlohmann::json;

  // Starts `binary` with a new profile in `profileDir` (its log there too) and
  // environment `env`. Throws std::runtime_error when it cannot.
  Chromium(const std::string& binary, const std::string& profileDir, const std::vector<std::string>& env);
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Sends a command (to the page of `session`, or the browser) and returns its id.
  int send(const std::string& method, const Json& params = Json::object(), const std::string& session = "");
  // The result of command `id`; throws std::runtime_error on an error or after `timeout`.
  Json result(int id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  Json call(const std::string& method, const Json& params = Json::object(), const std::string& session = "") {
    return result(send(method, params, session));
  }

  // A new page of `width` by `height` CSS pixels at `url`, loaded; its session.
  std::string openPage(const std::string& url, int width, int height);
  // The value of `expression` in the page (a promise awaited), or throws.
  Json evaluate(const std::string& session, const std::string& expression);
  // Sends the same, without waiting: the id for result().
  int evaluateLater(const std::string& session, const std::string& expression);
  static Json valueOf(const Json& evaluated);
  // The page as a PNG.
  std::string screenshot(const std::string& session);

private:
  void readMessage(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  sim::UniqueFd commands_, replies_;
  int nextId_ = 1;
  std::string buffer_;
  std::map<int, Json> results_;
};

}  // namespace e2e
