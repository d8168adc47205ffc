#include "desktop/output/line_template.h"

#include <kainjow/mustache.hpp>
#include <stdexcept>

#include "desktop/text/marked_text.h"

namespace ctl {

namespace {

namespace mustache = kainjow::mustache;

// The escapings owed by a value rendered now: one letter for each markup or json
// section being rendered around it, outermost first.
struct RenderState {
  std::string escapings;
};

void setWhenPresent(mustache::data& object, const std::string& name, const std::string& value) {
  if (!value.empty()) object.set(name, mustache::data(value));
}

mustache::data artworkData(const Buffer& artwork) {
  mustache::data object{mustache::data::type::object};
  object.set("bytes", mustache::data(std::to_string(artwork.bytes)));
  if (artwork.png) {
    object.set("width", mustache::data(std::to_string(artwork.png->first)));
    object.set("height", mustache::data(std::to_string(artwork.png->second)));
  }
  setWhenPresent(object, "file", artwork.file.value_or(""));
  return object;
}

mustache::data fieldData(const Received& message) {
  mustache::data fields{mustache::data::type::object};
  setWhenPresent(fields, "app", message.app);
  setWhenPresent(fields, "message", message.name);
  if (message.next) {
    setWhenPresent(fields, "title", message.next->title.value_or(""));
    setWhenPresent(fields, "subtitle", message.next->subtitle.value_or(""));
  }
  if (const Buffer* artwork = message.artwork()) fields.set("artwork", artworkData(*artwork));
  return fields;
}

// A section whose values owe one more escaping while it renders.
mustache::lambda2 escapingSection(RenderState& state, char escaping) {
  return [&state, escaping](const std::string& text, const mustache::renderer& render) {
    state.escapings += escaping;
    std::string inside = render(text);
    state.escapings.pop_back();
    return inside;
  };
}

mustache::lambda2 truncatingSection(std::size_t characters) {
  return [characters](const std::string& text, const mustache::renderer& render) {
    return truncated(render(text), characters);
  };
}

}  // namespace

LineTemplate::LineTemplate(std::string_view text) : text_(text), shape_(checkTemplate(text)) {}

bool LineTemplate::prints(const Received& message) const {
  return !message.registration || shape_.namesMessage;
}

std::string LineTemplate::render(const Received& message) const {
  RenderState state;
  mustache::data data = fieldData(message);
  data.set(std::string(kMarkupFunction), escapingSection(state, kMarkupEscaping));
  data.set(std::string(kJsonFunction), escapingSection(state, kJsonEscaping));
  data.set(std::string(kPolybarFunction), escapingSection(state, kPolybarEscaping));
  for (const auto& [name, characters] : shape_.truncations) data.set(name, truncatingSection(characters));
  // Parsed again for each message: kainjow's render keeps an error once it has one, and
  // a template is a line long.
  mustache::mustache format{text_};
  format.set_custom_escape(
      [&state](const std::string& value) { return markedValue(value, state.escapings); });
  std::string marked = format.render(data);
  // The check refuses whatever kainjow would fail on, so this is a fault here.
  if (!format.is_valid()) throw std::logic_error("listen: --format: " + format.error_message());
  return escaped(marked);
}

}  // namespace ctl
