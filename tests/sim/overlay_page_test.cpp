// The overlay's page and its content security policy: the policy allows exactly the
// page's own style and script (a byte changed in either and the browser runs neither),
// and nothing the bus sends can become markup.
#include <gtest/gtest.h>
#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdint>
#include <string>

#include "desktop/overlay/overlay_page.h"

namespace {

// The text between `open` and `close` in `page`.
std::string pageBetween(const std::string& page, const std::string& open, const std::string& close) {
  // When the opening tag is absent, end takes npos as well and the second search is not made. The
  // "(missing)" returned hashes to something the policy does not hold and lacks the script text
  // looked for below, so a lost tag fails both tests.
  auto start = page.find(open);
  auto end = start == std::string::npos ? start : page.find(close, start + open.size());
  if (end == std::string::npos) return "(missing)";
  return page.substr(start + open.size(), end - start - open.size());
}

// Makes the source expression a policy uses for inline code: the SHA-256 of the exact bytes
// between the tags, whitespace included, in base64 within single quotes.
std::string digestSource(const std::string& text) {
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> sum{};
  sha256_digest(&context, sum.size(), sum.data());
  // The 32 bytes of the digest take 44 characters with padding. The encoder writes no terminating
  // NUL, so the string below is built with an explicit length.
  std::array<char, BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE)> encoded{};
  base64_encode_raw(encoded.data(), sum.size(), sum.data());
  return "'sha256-" + std::string(encoded.data(), encoded.size()) + "'";
}

TEST(OverlayPage, ThePolicyAllowsThePagesOwnStyleAndScriptAndNothingElse) {
  const std::string& page = ctl::overlayPage();
  const std::string& policy = ctl::overlayContentSecurityPolicy();
  struct Case {
    const char* directive;
    std::string sources;
  };
  // The two digests are computed from the page as served, so an edit to the style or script needs
  // no change here, while a policy that was not updated with it fails.
  const Case cases[] = {
      {"default-src", "'none'"},
      {"style-src", digestSource(pageBetween(page, "<style>", "</style>"))},
      {"script-src", digestSource(pageBetween(page, "<script>", "</script>"))},
      {"img-src", "'self'"},
      {"connect-src", "'self'"},
      {"base-uri", "'none'"},
      {"form-action", "'none'"},
      {"frame-ancestors", "'none'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    std::string directive = std::string(c.directive) + " " + c.sources;
    // The policy is wrapped in separators so that its first and last directives match like those
    // between. The closing semicolon makes the match exact: "img-src 'self' data:" would not pass
    // for "img-src 'self'".
    EXPECT_NE(("; " + policy + ";").find("; " + directive + ";"), std::string::npos) << policy;
  }
  // The search starts after the first element has closed. A second one would not be covered by the
  // digest, which is taken from the first alone.
  EXPECT_EQ(page.find("<style>", page.find("</style>")), std::string::npos) << "one style";
  EXPECT_EQ(page.find("<script>", page.find("</script>")), std::string::npos) << "one script";
}

TEST(OverlayPage, TheScriptPutsWhatTheBusSentIntoTextOnly) {
  const std::string script = pageBetween(ctl::overlayPage(), "<script>", "</script>");
  struct Case {
    const char* needle;
    bool present;
  };
  // The two needles that must be present also keep an empty or missing script from passing merely
  // because it holds none of the forbidden calls.
  const Case cases[] = {
      {"textContent", true},
      {"encodeURIComponent(next.app)", true},
      {"innerHTML", false},
      {"outerHTML", false},
      {"insertAdjacentHTML", false},
      {"document.write", false},
      {"eval(", false},
      {"new Function", false},
      {"setAttribute(\"on", false},
  };
  for (const Case& c : cases) EXPECT_EQ(script.find(c.needle) != std::string::npos, c.present) << c.needle;
}

}  // namespace
