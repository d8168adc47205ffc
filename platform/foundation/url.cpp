#include "platform/foundation/url.h"

#include <uriparser/Uri.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace {

// ASCII only, as URL schemes are: no locale look-up per character.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool isFileScheme(std::string_view scheme) {
  constexpr std::string_view kFile = "file";
  if (scheme.size() != kFile.size()) return false;
  for (std::size_t i = 0; i < kFile.size(); ++i)
    if (lower(scheme[i]) != kFile[i]) return false;
  return true;
}

std::string_view textOf(const UriTextRangeA& range) {
  return range.first ? std::string_view(range.first, static_cast<std::size_t>(range.afterLast - range.first))
                     : std::string_view();
}

void appendUnescaped(std::string& out, std::string_view text) {
  if (text.find('%') == std::string_view::npos) {
    out += text;
    return;
  }
  std::string escaped(text);
  const char* end = uriUnescapeInPlaceExA(escaped.data(), URI_FALSE, URI_BR_DONT_TOUCH);
  out.append(escaped.data(), static_cast<std::size_t>(end - escaped.data()));
}

// Room for what uriparser allocates while parsing a URL of ordinary length (one node per
// path segment, a host's address): URLs are parsed on the host's thread at every
// artwork request, and this keeps malloc out of it. A URL that needs more is parsed
// again on the heap.
class ParseArena {
public:
  ParseArena() noexcept {
    manager_.malloc = allocate;
    manager_.calloc = uriEmulateCalloc;
    manager_.realloc = reallocateNothing;
    manager_.reallocarray = uriEmulateReallocarray;
    manager_.free = freeNothing;
    manager_.userData = this;
  }
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;

  UriMemoryManager* manager() noexcept { return &manager_; }

private:
  static void* allocate(UriMemoryManager* manager, std::size_t size) {
    auto* arena = static_cast<ParseArena*>(manager->userData);
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    std::size_t rounded = (size + kAlign - 1) / kAlign * kAlign;
    if (rounded > sizeof arena->bytes_ - arena->used_) return nullptr;  // the parse then fails
    void* block = arena->bytes_ + arena->used_;
    arena->used_ += rounded;
    return block;
  }
  static void* reallocateNothing(UriMemoryManager*, void*, std::size_t) { return nullptr; }
  static void freeNothing(UriMemoryManager*, void*) {}

  alignas(std::max_align_t) unsigned char bytes_[1024];
  std::size_t used_ = 0;
  UriMemoryManager manager_{};
};

// Owns one uriparser parse; its ranges point into the text it was given.
class ParsedUri {
public:
  explicit ParsedUri(std::string_view text) {
    const char* first = text.data();
    const char* afterLast = first + text.size();
    const char* error = nullptr;
    int r = uriParseSingleUriExMmA(&uri_, first, afterLast, &error, arena_.manager());
    if (r == URI_ERROR_MALLOC) {
      heap_ = true;
      uri_ = {};
      r = uriParseSingleUriExA(&uri_, first, afterLast, &error);
    }
    ok_ = r == URI_SUCCESS;
  }
  // Nothing to walk when the parse stayed in the arena: all of it goes with the arena.
  ~ParsedUri() {
    if (ok_ && heap_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const noexcept { return ok_; }
  // Where the scheme lies in the parsed text; empty for a relative reference.
  std::string_view schemeText() const noexcept { return textOf(uri_.scheme); }

  // Decoded segments joined by "/"; rooted when the URL has an authority or an absolute
  // path. A trailing slash is dropped, as the platform's path drops it.
  std::string path() const {
    if (!uri_.pathHead) return uri_.absolutePath ? "/" : "";
    std::string path = uri_.hostText.first || uri_.absolutePath ? "/" : "";
    for (const UriPathSegmentA* segment = uri_.pathHead; segment; segment = segment->next) {
      if (segment != uri_.pathHead) path += '/';
      appendUnescaped(path, textOf(segment->text));
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }

private:
  ParseArena arena_;
  UriUriA uri_;  // written whole by the parse, and read only after one that succeeded
  bool heap_ = false;
  bool ok_ = false;
};

}  // namespace

template <class Make>
const std::string& NSURL::LazyText::get(Make&& make) const {
  std::string* text = made_.load(std::memory_order_acquire);
  if (text) return *text;
  auto mine = std::make_unique<std::string>(make());
  if (made_.compare_exchange_strong(text, mine.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return *mine.release();
  return *text;  // another reader made it first
}

NSURL::NSURL(const NSString* text, std::size_t schemeLength, bool isFile)
    // Strings are immutable: holding one is as good as a copy.
    : objc_object(classObject()),
      text_(const_cast<NSString*>(text)),
      schemeLength_(schemeLength),
      isFile_(isFile) {}

NSURL::~NSURL() = default;

Class NSURL::classObject() noexcept { return &foundation::urlClass.cls; }

// Parsed now, so that a malformed string yields nil; the components are made when asked.
objc::Ref<NSURL> NSURL::URLWithString(const NSString* text) {
  // The platform yields nil for an empty string as for a malformed one.
  if (!text || text->view().empty()) return nullptr;
  ParsedUri uri(text->view());
  if (!uri.ok()) return nullptr;
  // uriparser accepts no leading characters before a scheme, so it starts the text.
  std::string_view scheme = uri.schemeText();
  return objc::Ref<NSURL>::adopt(new NSURL(text, scheme.size(), isFileScheme(scheme)));
}

const std::string& NSURL::absoluteString() const {
  return absolute_.get([this] { return text_->str(); });
}

const std::string& NSURL::scheme() const {
  return scheme_.get([this] { return lowercase(text_->view().substr(0, schemeLength_)); });
}

// The same text parses the same way, so the path is read from a second parse.
const std::string& NSURL::path() const {
  return path_.get([this] {
    ParsedUri uri(text_->view());
    return uri.ok() ? uri.path() : std::string();
  });
}

const NSURL* asURL(id obj) noexcept {
  return objc::isKindOf(obj, NSURL::classObject()) ? static_cast<const NSURL*>(obj) : nullptr;
}
