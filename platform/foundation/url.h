// NSURL: a parsed URL (uriparser).
#pragma once

#include <string>

#include "platform/foundation/string.h"

class PLATFORM_EXPORT NSURL final : public objc_object {
public:
  // Null for a null or malformed string, as the platform's URLWithString: yields nil.
  static objc::Ref<NSURL> URLWithString(const NSString* text);
  static Class classObject() noexcept;

  const std::string& absoluteString() const noexcept { return text_; }
  const std::string& scheme() const noexcept { return scheme_; }
  bool isFileURL() const noexcept { return scheme_ == "file"; }
  // The path with percent-escapes decoded; empty when the URL has none.
  const std::string& path() const noexcept { return path_; }

private:
  NSURL(std::string text, std::string scheme, std::string path);
  std::string text_, scheme_, path_;
};

PLATFORM_EXPORT const NSURL* asURL(id obj) noexcept;
