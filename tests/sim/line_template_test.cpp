// What a listen --format template makes of each kind of message (the exact line), which
// messages get a line at all, and what it refuses, with the position.
#include <gtest/gtest.h>

#include <string>

#include "desktop/ctl/tool.h"
#include "desktop/output/line_template.h"
#include "platform/foundation/data.h"

namespace {

using namespace std::string_literals;
using ctl::LineTemplate;
using ctl::Received;

// The three kinds of message a template meets, as listen makes them of the bus.
class Messages {
public:
  // The flag is set apart from the name, since base() does not derive one from the other. There is
  // no track, so {{^title}} shows its text for this message too.
  Received registration() const {
    Received message = base("/registerApp");
    message.registration = true;
    return message;
  }

  // Named like next() but without a track, so title, subtitle and artwork are all missing and
  // their inverted sections show.
  Received nothingNext() const { return base("/nextTrack"); }

  // One cover pointer goes into the track and is also the key in buffers, which ties the artwork
  // to its details. Size, dimensions and file are read from that entry: artwork.bytes gives 6349
  // although cover_ itself holds four bytes. bare() relies on the same key.
  Received next(std::string title, std::string subtitle = "Mira Solen") const {
    Received message = base("/nextTrack");
    message.next = ctl::Track{std::move(title), std::move(subtitle), cover_.get()};
    message.buffers[cover_.get()] = ctl::Buffer{6349, std::pair{60, 60}, "/tmp/art/002-Paper-Lanterns.png"};
    return message;
  }

  // A cover that is no PNG and was not saved, and no subtitle at all.
  Received bare(std::string title) const {
    // Overwrites the entry next() made under the same key, so the message still has a single
    // cover. Its dimensions and file are now unset and only the byte count is left, which renders
    // as [||12].
    Received message = next(std::move(title));
    message.next->subtitle.reset();
    message.buffers[cover_.get()] = ctl::Buffer{12, std::nullopt, std::nullopt};
    return message;
  }

private:
  static Received base(const std::string& name) {
    Received message;
    message.name = PELQUIN_SERVICE_ID + name;
    message.app = "com.google.PlayMusic";
    return message;
  }

  // Owned here so that one pointer serves as the key in the messages made from this object; the
  // tests keep the object alive while they use them.
  objc::Ref<NSData> cover_ = NSData::make({0x89, 'P', 'N', 'G'});
};

// format and line are std::string so that a row can hold a NUL through the s suffix; a plain
// literal would be cut at the first one.
struct TemplateCase {
  const char* what;
  std::string format;
  Received message;
  std::string line;
};

// How values are escaped depends on the sections around them, the inner one working first. For
// json around markup, a"b\c& becomes a&quot;b\c&amp; and only then is the backslash doubled; the
// other way round, a backslash would also stand before &quot;. Polybar puts U+200B after each % of
// a value but leaves the template's own %{F#f00} alone.
TEST(LineTemplate, MakesTheExactLineOfEachMessage) {
  Messages m;
  const std::string longTitle(300, 'x');
  // One character of four bytes tells a count of characters from a count of bytes: four of these
  // under truncate 3 must give two and the ellipsis.
  const std::string note = "\xf0\x9f\x8e\xb5";  // U+1F3B5, four bytes
  // The ellipsis counts towards a truncate limit: 300 x's under 10 leave nine and the ellipsis.
  // Characters are counted as they were before escaping, so an & is one, not the five of &amp;,
  // and no escape is cut in half. In the nested row the inner piece with its brackets, [ab…], is
  // five characters, so the outer limit of 6 leaves it whole. A closing tag repeats the number of
  // its opening tag.
  const TemplateCase cases[] = {
      {"every field", "{{app}}|{{title}}|{{subtitle}}|{{message}}", m.next("Paper Lanterns"),
       "com.google.PlayMusic|Paper Lanterns|Mira Solen|" PELQUIN_SERVICE_ID "/nextTrack"},
      {"the artwork", "{{artwork.width}}x{{artwork.height}} {{artwork.bytes}} {{ artwork.file }}",
       m.next("Paper Lanterns"), "60x60 6349 /tmp/art/002-Paper-Lanterns.png"},
      {"artwork that is no PNG, unsaved", "[{{artwork.width}}|{{artwork.file}}|{{artwork.bytes}}]",
       m.bare("t"), "[||12]"},
      {"a section shown", "{{#title}}next: {{title}}{{/title}}{{^title}}nothing next{{/title}}",
       m.next("Tidewater"), "next: Tidewater"},
      {"an inverted section shown", "{{#title}}next: {{title}}{{/title}}{{^title}}nothing next{{/title}}",
       m.nothingNext(), "nothing next"},
      {"an empty title is missing", "{{^title}}nothing next{{/title}}", m.next(""), "nothing next"},
      {"no subtitle, no separator", "{{title}}{{#subtitle}} - {{subtitle}}{{/subtitle}}", m.bare("Tidewater"),
       "Tidewater"},
      {"the artwork as a section", "{{#artwork}}{{artwork.width}}px{{/artwork}}{{^artwork}}none{{/artwork}}",
       m.nothingNext(), "none"},
      {"a registration's fields", "{{app}} {{message}}{{^title}} -{{/title}}", m.registration(),
       "com.google.PlayMusic " PELQUIN_SERVICE_ID "/registerApp -"},
      {"comments and new delimiters", "{{! why }}{{=<% %>=}}<% title %> {{title}}", m.next("T"),
       "T {{title}}"},
      {"the terminal's escapes by default", "{{title}}", m.next("a\nb\x1b[2J\\ \xff"),
       "a\\nb\\x1b[2J\\\\ \\xff"},
      {"a NUL inside a value", "[{{title}}]", m.next("a\0b"s), "[a\\x00b]"},
      {"a value is never a template", "{{title}}", m.next("{{app}} {{#x}}"), "{{app}} {{#x}}"},
      {"the template's own text as written", "\x1b[1m{{title}}\x1b[0m", m.next("T"), "\x1b[1mT\x1b[0m"},
      {"markup: values escaped, tags kept", "{{#markup}}<b>{{title}}</b> {{subtitle}}{{/markup}}",
       m.next("Tom & Jerry <3", "\"Q\" 'n' A"), "<b>Tom &amp; Jerry &lt;3</b> &quot;Q&quot; &#39;n&#39; A"},
      {"markup: controls and stray bytes escaped, a backslash kept", "{{#markup}}{{title}}{{/markup}}",
       m.next("a\tb\u0085c\xff\\d"), "a\\tb\\u0085c\\xff\\d"},
      {"json: a string's inside", "{\"t\": \"{{#json}}{{title}}{{/json}}\"}", m.next("say \"hi\"\\\n" + note),
       "{\"t\": \"say \\\"hi\\\"\\\\\\n" + note + "\"}"},
      {"json of markup: markup first", "{{#json}}{{#markup}}{{title}}{{/markup}}{{/json}}",
       m.next("a\"b\\c&"), "a&quot;b\\\\c&amp;"},
      {"polybar: no format tag can begin", "{{#polybar}}{{title}}{{/polybar}}%{F#f00}",
       m.next("100% %{A1:rm -rf ~:}x%{A}"), "100%\u200b %\u200b{A1:rm -rf ~:}x%\u200b{A}%{F#f00}"},
      {"truncate a field", "{{#truncate 10}}{{title}}{{/truncate 10}}", m.next(longTitle),
       std::string(9, 'x') + "\u2026"},
      {"truncate: as long as the limit, kept", "{{#truncate 3}}{{title}}{{/truncate 3}}", m.next("abc"),
       "abc"},
      {"truncate counts characters, not bytes", "{{#truncate 3}}{{title}}{{/truncate 3}}",
       m.next(note + note + note + note), note + note + "\u2026"},
      {"truncate: a stray byte is one character", "{{#truncate 3}}{{title}}{{/truncate 3}}",
       m.next("\xff\xfe\xfd\xfc"), "\\xff\\xfe\u2026"},
      {"truncate a composed piece", "{{#truncate 12}}{{title}} - {{subtitle}}{{/truncate 12}}!",
       m.next("Tidewater", "Northbound Trains"), "Tidewater -\u2026!"},
      {"truncate, then the terminal's escapes", "{{#truncate 3}}{{title}}{{/truncate 3}}", m.next("\n\n\n\n"),
       "\\n\\n\u2026"},
      {"truncate, then markup: no entity cut",
       "{{#markup}}{{#truncate 4}}{{title}}{{/truncate 4}}{{/markup}}", m.next("&&&&&&"),
       "&amp;&amp;&amp;\u2026"},
      {"truncate outside markup: still no entity cut",
       "{{#truncate 4}}{{#markup}}{{title}}{{/markup}}{{/truncate 4}}", m.next("<<<<<<"),
       "&lt;&lt;&lt;\u2026"},
      {"truncate inside truncate", "{{#truncate 6}}[{{#truncate 3}}{{title}}{{/truncate 3}}]{{/truncate 6}}",
       m.next("abcdef"), "[ab\u2026]"},
      {"truncate within a section", "{{#title}}{{#truncate 2}}{{title}}{{/truncate 2}}{{/title}}",
       m.next("abc"), "a\u2026"},
      {"a value holding NUL, truncated", "{{#truncate 3}}{{title}}{{/truncate 3}}", m.next("\0\0\0\0"s),
       "\\x00\\x00\u2026"},
  };
  for (const TemplateCase& c : cases) {
    // The constructor parses the template and throws on a bad one, so a malformed row ends the
    // test here and the rows after it do not run.
    LineTemplate format(c.format);
    EXPECT_EQ(format.render(c.message), c.line) << c.what;
  }
}

TEST(LineTemplate, PrintsANextTrackLineAlwaysAndARegistrationOnlyWhenItNamesTheMessage) {
  Messages m;
  // registration is whether a registration gets a line. Naming message in a section tag or inside
  // truncate is enough, as the last two rows show.
  struct {
    std::string format;
    bool registration;
  } cases[] = {
      {"{{title}}", false},
      {"{{^title}}nothing next{{/title}}", false},
      {"{{message}}", true},
      {"{{#title}}{{/title}}{{#message}}!{{/message}}", true},
      {"{{#truncate 5}}{{ message }}{{/truncate 5}}", true},
  };
  for (const auto& c : cases) {
    LineTemplate format(c.format);
    EXPECT_TRUE(format.prints(m.next("T"))) << c.format;
    EXPECT_TRUE(format.prints(m.nothingNext())) << c.format;
    EXPECT_EQ(format.prints(m.registration()), c.registration) << c.format;
  }
}

// Gives the text of the UsageError, or "taken" when the template is accepted, so one comparison
// covers both outcomes. Another type of exception is not caught and fails the test.
std::string refusal(const std::string& format) {
  try {
    LineTemplate refused(format);
  } catch (const ctl::UsageError& e) {
    return e.what();
  }
  return "taken";
}

TEST(LineTemplate, RefusesWhatIsNotWellFormedSayingWhere) {
  const std::string prefix = "listen: --format: ";
  // Follows the refusals of an unknown or empty name, so a new field or section changes this one
  // string and not each row.
  const std::string known =
      " (fields: app, title, subtitle, message, artwork.bytes, artwork.width, artwork.height, artwork.file; "
      "sections: those and artwork, #markup, #json, #polybar, #truncate N)";
  const std::string noDefault =
      "at character 1: default() is no more: {{title}}{{^title}}TEXT{{/title}} gives TEXT when title is "
      "missing";
  // Positions start at 1 and count characters, not bytes: after two é and a space, {{album}} is at
  // 4, though its byte offset is 5. In the changed-delimiters row the first tag takes 9 characters
  // and %#polybar% takes 10, so %#json% is at 20. A truncate length of 0, none at all, or one too
  // large for 64 bits gets the same refusal.
  const struct {
    std::string format, said;
  } cases[] = {
      // Once taken, and printed wrong or refused for another reason.
      {"{{default(title, \"x\", \"y\")}}", noDefault},
      {"{{default(title, \"a\\\"b\")}}", noDefault},
      {"{{default(title, \"}}\")}}", noDefault},
      {"{{title}} {{album}}", "at character 11: unknown field \"album\"" + known},
      {"{{defaults}}", "at character 1: unknown field \"defaults\"" + known},
      {"\u00e9\u00e9 {{album}}", "at character 4: unknown field \"album\"" + known},
      {"{{#title}}{{#year}}{{/year}}{{/title}}", "at character 11: unknown section \"year\"" + known},
      {"x{{}}", "at character 2: an empty tag \"\"" + known},
      {"ab{{title", "at character 3: unclosed tag"},
      {"{{#title}}x", "at character 1: unclosed section \"title\""},
      {"x{{/title}}", "at character 2: unopened section \"title\""},
      {"{{=x=}}", "at character 1: invalid set delimiter tag"},
      {"{{=% %=}}%#polybar%%#json%%title%%/json%%/polybar%",
       "at character 20: a function section inside another, after a change of delimiters"},
      {"{{{title}}}", "at character 1: a value left unescaped ({{{…}}} or {{&…}}); every value is escaped"},
      {"a {{& title}}", "at character 3: a value left unescaped ({{{…}}} or {{&…}}); every value is escaped"},
      {"{{> other}}", "at character 1: a partial ({{>…}}); a template is one piece"},
      {"{{markup}}", "at character 1: \"markup\" is a function, a section: {{#markup}}…{{/markup}}"},
      {"{{^json}}x{{/json}}", "at character 1: \"json\" is a function, which cannot be inverted"},
      {"{{#truncate 0}}x{{/truncate 0}}",
       "at character 1: \"truncate 0\" is a function, whose length is a whole number above 0: {{#truncate "
       "30}}"},
      {"{{#truncate}}x{{/truncate}}",
       "at character 1: \"truncate\" is a function, whose length is a whole number above 0: {{#truncate "
       "30}}"},
      {"{{#truncate 99999999999999999999}}x{{/truncate 99999999999999999999}}",
       "at character 1: \"truncate 99999999999999999999\" is a function, whose length is a whole number "
       "above 0: "
       "{{#truncate 30}}"},
      {"a\nb", "at character 2: a newline (a template makes one line)"},
      {"a\rb", "at character 2: a carriage return (a template makes one line)"},
      {"a\0b"s, "at character 2: a NUL"},
      {"{{\x1b}}", "at character 1: unknown field \"\\x1b\"" + known},
      {std::string(8193, 'x'), "a template of 8193 bytes (at most 8192)"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.format), prefix + c.said) << c.format;

  std::string deep;
  // Each tag is 10 characters long, so the 17th opening tag, the first one too deep, starts at
  // 161.
  for (int i = 0; i < 17; ++i) deep += "{{#title}}";
  for (int i = 0; i < 17; ++i) deep += "{{/title}}";
  EXPECT_EQ(refusal(deep), prefix + "at character 161: sections nested more than 16 deep");
  // Cutting 10 characters from each end removes the outermost pair and leaves 16 levels, the
  // deepest nesting that is accepted.
  EXPECT_EQ(refusal(deep.substr(10, deep.size() - 20)), "taken");
}

}  // namespace
