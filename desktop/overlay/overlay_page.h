// The page of listen --http: the next track's cover, title and album artist over a
// transparent background, for a browser source of a stream overlay. It is one static
// document; its script follows /events and changes the page in place, so nothing the
// bus sent is ever put into markup (only into text nodes and a URL of a checked id).
//
// Query parameters: app=APP shows that app only (an id the bundle-identifier rule
// refuses shows nothing), else the app announced last; size=N the font size in pixels
// (8 to 200, 28 by default).
#pragma once

#include <string>

namespace ctl {

// The HTML of the page.
const std::string& overlayPage();
// The Content-Security-Policy of every answer: nothing but this page's own style and
// script (by their digests), images and event streams from this server.
const std::string& overlayContentSecurityPolicy();

}  // namespace ctl
