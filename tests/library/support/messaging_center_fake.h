// A recording CPDistributedMessagingCenter, registered under the platform's class name,
// and a recording RocketBootstrap in place of the platform's (which would bring the real
// class along). Applying RocketBootstrap to null is fatal here too.
//
// It answers the client's half of the real class (+centerNamed:, -sendMessageName:
// userInfo:) and checks a payload as the real one does before it leaves the process: a
// null name, or a payload that is not a dictionary of strings, data, numbers and
// dictionaries, raises. Each send is kept and logged as "send <name>".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/dictionary.h"

namespace fakes {

struct SentMessage {
  std::string center;
  std::string name;
  objc::Ref<NSDictionary> payload;
};

// Registers the class (once); before this, the class is missing from the process.
void registerMessagingCenter();
// While set, +centerNamed: yields no handle.
void setCenterNamedYieldsNothing(bool nothing);

// Called with each message as it is sent, on the sending thread (empty: none).
void onSend(std::function<void(const SentMessage&)> observer);

std::vector<SentMessage> sentMessages();
void clearSentMessages();

// The center names of the handles RocketBootstrap was applied to, in order; each is
// also logged as "rocketbootstrap <center>".
std::vector<std::string> rocketBootstrapped();

// The keys of a dictionary, in order.
std::vector<std::string> keysOf(const NSDictionary* dictionary);

}  // namespace fakes
