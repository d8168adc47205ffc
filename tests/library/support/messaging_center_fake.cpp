/*
 * Replaces the messaging center class and RocketBootstrap's apply function with versions that
 * record. A handle from centerNamed: carries its center's name; a send through it is checked,
 * stored, logged and then shown to the observer. One mutex guards the messages, the routed names
 * and the observer, while the switch that withholds handles is a separate atomic.
 */
#include "tests/library/support/messaging_center_fake.h"

#include <atomic>
#include <mutex>

#include "platform/appsupport/messaging_center.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/rocketbootstrap/rocketbootstrap.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/message.h"
#include "tests/library/support/event_log.h"

namespace fakes {
namespace {

struct Center {
  std::string name;
};

struct Sent {
  std::mutex lock;
  std::vector<SentMessage> messages;
  std::vector<std::string> routed;
  std::function<void(const SentMessage&)> observer;
};

Sent& sent() {
  static Sent* s = new Sent;
  return *s;
}

std::atomic<bool> yieldNothing{false};

// Checks nested dictionaries to any depth: one unsupported value deep inside refuses the whole
// payload. An empty dictionary passes.
bool serialisable(id value) {
  if (asString(value) || asData(value) || asNumber(value)) return true;
  const NSDictionary* dictionary = asDictionary(value);
  if (!dictionary) return false;
  for (const auto& [key, entry] : dictionary->entries())
    if (!serialisable(entry.value)) return false;
  return true;
}

objc::Id centerNamed(id cls, SEL, id name) {
  if (yieldNothing.load()) return nullptr;
  auto center = objc::Ref<>::adopt(new objc::Instance<Center>(static_cast<Class>(cls)));
  // A name that is not a string still yields a handle, with an empty center name.
  if (const NSString* text = asString(name)) objc::stateOf<Center>(center)->name = text->str();
  return center;
}

bool sendMessage(id self, SEL, id name, id userInfo) {
  const NSString* text = asString(name);
  // Both checks raise before anything is stored, so a refused message is neither kept, logged nor
  // shown to the observer.
  if (!text) objc::raise(objc::kInvalidArgumentException, "sendMessageName:userInfo: without a name");
  if (!asDictionary(userInfo) || !serialisable(userInfo))
    objc::raise(objc::kInvalidArgumentException, "sendMessageName:userInfo: payload cannot be serialised");
  SentMessage message{objc::stateOf<Center>(self)->name, text->str(),
                      objc::Ref<NSDictionary>(static_cast<NSDictionary*>(userInfo))};
  // Copied under the lock and called outside it, because an observer that calls sentMessages() or
  // sends again would otherwise block on the same mutex. By the time it runs, the message is
  // already in the list.
  std::function<void(const SentMessage&)> observer;
  {
    std::lock_guard guard(sent().lock);
    sent().messages.push_back(message);
    observer = sent().observer;
  }
  record("send " + message.name);
  if (observer) observer(message);
  return true;
}

}  // namespace

void registerMessagingCenter() {
  // A class already registered under this name is left as it is, and defining it a second time is
  // avoided.
  if (objc_getClass(appsupport::kClassName)) return;
  Class cls = objc::defineClass<Center>(appsupport::kClassName);
  objc::addClassMethod(cls, sel_registerName("centerNamed:"), centerNamed);
  objc::addMethod(cls, sel_registerName("sendMessageName:userInfo:"), sendMessage);
}

void setCenterNamedYieldsNothing(bool nothing) { yieldNothing.store(nothing); }

void onSend(std::function<void(const SentMessage&)> observer) {
  std::lock_guard guard(sent().lock);
  sent().observer = std::move(observer);
}

std::vector<SentMessage> sentMessages() {
  std::lock_guard guard(sent().lock);
  return sent().messages;
}

// Clears the messages and the routed names together. The observer, the centerNamed: switch and the
// event log keep their state.
void clearSentMessages() {
  std::lock_guard guard(sent().lock);
  sent().messages.clear();
  sent().routed.clear();
}

std::vector<std::string> rocketBootstrapped() {
  std::lock_guard guard(sent().lock);
  return sent().routed;
}

// A null dictionary gives an empty list.
std::vector<std::string> keysOf(const NSDictionary* dictionary) {
  std::vector<std::string> keys;
  if (dictionary)
    for (const auto& [key, entry] : dictionary->entries()) keys.push_back(key);
  return keys;
}

}  // namespace fakes

void rocketbootstrap_distributedmessagingcenter_apply(id center) {
  if (!center) objc::fatal("rocketbootstrap_distributedmessagingcenter_apply: center is nil");
  const fakes::Center* state = objc::stateOf<fakes::Center>(center);
  // An object that is not one of these handles is recorded under a placeholder rather than
  // refused.
  std::string name = state ? state->name : "(not a center)";
  {
    std::lock_guard guard(fakes::sent().lock);
    fakes::sent().routed.push_back(name);
  }
  fakes::record("rocketbootstrap " + name);
}
