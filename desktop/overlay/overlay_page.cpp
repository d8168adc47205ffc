/*
 * Builds the overlay's HTML page and the Content-Security-Policy that lets it run. Both come from
 * the same style and script constants: the page embeds them and the policy names their SHA-256
 * digests, so an edit to either constant changes both together. Each string is made at the first
 * call and kept for the rest of the run, so callers may hold the reference.
 */
#include "desktop/overlay/overlay_page.h"

#include <nettle/base64.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdint>

namespace ctl {

namespace {

// The newline after the opening parenthesis belongs to the text and so to its digest. While
// `empty`, the overlay is hidden but keeps its space; with `nocover` the image gives up its space
// to the words.
constexpr const char* kStyle = R"(
html, body { margin: 0; background: transparent; }
body {
  --size: 28px;
  font: 600 var(--size)/1.25 "DejaVu Sans", "Helvetica Neue", Arial, sans-serif;
  color: #fff;
  text-shadow: 0 1px 3px #000, 0 0 8px rgba(0, 0, 0, 0.6);
}
#overlay { display: flex; align-items: center; gap: 0.5em; padding: 0.4em; }
#overlay.empty { visibility: hidden; }
#cover {
  width: 2.6em; height: 2.6em; flex: none; border-radius: 0.2em; object-fit: cover;
  box-shadow: 0 1px 4px rgba(0, 0, 0, 0.6);
}
#overlay.nocover #cover { display: none; }
#words { min-width: 0; }
#label { font-size: 0.5em; letter-spacing: 0.12em; text-transform: uppercase; opacity: 0.8; }
#title, #artist { max-width: 30em; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
#artist { font-size: 0.75em; font-weight: 400; opacity: 0.9; }
)";

// Without ?app the filter is null and every event is shown. A refused id becomes "", which equals
// no accepted app id, so the page stays empty. A missing or unreadable size parses to NaN, fails
// both comparisons and leaves 28px. The sequence in the cover's URL makes it a new address for
// each announcement, so the browser does not go on showing the app's previous cover.
constexpr const char* kScript = R"(
"use strict";
(() => {
  const params = new URLSearchParams(location.search);
  const bundleIdentifier = /^[A-Za-z0-9.-]{1,255}$/;
  const wanted = params.get("app");
  const app = wanted === null ? null
      : bundleIdentifier.test(wanted) && wanted !== "." && wanted !== ".." ? wanted : "";
  const size = Number.parseInt(params.get("size") || "", 10);
  if (size >= 8 && size <= 200) document.body.style.setProperty("--size", size + "px");
  const overlay = document.getElementById("overlay");
  const cover = document.getElementById("cover");
  const title = document.getElementById("title");
  const artist = document.getElementById("artist");
  const show = (next) => {
    if (app !== null && next.app !== app) return;
    title.textContent = next.text;
    artist.textContent = next.subtitle || "";
    if (next.cover) {
      cover.src = "/artwork/" + encodeURIComponent(next.app) + ".png?v=" + next.sequence;
      overlay.classList.remove("nocover");
    } else {
      cover.removeAttribute("src");
      overlay.classList.add("nocover");
    }
    overlay.classList.remove("empty");
  };
  new EventSource("/events").addEventListener("next", (event) => {
    let next;
    try { next = JSON.parse(event.data); } catch (_) { return; }
    show(next);
  });
})();
)";

// The result is a policy source with the single quotes its syntax asks for. 32 digest bytes give
// 44 base64 characters; the encoder adds no terminating zero, so the string takes its length from
// the array.
std::string digest(const std::string& text) {
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> sum{};
  sha256_digest(&context, sum.size(), sum.data());
  std::array<char, BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE)> encoded{};
  base64_encode_raw(encoded.data(), sum.size(), sum.data());
  return "'sha256-" + std::string(encoded.data(), encoded.size()) + "'";
}

}  // namespace

// The constants must sit directly between their tags: a browser hashes everything inside the
// element, and one added space would make it refuse the style or script.
const std::string& overlayPage() {
  static const std::string page = std::string(R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width">
<title>Up next</title>
<style>)") + kStyle + R"(</style>
</head>
<body>
<main id="overlay" class="empty nocover">
<img id="cover" alt="">
<div id="words"><div id="label">Up next</div><div id="title"></div><div id="artist"></div></div>
</main>
<script>)" + kScript + R"(</script>
</body>
</html>
)";
  return page;
}

// 'self' admits the covers and the event stream. base-uri, form-action and frame-ancestors do not
// fall back to default-src, so they are spelled out.
const std::string& overlayContentSecurityPolicy() {
  static const std::string policy =
      "default-src 'none'; style-src " + digest(kStyle) + "; script-src " + digest(kScript) +
      "; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'";
  return policy;
}

}  // namespace ctl
