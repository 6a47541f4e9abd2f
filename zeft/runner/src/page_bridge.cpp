/*
 * Connects the book's pages with the application: messages, navigations, page loads and title
 * changes come in, and events go out through the EventPoster. The scripts returned here run in the
 * page and post text through window.ipc, the object ipc_object_script creates.
 * dispatch_ipc_message checks the sender, compares the text with a few fixed strings and hands the
 * rest to parse_ipc_request, which reads JSON with a SAX handler. Scripts and dispatcher share
 * these message strings as literals, so a change to one side must be made on the other.
 */
#include "page_bridge.hpp"

#include <nlohmann/json.hpp>

#include "titles.hpp"
#include "url.hpp"

namespace zeft::runner {
namespace {

// The outer object counts as level 1, so 128 levels pass and the 129th is refused.
constexpr std::size_t kMaxJsonDepth = 128;

// Strict reading of one request object: tracks the members that matter at the
// top level and refuses duplicates, wrong types and deep nesting.
class RequestReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<std::string> type, url, file_name;
  bool failed = false;

  bool null() override { return scalar(false); }
  bool boolean(bool) override { return scalar(false); }
  bool number_integer(number_integer_t) override { return scalar(false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(false); }
  bool binary(binary_t&) override { return scalar(false); }
  // Only a string that directly follows a tracked key at the top level is stored. Elsewhere it is
  // treated like other scalars, so a document that is just a string fails.
  bool string(string_t& value) override {
    if (depth_ == 1 && pending_) {
      *pending_ = value;
      pending_ = nullptr;
      return true;
    }
    return scalar(false);
  }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  // Names inside nested values are ignored, so {"x":{"type":"a"}} sets no type. A tracked name may
  // appear once: {"type":"a","type":"b"} fails instead of letting one value win. Untracked names
  // may repeat.
  bool key(string_t& name) override {
    pending_ = nullptr;
    if (depth_ != 1) return true;
    std::optional<std::string>* slot = name == "type"       ? &type
                                       : name == "url"      ? &url
                                       : name == "fileName" ? &file_name
                                                            : nullptr;
    if (slot == nullptr) return true;
    if (seen(name)) return fail();
    seen_.push_back(name);
    pending_ = slot;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return fail(); }

 private:
  // Returning false makes the parser stop at once; the flag records that the refusal came from
  // this handler.
  bool fail() {
    failed = true;
    return false;
  }
  bool scalar(bool) {
    if (depth_ == 0) return fail();  // the value must be an object
    if (depth_ == 1 && pending_) {
      // A tracked member holds something other than a string: remember it as broken.
      wrong_type(pending_);
      pending_ = nullptr;
    }
    return true;
  }
  // Objects and arrays share this path. The outermost value must be an object, and a container
  // given for a tracked member, as in {"url":{}}, marks that member as broken while its contents
  // are still walked.
  bool open(bool object) {
    if (depth_ == 0 && !object) return fail();
    if (depth_ == 1 && pending_) {
      wrong_type(pending_);
      pending_ = nullptr;
    }
    if (++depth_ > kMaxJsonDepth) return fail();
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  // A linear search is enough, since only the three tracked names are ever stored.
  bool seen(const std::string& name) const {
    for (const auto& s : seen_)
      if (s == name) return true;
    return false;
  }
  // Does not end the parse, because a broken member matters only to requests that use it: a
  // zeft-open-online message with a good url and a numeric fileName is still accepted.
  void wrong_type(std::optional<std::string>* slot) { wrong_.push_back(slot); }

 public:
  bool member_has_wrong_type(const std::optional<std::string>* slot) const {
    for (const auto* s : wrong_)
      if (s == slot) return true;
    return false;
  }

 private:
  std::size_t depth_ = 0;
  std::optional<std::string>* pending_ = nullptr;
  std::vector<std::string> seen_;
  std::vector<const std::optional<std::string>*> wrong_;
};

}  // namespace

// Gives a request only when the text is one well-formed object, its type is known and the members
// that type needs are strings. Everything else, exceptions included, becomes nullopt, so the
// caller has a single failure case.
std::optional<RunnerIpcRequest> parse_ipc_request(std::string_view text) {
  RequestReader reader;
  bool ok = false;
  try {
    // The last argument asks for strict parsing, which refuses text left over after the object.
    ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
  } catch (...) {
    return std::nullopt;
  }
  if (!ok || reader.failed) return std::nullopt;
  // The slot must be one of the reader's own members, taken by reference, because wrong types are
  // recorded by address; a copy would not be found in that list.
  const auto valid = [&reader](const std::optional<std::string>& slot) {
    return slot.has_value() && !reader.member_has_wrong_type(&slot);
  };
  if (!valid(reader.type)) return std::nullopt;
  const std::string& tag = *reader.type;
  if (tag == "zeft-open-external" || tag == "zeft-open-online") {
    if (!valid(reader.url)) return std::nullopt;
    if (tag == "zeft-open-external") return ipc::OpenExternal{*reader.url};
    return ipc::OpenOnline{*reader.url};
  }
  if (tag == "zeft-download") {
    if (!valid(reader.url) || !valid(reader.file_name)) return std::nullopt;
    return EmbeddedDownloadRequest{*reader.url, *reader.file_name};
  }
  return std::nullopt;
}

void dispatch_ipc_message(const EventPoster& post, std::string_view sender_url, std::string_view text) {
  // Comes before any look at the text, so messages from pages outside the app's address are
  // dropped, fixed strings included.
  if (!is_app_url(sender_url)) return;
  // From an app page other than the entry page this text falls through to the JSON parser, which
  // rejects it, so nothing is posted.
  if (text == "zeft:book-ready" && is_entry_page(sender_url)) return post(event::BookReady{});
  if (text == "zeft:set-fullscreen:on") return post(event::SetFullscreen{true});
  if (text == "zeft:set-fullscreen:off") return post(event::SetFullscreen{false});
  if (text == "zeft:page-fullscreen:on") return post(event::PageFullscreen{true});
  if (text == "zeft:page-fullscreen:off") return post(event::PageFullscreen{false});
  const auto request = parse_ipc_request(text);
  if (!request) return;
  if (const auto* r = std::get_if<ipc::OpenExternal>(&*request)) return post(event::OpenExternal{r->url});
  if (const auto* r = std::get_if<ipc::OpenOnline>(&*request)) return post(event::OpenOnline{r->url});
  // The parser returns just three kinds of request and two were handled above, so this get cannot
  // throw.
  post(event::Download{std::get<EmbeddedDownloadRequest>(*request)});
}

NavigationDecision navigation_policy(const std::atomic<bool>& online_navigation_allowed, std::string_view url) {
  if (is_app_url(url) || url == "about:blank") return NavigationDecision::Allow;
  // The e-book reader shows each section in a frame loaded from a blob: address that the
  // book's own page made (blob:zeft://localhost/…); blobs of any other origin stay refused.
  if (constexpr std::string_view blob = "blob:"; url.starts_with(blob) && is_app_url(url.substr(blob.size())))
    return NavigationDecision::Allow;
  // The flag is read at each navigation, so a change applies from the next one on. Even when it is
  // set, only http addresses as judged by is_http_url pass.
  if (online_navigation_allowed.load() && is_http_url(url)) return NavigationDecision::Allow;
  return NavigationDecision::Deny;
}

// Posts the same event as the page's own book-ready message, so a single load of the entry page
// can produce it twice.
void on_page_load(const EventPoster& post, LoadPhase phase, std::string_view url) {
  if (phase == LoadPhase::Finished && is_app_url(url)) post(event::BookReady{});
}

// When the sanitizer yields nothing, no event is posted.
void on_title_changed(const EventPoster& post, std::string_view title) {
  if (auto clean = sanitize_page_title(title)) post(event::TitleChanged{std::move(*clean)});
}

std::string_view book_ready_script() {
  return R"JS((() => {
  const path = location.pathname.replace(/\/+$/, '');
  const own = (location.protocol === 'zeft:' && location.hostname === 'localhost') ||
    ((location.protocol === 'http:' || location.protocol === 'https:') && location.hostname === 'zeft.localhost');
  if (path !== '/index.html' || !own) return;
  let sent = false;
  const ready = () => {
    if (sent) return;
    sent = true;
    try { window.ipc.postMessage('zeft:book-ready'); } catch (_) {}
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }
  window.addEventListener('load', ready, { once: true });
})();)JS";
}

// Reports the page's own fullscreen changes and turns keys into requests. The key listener runs in
// the capture phase on window, so it acts before handlers deeper in the page. F11 asks for "off"
// if either native or page fullscreen is active, otherwise "on"; a held key is swallowed without
// repeating the request. Escape is taken only while __qvNativeFullscreenActive is true and
// otherwise reaches the page. The script only reads that flag, so the host has to keep it current.
std::string_view fullscreen_bridge_script() {
  return R"JS((() => {
  const post = (message) => { try { window.ipc.postMessage(message); } catch (_) {} };
  const inDomFullscreen = () => !!(document.fullscreenElement || document.webkitFullscreenElement ||
    document.mozFullScreenElement || document.msFullscreenElement);
  const onChange = () => post(inDomFullscreen() ? 'zeft:page-fullscreen:on' : 'zeft:page-fullscreen:off');
  for (const name of ['fullscreenchange', 'webkitfullscreenchange', 'mozfullscreenchange', 'MSFullscreenChange']) {
    document.addEventListener(name, onChange, true);
  }
  window.addEventListener('keydown', (event) => {
    if (event.key === 'F11') {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (!event.repeat) {
        post(window.__qvNativeFullscreenActive === true || inDomFullscreen()
          ? 'zeft:set-fullscreen:off' : 'zeft:set-fullscreen:on');
      }
    } else if (event.key === 'Escape' && window.__qvNativeFullscreenActive === true) {
      event.preventDefault();
      event.stopImmediatePropagation();
      post('zeft:set-fullscreen:off');
    }
  }, true);
})();)JS";
}

// The name goes unescaped into a single-quoted JavaScript string, so it must contain no quote or
// backslash. The property is neither writable nor configurable, so page code cannot replace it,
// and running the script twice in one document would throw. It must be in place before the other
// scripts post, because they swallow the error of a missing ipc and the message would be lost.
std::string ipc_object_script(std::string_view handler) {
  // The handler name is our own constant; it never comes from a page.
  return "(() => { const h = window.webkit.messageHandlers['" + std::string(handler) +
         "']; const ipc = Object.freeze({ postMessage: (text) => { h.postMessage(String(text)); } });"
         " Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false, enumerable: false "
         "}); })();";
}

// On zeft: pages, fetches media addresses itself and gives the elements blob URLs instead. The
// native setters, play and load are saved first, because the replacements call them. Addresses
// arrive by four routes: the src property, setAttribute, the Audio constructor and markup seen by
// the MutationObserver. Setting a blob URL triggers the observer again, but needsBridge rejects
// blob: addresses, so it does not go round in a loop.
std::string_view media_bridge_script() {
  // The blobs map holds one promise per address without its fragment, so a.mp3#t=5 and a.mp3 share
  // a fetch; a failed one is removed so that a later use can try again. The pending map names the
  // latest job of an element, and a job that finishes after a newer one began is ignored. A source
  // also registers its job on the parent media element, so play() there waits for the blob.
  return R"JS((() => {
  const own = location.protocol === 'zeft:';
  if (!own) return;
  const mediaProto = HTMLMediaElement.prototype;
  const srcDesc = Object.getOwnPropertyDescriptor(mediaProto, 'src');
  const sourceDesc = Object.getOwnPropertyDescriptor(HTMLSourceElement.prototype, 'src');
  const setAttr = Element.prototype.setAttribute;
  const getAttr = Element.prototype.getAttribute;
  const realPlay = mediaProto.play;
  const realLoad = mediaProto.load;
  const blobs = new Map();
  const pending = new WeakMap();
  const needsBridge = (value) => {
    try { return new URL(String(value), document.baseURI).protocol === 'zeft:'; } catch (_) { return false; }
  };
  const toBlobUrl = (value) => {
    const url = new URL(String(value), document.baseURI);
    url.hash = '';
    const key = url.href;
    if (!blobs.has(key)) {
      blobs.set(key, fetch(key).then((response) => {
        if (!response.ok) throw new Error('media request failed: ' + response.status);
        return response.blob();
      }).then((blob) => URL.createObjectURL(blob)).catch((error) => { blobs.delete(key); throw error; }));
    }
    return blobs.get(key);
  };
  const bridge = (element, value, apply) => {
    const job = toBlobUrl(value).then((blobUrl) => {
      if (pending.get(element) === job) { pending.delete(element); apply(blobUrl); }
    }, () => {
      if (pending.get(element) === job) { pending.delete(element); apply(String(value)); }
    });
    pending.set(element, job);
    return job;
  };
  const bridgeMedia = (media, value) => bridge(media, value, (blobUrl) => {
    srcDesc.set.call(media, blobUrl);
    if (media.autoplay) realPlay.call(media).catch(() => {});
  });
  const bridgeSource = (source, value) => {
    const media = source.parentElement instanceof HTMLMediaElement ? source.parentElement : null;
    const job = bridge(source, value, (blobUrl) => {
      sourceDesc.set.call(source, blobUrl);
      if (media) {
        realLoad.call(media);
        if (media.autoplay) realPlay.call(media).catch(() => {});
      }
    });
    if (media) pending.set(media, job);
  };
  Object.defineProperty(mediaProto, 'src', {
    configurable: true, enumerable: srcDesc.enumerable,
    get() { return srcDesc.get.call(this); },
    set(value) { if (needsBridge(value)) bridgeMedia(this, value); else { pending.delete(this); srcDesc.set.call(this, value); } },
  });
  Object.defineProperty(HTMLSourceElement.prototype, 'src', {
    configurable: true, enumerable: sourceDesc.enumerable,
    get() { return sourceDesc.get.call(this); },
    set(value) { if (needsBridge(value)) bridgeSource(this, value); else sourceDesc.set.call(this, value); },
  });
  Element.prototype.setAttribute = function (name, value) {
    if (String(name).toLowerCase() === 'src' && needsBridge(value)) {
      if (this instanceof HTMLMediaElement) return void bridgeMedia(this, value);
      if (this instanceof HTMLSourceElement) return void bridgeSource(this, value);
    }
    return setAttr.call(this, name, value);
  };
  mediaProto.play = function () {
    const job = pending.get(this);
    if (!job) return realPlay.call(this);
    return job.then(() => realPlay.call(this));
  };
  const RealAudio = window.Audio;
  const BridgedAudio = function Audio(src) {
    const audio = new RealAudio();
    if (src !== undefined) audio.src = src;
    return audio;
  };
  BridgedAudio.prototype = RealAudio.prototype;
  window.Audio = BridgedAudio;
  // Elements written in the page's HTML carry their address as an attribute.
  const adopt = (element) => {
    if (element instanceof HTMLMediaElement || element instanceof HTMLSourceElement) {
      const value = getAttr.call(element, 'src');
      if (value && needsBridge(value)) {
        if (element instanceof HTMLMediaElement) bridgeMedia(element, value); else bridgeSource(element, value);
      }
    }
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') { adopt(record.target); continue; }
      for (const node of record.addedNodes) {
        if (node.nodeType !== 1) continue;
        adopt(node);
        if (node.querySelectorAll) node.querySelectorAll('audio,video,source').forEach(adopt);
      }
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
})();)JS";
}

}  // namespace zeft::runner
