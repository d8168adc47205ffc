// serializeTrack:image: builds the track metadata dictionary: exact key sets, absent and
// foreign values left out, and a subclass's override is what gets sent.
#include <gtest/gtest.h>

#include "platform/foundation/number.h"
#include "platform/runtime/message.h"
#include "service/vocabulary.h"
#include "tests/library/support/installed_library.h"

namespace {

using Strings = std::vector<std::string>;

// The image is a plain id, so a test can pass an object that is no image, such as a string.
objc::Id serialize(id manager, id track, id image) {
  return objc::send<objc::Id>(manager, sel_registerName("serializeTrack:image:"), track, image);
}

class SerializeTrack : public fakes::InstalledLibrary {};

// The album artist becomes the subtitle. A value of the wrong class is treated like an absent one:
// a number as title beside a text artist leaves only subtitle. The expected keys are listed in
// alphabetical order, the order keysOf gives.
TEST_F(SerializeTrack, KeysArePresentOnlyForValuesThatExist) {
  objc::Id text = NSString::make("text");
  objc::Id number = NSNumber::make(std::int64_t{3});
  struct Case {
    const char* what;
    objc::Id title, artist, image;
    Strings keys;
  } cases[] = {
      {"strings and an image", text, text, fakes::makeImage(1), {"artwork", "subtitle", "title"}},
      {"strings, no image", text, text, nullptr, {"subtitle", "title"}},
      {"no title", nullptr, text, nullptr, {"subtitle"}},
      {"no album artist", text, nullptr, fakes::makeImage(1), {"artwork", "title"}},
      {"nothing at all", nullptr, nullptr, nullptr, {}},
      {"a title that is not a string", number, text, nullptr, {"subtitle"}},
      {"an album artist that is not a string", text, number, nullptr, {"title"}},
      {"an image that is not an image", text, text, text, {"subtitle", "title"}},
  };
  // The queue can be empty because the track and image to serialize are passed as arguments.
  objc::Id manager = queueManager({}, 0);
  for (const Case& c : cases) {
    objc::Id track = fakes::makeTrack(c.title, c.artist, nullptr, "t");
    objc::Id metadata = serialize(manager, track, c.image);
    // With no values at all the answer must still be a dictionary, an empty one, and not nil.
    ASSERT_NE(asDictionary(metadata), nullptr) << c.what;
    EXPECT_EQ(fakes::keysOf(asDictionary(metadata)), c.keys) << c.what;
    // Cases that leave the title out have nothing to compare. Where it is kept, it must be the
    // track's own title object.
    if (asDictionary(metadata)->objectForKey(kTitle)) {
      EXPECT_EQ(asDictionary(metadata)->objectForKey(kTitle).get(), c.title.get()) << c.what;
    }
  }
}

TEST_F(SerializeTrack, EachCallBuildsANewDictionary) {
  objc::Id manager = queueManager({}, 0);
  objc::Id track = fakes::makeTrack("A");
  // Both returned handles last until the comparison is done, so the second dictionary cannot reuse
  // the address of a freed first one.
  EXPECT_NE(serialize(manager, track, nullptr).get(), serialize(manager, track, nullptr).get());
}

// The fixed title shows that this override ran, and the track's real title, stored as the
// subtitle, shows which track it was given. It ignores the image, so no artwork key appears.
objc::Id customMetadata(id, SEL, id track, id) {
  auto metadata = NSMutableDictionary::make();
  metadata->setObject(NSString::make("custom"), kTitle);
  metadata->setObject(objc::send<objc::Id>(track, sel_registerName("title")), kSubtitle);
  return metadata;
}

// The completion reaches serializeTrack:image: through dispatch, so an override wins.
TEST_F(SerializeTrack, ASubclassOverrideIsWhatTheMessageCarries) {
  static Class custom = [] {
    Class cls = objc::defineClass("CustomMetadataQueueManager", fakes::queueManagerClass());
    objc::addMethod(cls, sel_registerName("serializeTrack:image:"), customMetadata);
    return cls;
  }();
  objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A")}, 0, custom);
  // At index 0 the next track is A. Its request stays pending until it is completed below, and
  // only then is the override asked.
  send(manager, "fetchPelquin");
  auto requests = fakes::takeRequests(fetcher);
  ASSERT_EQ(requests.size(), 1u);
  fakes::complete(requests[0], fakes::makeImage(1));
  auto metadata = metadataSent();
  ASSERT_EQ(metadata.size(), 1u);
  // An image was delivered, yet artwork is absent: nothing is added to what the override built.
  EXPECT_EQ(fakes::keysOf(metadata[0]), (Strings{"subtitle", "title"}));
  EXPECT_EQ(asString(metadata[0]->objectForKey(kTitle))->str(), "custom");
  EXPECT_EQ(asString(metadata[0]->objectForKey(kSubtitle))->str(), "A");
}

// What the override of serializeTrack:image: answers.
objc::Id serializedAnswer;

// A method implementation is a plain function and can capture nothing, so each case hands over its
// answer through the variable above.
objc::Id answerSerialized(id, SEL, id, id) { return serializedAnswer; }

// What the override returns is what goes out, as it is. Any other object would make the
// send raise, and sends nothing; nil is a message without metadata, as when nothing is
// next.
TEST_F(SerializeTrack, WhatTheOverrideReturnsIsSentAnotherObjectNothing) {
  static Class answering = [] {
    Class cls = objc::defineClass("AnsweringMetadataQueueManager", fakes::queueManagerClass());
    objc::addMethod(cls, sel_registerName("serializeTrack:image:"), answerSerialized);
    return cls;
  }();
  auto own = NSMutableDictionary::make();
  own->setObject(NSString::make("their own"), NSString::make("note"));
  struct Case {
    const char* what;
    objc::Id answer;
    // "(untitled)" stands for a message whose metadata has no title, "none" for a message without
    // metadata, and an empty list for no message at all.
    Strings announced;
  } cases[] = {
      {"a dictionary of its own", own, {"(untitled)"}},
      {"an empty dictionary", NSMutableDictionary::make(), {"(untitled)"}},
      {"a string", NSString::make("title"), {}},
      {"a number", NSNumber::make(std::int64_t{1}), {}},
      {"nil", nullptr, {"none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serializedAnswer = c.answer;
    // A new manager has no last sent track, so fetchPelquin requests artwork in each case.
    objc::Id manager = queueManager({fakes::makeTrack("X"), fakes::makeTrack("A")}, 0, answering);
    fakes::clearSentMessages();
    send(manager, "fetchPelquin");
    for (fakes::FetchRequest& request : fakes::takeRequests(fetcher))
      fakes::complete(std::move(request), fakes::makeImage(1));
    EXPECT_EQ(announcements(), c.announced);
    auto metadata = metadataSent();
    // Only a dictionary answer leaves metadata to inspect. The pointer comparison rules out a copy
    // or a merged dictionary.
    if (asDictionary(c.answer)) {
      ASSERT_EQ(metadata.size(), 1u);
      EXPECT_EQ(metadata[0].get(), c.answer.get());
    }
  }
  serializedAnswer = nullptr;
}

}  // namespace
