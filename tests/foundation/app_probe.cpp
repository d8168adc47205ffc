// A tiny app for the bundle and home-directory tests: copied into a directory of the
// test's making, it prints what Foundation says about the process it runs in.
//
//   app_probe [--sandbox]   one "name=value" line each for bundlePath,
//                           bundleIdentifier, home and userHome
#include <cstdio>
#include <cstring>

#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/sandbox.h"
#include "platform/runtime/message.h"

namespace {

void print(const char* name, id value) {
  const NSString* text = asString(value);
  std::printf("%s=%s\n", name, text ? text->str().c_str() : "(null)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--sandbox") == 0) foundation::enterAppSandbox();
  // Through dispatch, as the library asks.
  objc::Id bundle = objc::sendId(objc_getClass("NSBundle"), sel_registerName("mainBundle"));
  print("bundlePath", NSBundle::mainBundle()->bundlePath());
  print("bundleIdentifier", objc::sendId(bundle, sel_registerName("bundleIdentifier")));
  print("home", NSHomeDirectory());
  print("userHome", NSHomeDirectoryForUser(NSUserName()));
  return 0;
}
