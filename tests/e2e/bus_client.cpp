#include "tests/e2e/bus_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/e2e/service_names.h"

namespace e2e {

namespace {

// Changes every string equal to `stand` in the message, from its read position to the end
// of the container it is in, to `bytes`: a string read from a sealed message points into
// the body that goes out.
void changeStrings(sd_bus_message* m, std::string_view stand, std::string_view bytes) {
  char type = 0;
  const char* contents = nullptr;
  // peek_type gives 0 at the end of a container or of the message, which ends each level of the
  // recursion. In "sa{sv}" a value is reached through the array, the entry and the variant, three
  // levels down.
  while (sd_bus_message_peek_type(m, &type, &contents) > 0) {
    if (type == 'a' || type == 'v' || type == 'r' || type == 'e') {
      ASSERT_GT(sd_bus_message_enter_container(m, type, contents), 0);
      changeStrings(m, stand, bytes);
      ASSERT_GE(sd_bus_message_exit_container(m), 0);
    } else if (type == 's') {
      const char* s = nullptr;
      ASSERT_GT(sd_bus_message_read_basic(m, 's', &s), 0);
      // The string's length was fixed by the seal and is not rewritten, so `bytes` must be exactly
      // as long as `stand`.
      if (s == stand) std::memcpy(const_cast<char*>(s), bytes.data(), bytes.size());
    } else {
      ASSERT_GT(sd_bus_message_skip(m, std::string(1, type).c_str()), 0);
    }
  }
}

}  // namespace

BusClient::BusClient(const std::string& address) {
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    // The destructor does not run when the constructor throws, so the connection is released here.
    sd_bus_unref(bus_);
    throw std::runtime_error("cannot connect to " + address);
  }
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus_, &unique);
  name_ = unique ? unique : "";
}

BusClient::~BusClient() {
  // The thread goes first, since it uses all that is released below.
  stopServing();
  sd_bus_message_unref(held_);
  sd_bus_slot_unref(object_);
  sd_bus_flush_close_unref(bus_);
}

sd_bus_message* BusClient::call(const Append& append, bool expectReply, std::string* error) {
  sd_bus_message* m = nullptr;
  EXPECT_GE(sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID, "/org/pelquin/MessagingCenter",
                                           "org.pelquin.MessagingCenter", "Message"),
            0);
  EXPECT_GE(append(m), 0);
  sd_bus_message* reply = nullptr;
  if (!expectReply) {
    sd_bus_message_set_expect_reply(m, 0);
    EXPECT_GE(sd_bus_send(bus_, m, nullptr), 0);
    sd_bus_flush(bus_);
  } else {
    sd_bus_error e{};
    // The timeout is in microseconds: 30 s. After an error `reply` stays null; `error` is written
    // only then and otherwise keeps what the caller had in it. A reply that is returned is the
    // caller's to unref.
    sd_bus_call(bus_, m, 30'000'000, &e, &reply);
    if (error && e.name) *error = e.name;
    sd_bus_error_free(&e);
  }
  sd_bus_message_unref(m);
  return reply;
}

BusClient::Refusal BusClient::callChanged(const Append& append, std::string_view stand,
                                          std::string_view bytes) {
  EXPECT_EQ(stand.size(), bytes.size());
  sd_bus_message* m = nullptr;
  EXPECT_GE(sd_bus_message_new_method_call(bus_, &m, PELQUIN_SERVICE_ID, "/org/pelquin/MessagingCenter",
                                           "org.pelquin.MessagingCenter", "Message"),
            0);
  EXPECT_GE(append(m), 0);
  // A cookie far above the ones the connection gives its own calls.
  EXPECT_GE(sd_bus_message_seal(m, UINT64_C(1) << 31, 30'000'000), 0);
  // Reading needs a sealed message, and the seal leaves nothing more to append; the rewind puts
  // the read position at the first argument.
  EXPECT_GE(sd_bus_message_rewind(m, true), 0);
  changeStrings(m, stand, bytes);
  sd_bus_error e{};
  sd_bus_message* reply = nullptr;
  sd_bus_call(bus_, m, 30'000'000, &e, &reply);
  Refusal refusal{e.name ? e.name : "", e.message ? e.message : ""};
  sd_bus_error_free(&e);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(m);
  return refusal;
}

void BusClient::sendRegistration(const std::string& app) {
  send([&](sd_bus_message* m) {
    return sd_bus_message_append(m, "sa{sv}", kRegisterApp, 1, "app", "s", app.c_str());
  });
}

void BusClient::sendTitle(const std::string& app, const std::string& title) {
  send([&](sd_bus_message* m) {
    return sd_bus_message_append(m, "sa{sv}", kNextTrack, 2, "app", "s", app.c_str(), "metadata", "a{sv}", 1,
                                 "title", "s", title.c_str());
  });
}

bool BusClient::registrationTaken(const std::string& app) {
  sd_bus_message* reply = call(
      [&](sd_bus_message* m) {
        return sd_bus_message_append(m, "sa{sv}", kRegisterApp, 1, "app", "s", app.c_str());
      },
      true);
  sd_bus_message_unref(reply);
  return reply != nullptr;
}

bool BusClient::own(const std::string& name) {
  // A client of the previous case may have let the name go a moment ago: the daemon frees
  // it once it reads that connection's end, which may come after this request.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Flags of 0 ask neither to queue for the name nor to replace its owner, so a taken name gives
  // -EEXIST at once. Only that result is tried again; another error ends the loop.
  int r = 0;
  while ((r = sd_bus_request_name(bus_, name.c_str(), 0)) == -EEXIST &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return r >= 0;
}

int BusClient::onStatus(sd_bus_message* call, void* userdata, sd_bus_error*) {
  auto* client = static_cast<BusClient*>(userdata);
  // An error name wins over an answer, which is why serveStatus clears it while failStatus may
  // leave an old answer in place.
  if (!client->errorName_.empty())
    return sd_bus_reply_method_errorf(call, client->errorName_.c_str(), "%s", client->errorMessage_.c_str());
  if (!client->answer_.empty()) return sd_bus_reply_method_return(call, "s", client->answer_.c_str());
  sd_bus_message_unref(client->held_);
  // The reference keeps the unanswered call alive after the handler returns; only the latest one
  // is kept.
  client->held_ = sd_bus_message_ref(call);
  return 1;
}

void BusClient::serveStatus(std::string answer) {
  stopServing();
  answer_ = std::move(answer);
  errorName_.clear();
  startServing();
}

void BusClient::failStatus(std::string name, std::string message) {
  stopServing();
  errorName_ = std::move(name);
  errorMessage_ = std::move(message);
  startServing();
}

void BusClient::startServing() {
  // Static because sd-bus keeps using the table after the registration returns.
  static const sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Status", "", "s", onStatus, 0),
      SD_BUS_VTABLE_END,
  };
  // The object stays registered between servings, so a second start only needs a new thread.
  if (!object_) {
    EXPECT_GE(sd_bus_add_object_vtable(bus_, &object_, "/org/pelquin/Listener", "org.pelquin.Listener", table,
                                       this),
              0);
  }
  // Set before the thread starts, or its loop could end at once.
  serving_ = true;
  server_ = std::thread([this] {
    while (serving_) {
      if (sd_bus_process(bus_, nullptr) > 0) continue;
      // Waits at most 20 ms, so that stopServing's flag is soon noticed.
      if (sd_bus_wait(bus_, 20'000) < 0) return;
    }
  });
}

void BusClient::stopServing() {
  serving_ = false;
  if (server_.joinable()) server_.join();
}

}  // namespace e2e
