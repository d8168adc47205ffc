#include "platform/foundation/url.h"

#include <uriparser/Uri.h>

#include <algorithm>
#include <cctype>

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string textOf(const UriTextRangeA& range) {
  return range.first ? std::string(range.first, range.afterLast) : std::string();
}

std::string unescaped(std::string text) {
  if (text.empty()) return text;
  const char* end = uriUnescapeInPlaceExA(text.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  text.resize(static_cast<std::size_t>(end - text.data()));
  return text;
}

// Owns one uriparser parse; its ranges point into the text it was given.
class ParsedUri {
public:
  explicit ParsedUri(std::string_view text) {
    const char* error = nullptr;
    ok_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), &error) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const noexcept { return ok_; }
  std::string scheme() const { return lowercase(textOf(uri_.scheme)); }

  // Decoded segments joined by "/"; rooted when the URL has an authority or an absolute
  // path. A trailing slash is dropped, as the platform's path drops it.
  std::string path() const {
    if (!uri_.pathHead) return uri_.absolutePath ? "/" : "";
    std::string path = uri_.hostText.first || uri_.absolutePath ? "/" : "";
    for (const UriPathSegmentA* segment = uri_.pathHead; segment; segment = segment->next) {
      if (segment != uri_.pathHead) path += '/';
      path += unescaped(textOf(segment->text));
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

private:
  UriUriA uri_{};
  bool ok_ = false;
};

}  // namespace

NSURL::NSURL(std::string text, std::string scheme, std::string path)
    : objc_object(classObject()), text_(std::move(text)), scheme_(std::move(scheme)), path_(std::move(path)) {}

Class NSURL::classObject() noexcept { return &foundation::urlClass.cls; }

objc::Ref<NSURL> NSURL::URLWithString(const NSString* text) {
  // The platform yields nil for an empty string as for a malformed one.
  if (!text || text->view().empty()) return nullptr;
  ParsedUri uri(text->view());
  if (!uri.ok()) return nullptr;
  return objc::Ref<NSURL>::adopt(new NSURL(text->str(), uri.scheme(), uri.path()));
}

const NSURL* asURL(id obj) noexcept {
  return objc::isKindOf(obj, NSURL::classObject()) ? static_cast<const NSURL*>(obj) : nullptr;
}
