// NSURL: a parsed URL (uriparser).
//
// As the platform's URL does, it keeps the string it was made from and makes each
// component's text only when that is first asked for: a URL is made on the host's thread
// at every artwork request, and read, if at all, by the fetcher that takes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/foundation/string.h"

class PLATFORM_EXPORT NSURL final : public objc_object {
public:
  // Null for a null or malformed string, as the platform's URLWithString: yields nil.
  static objc::Ref<NSURL> URLWithString(const NSString* text);
  static Class classObject() noexcept;

  ~NSURL() override;

  // The string the URL was made from, as given.
  NSString* string() const noexcept { return text_.get(); }
  const std::string& absoluteString() const;
  // Lowercased; empty for a relative reference.
  const std::string& scheme() const;
  bool isFileURL() const noexcept { return isFile_; }
  // The path with percent-escapes decoded; empty when the URL has none.
  const std::string& path() const;

private:
  // A component's text, made by the first reader; safe to read from several threads
  // (a racing maker's copy is dropped).
  class LazyText {
  public:
    LazyText() = default;
    LazyText(const LazyText&) = delete;
    LazyText& operator=(const LazyText&) = delete;
    ~LazyText() { delete made_.load(std::memory_order_relaxed); }
    template <class Make>
    const std::string& get(Make&& make) const;

  private:
    mutable std::atomic<std::string*> made_{nullptr};
  };

  NSURL(const NSString* text, std::size_t schemeLength, bool isFile);

  objc::Ref<NSString> text_;
  std::size_t schemeLength_;  // the scheme is the text's first schemeLength_ characters
  bool isFile_;
  LazyText absolute_, scheme_, path_;
};

PLATFORM_EXPORT const NSURL* asURL(id obj) noexcept;
