// The settings gate against arbitrary bytes as the settings file: its answer for the
// music app must be what a plain reading of libplist's parse says, and it must neither
// crash nor leak.
//
// The plain reading: bytes that libplist cannot parse, a root that is no dictionary, a
// key that libplist cannot give back or nesting deeper than the reader's bound anywhere
// in it, no entry under the app's bundle identifier (the last one wins when the key
// repeats), or an entry of another kind than boolean, integer, real or string: enabled. A boolean
// or a number is false at zero; a string is false unless, after white space, an
// optional sign and zeros, it starts with Y, y, T, t or a digit 1 to 9.
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/property_list.h"
#include "platform/foundation/string.h"
#include "startup/settings_gate.h"

namespace {

constexpr const char* kBundle = "com.google.PlayMusic";

struct NodeFree {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
struct Free {
  void operator()(void* p) const noexcept { std::free(p); }
};

bool isWhiteSpace(char c) { return std::string_view(" \t\n\r\f\v").find(c) != std::string_view::npos; }

bool stringReadsTrue(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isWhiteSpace(s[i])) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i == s.size()) return false;
  return std::string_view("YyTt123456789").find(s[i]) != std::string_view::npos;
}

// The text of the key of dictionary entry `value`, as libplist's binary writer keeps it;
// nothing when libplist cannot give it back. Its own key getter aborts on a key holding
// a NUL, so the key goes through the writer and is read back as a string.
std::optional<std::string> keyOf(plist_t value) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(plist_dict_item_get_key(value), &bytes, &length);
  std::unique_ptr<char, decltype(&plist_to_bin_free)> owned(bytes, plist_to_bin_free);
  plist_t raw = nullptr;
  if (bytes) plist_from_bin(bytes, length, &raw);
  std::unique_ptr<void, NodeFree> string(raw);
  uint64_t size = 0;
  const char* text = string ? plist_get_string_ptr(string.get(), &size) : nullptr;
  if (!text) return std::nullopt;
  return std::string(text, size);
}

// Calls `visit` with each entry of `dict`.
template <class Visit>
void forEachEntry(plist_t dict, Visit&& visit) {
  plist_dict_iter raw = nullptr;
  plist_dict_new_iter(dict, &raw);
  std::unique_ptr<void, Free> iter(raw);
  for (;;) {
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter.get(), nullptr, &value);
    if (!value) return;
    visit(value);
  }
}

// Whether every key inside `node`, at nesting `depth`, can be read, and nothing lies
// deeper than the reader's bound.
bool readable(plist_t node, int depth) {
  if (depth > foundation::kMaxPropertyListDepth) return false;
  bool ok = true;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (uint32_t i = 0; ok && i < plist_array_get_size(node); ++i)
      ok = readable(plist_array_get_item(node, i), depth + 1);
  } else if (plist_get_node_type(node) == PLIST_DICT) {
    forEachEntry(node, [&](plist_t value) { ok = ok && keyOf(value) && readable(value, depth + 1); });
  }
  return ok;
}

// The last entry of `dict` under `key`, or null.
plist_t lastEntry(plist_t dict, std::string_view key) {
  plist_t found = nullptr;
  forEachEntry(dict, [&](plist_t value) {
    if (keyOf(value) == key) found = value;
  });
  return found;
}

bool plainAnswer(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return true;
  plist_t raw = nullptr;
  plist_from_memory(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), &raw);
  std::unique_ptr<void, NodeFree> root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return true;
  // Nesting past the reader's bound (a stack's worth of recursion; a real settings file
  // is two levels deep), or a key that cannot be read, makes the file unreadable.
  if (!readable(root.get(), 0)) return true;
  plist_t value = lastEntry(root.get(), kBundle);
  switch (value ? plist_get_node_type(value) : PLIST_NONE) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(value, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      uint64_t n = 0;
      plist_get_uint_val(value, &n);
      return n != 0;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(value, &d);
      return d != 0;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(value, &length);
      return stringReadsTrue(text ? std::string_view(text, length) : std::string_view());
    }
    default: return true;
  }
}

std::string home;
std::string settingsFile;

void removeHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

}  // namespace

// A home of the fuzzer's own, never the user's: the gate reads the file from there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelquin-fuzz-settings-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  home = pattern;
  std::atexit(removeHome);
  ::setenv("HOME", home.c_str(), 1);
  std::filesystem::create_directories(home + "/Library/Preferences");
  settingsFile = home + "/Library/Preferences/" PELQUIN_SERVICE_ID ".plist";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(settingsFile.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fclose(file) != 0) std::abort();

  const bool expected = plainAnswer(data, size);
  const bool answer = isAppEnabled(NSString::make(kBundle).get());
  if (answer != expected) {
    std::fprintf(stderr, "settings gate says %s, the plain reading %s\n", answer ? "enabled" : "disabled",
                 expected ? "enabled" : "disabled");
    std::abort();
  }
  return 0;
}
