/*
 * Builds a self-contained HTML page and the server-sent events that feed it. watch_page puts the
 * scene's name into fixed text; the rest arrives later, when watch_event turns a WatchState into
 * JSON and the page's script hands it to show(). Each event carries the whole state, not a change
 * to it, so a page that missed some is right again after the next. The keys written in watch_event
 * and the fields read in show() have to change together.
 */
#include "tools/watch_page.h"

#include <cstdio>

namespace {

// Text for HTML: the five characters that could start markup.
std::string html_text(const std::string& text) {
    std::string out;
    // One pass over the input, so the & of an entity just written is not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A JSON string; bytes from 128 up pass as they are (scene names are
// bytes, and the page reads them as UTF-8).
std::string json_string(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because where char is signed a byte from 128 up would be negative, pass the c <
    // 0x20 test and be escaped as a control character.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c == '<') {
            // Never "</script>" or "<!--" inside a page, should a state be
            // embedded in one.
            out += "\\u003c";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

const char* const page_head = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>)";

// show() runs again for each event: figures keeps one element per image name, append moves an
// element already on the page, and names gone from the state are removed. src is set when the url
// differs, so an unchanged image is not fetched again. The status tests go in order, so a new run
// shows as rendering even while the last error's text is still displayed.
const char* const page_body = R"(</title>
<style>
  body { font-family: sans-serif; margin: 1.5em; background: #202124; color: #e8eaed; }
  h1 { font-size: 1.1em; font-weight: normal; }
  #status { color: #9aa0a6; }
  #error { display: none; white-space: pre-wrap; font-family: monospace; color: #ffb4ab;
           background: #3c1f1f; padding: 0.6em; border-radius: 4px; }
  #warnings { white-space: pre-wrap; font-family: monospace; color: #fdd663; }
  #images { display: flex; flex-wrap: wrap; gap: 1.5em; margin-top: 1em; }
  figure { margin: 0; }
  figure img { max-width: 90vw; image-rendering: pixelated; background: #000; }
  figure.missing img { display: none; }
  figcaption { color: #9aa0a6; font-size: 0.9em; margin-top: 0.3em; }
  .stale img { opacity: 0.5; }
</style>
</head>
<body>
<h1>kessa-watch: <span id="scene"></span></h1>
<div id="status">connecting...</div>
<div id="error"></div>
<div id="warnings"></div>
<div id="images"></div>
<script>
"use strict";
const images = document.getElementById("images");
const figures = new Map();

function show(state) {
  document.getElementById("scene").textContent = state.scene;
  let status;
  if (state.rendering) status = "rendering...";
  else if (state.error) status = "the last save did not render";
  else if (state.seconds >= 0) status = "rendered in " + state.seconds.toFixed(2) + " s";
  else status = "waiting";
  document.getElementById("status").textContent = status;
  const error = document.getElementById("error");
  error.textContent = state.error;
  error.style.display = state.error ? "block" : "none";
  document.getElementById("warnings").textContent = state.warnings.join("\n");
  const wanted = new Set();
  for (const image of state.images) {
    wanted.add(image.name);
    let figure = figures.get(image.name);
    if (!figure) {
      figure = document.createElement("figure");
      const img = document.createElement("img");
      img.alt = image.name;
      const caption = document.createElement("figcaption");
      caption.textContent = image.name;
      figure.append(img, caption);
      figures.set(image.name, figure);
    }
    images.append(figure);  // in the scene's order
    const img = figure.querySelector("img");
    figure.classList.toggle("missing", !image.present);
    figure.classList.toggle("stale", Boolean(state.error));
    if (image.present && img.getAttribute("src") !== image.url) img.src = image.url;
  }
  for (const [name, figure] of figures) {
    if (!wanted.has(name)) {
      figure.remove();
      figures.delete(name);
    }
  }
}

const events = new EventSource("/events");
events.onmessage = (message) => show(JSON.parse(message.data));
events.onerror = () => {
  document.getElementById("status").textContent = "kessa-watch is not answering";
};
</script>
</body>
</html>
)";

}  // namespace

// page_head stops inside the title element and page_body starts by closing it, so the name must go
// between them.
std::string watch_page(const std::string& scene) {
    return std::string(page_head) + html_text(scene) + " - kessa-watch" + page_body;
}

std::string watch_event(const WatchState& state) {
    std::string json = "{\"scene\":" + json_string(state.scene);
    json += ",\"run\":" + std::to_string(state.run);
    json += std::string(",\"rendering\":") + (state.rendering ? "true" : "false");
    json += ",\"error\":" + json_string(state.error);
    json += ",\"warnings\":[";
    // The comma goes before each item but the first, as JSON allows none at the end; no warnings
    // gives [].
    for (size_t i = 0; i < state.warnings.size(); ++i) {
        if (i > 0) json += ',';
        json += json_string(state.warnings[i]);
    }
    char seconds[32];
    // Three fixed decimals: 1.5 becomes 1.500, and the default -1 becomes -1.000, which show()
    // reads as no time to report.
    std::snprintf(seconds, sizeof seconds, "%.3f", state.seconds);
    json += std::string("],\"seconds\":") + seconds;
    json += ",\"images\":[";
    for (size_t i = 0; i < state.images.size(); ++i) {
        const WatchImage& image = state.images[i];
        if (i > 0) json += ',';
        json += "{\"name\":" + json_string(image.name) + ",\"url\":" + json_string(image.url) +
                ",\"present\":" + (image.present ? "true" : "false") + "}";
    }
    json += "]}";
    // The text holds no line end, so it is one data line.
    return "data: " + json + "\n\n";
}
