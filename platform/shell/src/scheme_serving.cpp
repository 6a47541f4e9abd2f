// The studio's schemes: qv: serves the studio pages and parked byte answers,
// qv-asset: the local files the user opened (whole or by byte range).
#include <libsoup/soup.h>
#include <gio/gunixinputstream.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

#include "platform/mime.hpp"
#include "platform/shell/byte_range.hpp"
#include "shell_impl.hpp"

namespace platform::shell {
namespace {

// 8 << 20 is 8,388,608 bytes (8 MiB). It is handed to plan_range because a partial answer is read
// into memory in full before it is sent, unlike a whole file, which is streamed.
constexpr std::uint64_t kMaxRangeChunk = 8ull << 20;

// Sends a body that is already in memory. The stream takes its own reference to body, so the
// caller still drops the one it holds, and may do so as soon as this returns.
void finish_with(WebKitURISchemeRequest* request, int status, const char* reason, GBytes* body,
                 const char* content_type, const std::vector<std::pair<std::string, std::string>>& headers) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The reason phrase doubles as the body, so a 404 answer reads "Not Found" on the page as well.
void finish_text(WebKitURISchemeRequest* request, int status, const char* reason,
                 const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  GBytes* body = g_bytes_new(reason, std::strlen(reason));
  finish_with(request, status, reason, body, "text/plain; charset=utf-8", headers);
  g_bytes_unref(body);
}

// The host and the path of a scheme request.
std::optional<std::pair<std::string, std::string>> host_and_path(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // G_URI_FLAGS_ENCODED keeps the percent escapes in the parts, so the path comes back undecoded
  // and callers must decode it themselves. G_URI_FLAGS_NON_DNS stops the host from being treated
  // as a DNS name.
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (parsed == nullptr) return std::nullopt;
  const char* host = g_uri_get_host(parsed);
  std::optional<std::pair<std::string, std::string>> out;
  // Host and path belong to parsed, so they are copied into strings before it is released. An
  // address without a host leaves out empty, the same result as one that does not parse.
  if (host != nullptr) out.emplace(host, g_uri_get_path(parsed));
  g_uri_unref(parsed);
  return out;
}

// The path part of a scheme request, when its host is "localhost".
std::optional<std::string> localhost_path(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
  if (parsed == nullptr) return std::nullopt;
  std::optional<std::string> path;
  const char* host = g_uri_get_host(parsed);
  if (host != nullptr && std::string_view(host) == "localhost") path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return path;
}

// The answer to a byte-body call: the same envelope a script-message reply carries, as the response body.
// The request is finished on the main thread.
class SchemeReply : public InvokeReply, public std::enable_shared_from_this<SchemeReply> {
 public:
  // The reference taken here keeps the request alive until the destructor's job on the main thread
  // gives it back, however late the command answers.
  explicit SchemeReply(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~SchemeReply() override {
    auto* request = request_;
    // The members are copied to locals because the job may run after this object is gone, and
    // shared_from_this cannot be used in a destructor. If no answer was ever given, the job sends
    // an error so that the page's call does not wait forever.
    const bool answered = answered_;
    run_on_main([request, answered] {
      if (!answered) answer(request, dump(Json{{"ok", false}, {"error", "the call was dropped"}}), "application/json");
      g_object_unref(request);
    });
  }
  void resolve_json(std::string json_text) override {
    // json_text is spliced in as it is, so it must already be valid JSON: the text 3 gives
    // {"ok":true,"value":3}.
    finish(std::string(R"({"ok":true,"value":)") + json_text + "}", "application/json");
  }
  void resolve_bytes(std::vector<std::uint8_t> bytes) override {
    // Bytes go out bare, without the envelope; the content type is what sets them apart from a
    // JSON answer.
    finish(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
  }
  void reject(std::string text) override { finish(dump(Json{{"ok", false}, {"error", text}}), "application/json"); }

 private:
  static void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    // The HTTP status is 200 even for a rejected call. Success or failure is told by the "ok"
    // field in the body.
    finish_with(request, 200, "OK", bytes, type, {{"Cache-Control", "no-store"}});
    g_bytes_unref(bytes);
  }
  void finish(std::string body, const char* type) {
    // The first answer wins. The atomic exchange lets commands answer from another thread, and a
    // second resolve or reject does nothing.
    if (answered_.exchange(true)) return;
    // The job holds a reference to this object, so the destructor cannot release the request
    // before the answer is sent. type is captured as a bare pointer, so it must outlive the job;
    // the callers here pass string literals.
    auto self = shared_from_this();
    run_on_main([self, body = std::move(body), type] { answer(self->request_, body, type); });
  }
  WebKitURISchemeRequest* request_;
  std::atomic<bool> answered_{false};
};

// Reads a request body of at most `limit` bytes; nullopt when it is larger or cannot be read.
std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::vector<std::uint8_t> out;
  // No body stream counts as an empty body, not as a failure.
  if (stream == nullptr) return out;
  bool ok = true;
  for (;;) {
    constexpr std::size_t kStep = 1 << 20;
    const std::size_t at = out.size();
    // The size is checked before each further step, so memory use passes the limit by no more than
    // about one step. With a limit of 2 MiB, a third step is still read at exactly 2 MiB, and the
    // check after the loop then refuses anything extra.
    if (at > limit) {
      ok = false;
      break;
    }
    out.resize(at + kStep);
    gsize got = 0;
    if (!g_input_stream_read_all(stream, out.data() + at, kStep, &got, nullptr, nullptr)) {
      ok = false;
      break;
    }
    // Trims the buffer to what arrived. g_input_stream_read_all returns fewer bytes than asked
    // only at the end of the stream, so a short step ends the loop; a body of exactly 1 MiB takes
    // a second step that reads 0.
    out.resize(at + got);
    if (got < kStep) break;
  }
  g_object_unref(stream);
  if (!ok || out.size() > limit) return std::nullopt;
  return out;
}

}  // namespace

bool Shell::Impl::serve_byte_call(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kStudioOrigin) + std::string(kInvokePath);
  // False means the address is not a byte call and the request is left untouched. From here on the
  // request is answered and the result is true, even for a refusal.
  if (uri == nullptr || !std::string_view(uri).starts_with(prefix)) return false;
  // The sender as the engine knows it: the requesting view's label and address, and the page token, which only
  // the bridge injected into studio pages carries. Anything else is refused before the body is read.
  View* view = nullptr;
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  for (auto& [label, v] : views) {
    if (v->view == from) view = v.get();
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* token_header = nullptr;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request))
    token_header = soup_message_headers_get_one(h, kTokenHeader);
  const char* view_uri = view ? webkit_web_view_get_uri(view->view) : nullptr;
  Sender sender{view ? view->label : std::string(), view_uri ? view_uri : "", token_header && token == token_header};
  // The command name is the rest of the address, percent-decoded; a name that does not decode
  // becomes the empty string.
  const std::string command = percent_decode(std::string(uri).substr(prefix.size())).value_or("");
  if (view == nullptr || method == nullptr || std::string_view(method) != "POST" || !may_invoke(sender)) {
    finish_text(request, 403, "Forbidden");
    return true;
  }
  // The command gets the body as raw bytes, not as JSON text, in contrast to the "args" of a
  // script message.
  auto body = read_body(request, kMaxCallBody);
  auto reply = std::make_shared<SchemeReply>(request);
  if (!body) {
    reply->reject("the call's body is larger than " + std::to_string(kMaxCallBody >> 20) + " MiB or unreadable");
  } else if (config.on_invoke) {
    // The command may keep reply and answer later. If it lets go of reply without answering, the
    // destructor sends the error.
    config.on_invoke(sender, command, std::move(*body), reply);
  } else {
    reply->reject("Command " + command + " not found");
  }
  return true;
}

// Serves a parked raw byte answer (once); false for every other address.
bool serve_byte_answer(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string("qv://localhost") + std::string(kBytesPath);
  if (uri == nullptr || !std::string_view(uri).starts_with(prefix)) return false;
  const std::vector<std::pair<std::string, std::string>> headers{
      {"Cache-Control", "no-store"}, {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  // Taking the bytes removes them from the store, so a second fetch of the same address gets the
  // 404 below, as does one that comes after the bytes have expired.
  auto bytes = take_parked_bytes(std::string(uri).substr(prefix.size()));
  if (!bytes) {
    finish_text(request, 404, "Not Found", headers);
    return true;
  }
  // The shared pointer is boxed on the heap so that the body can use the bytes without copying
  // them. The free function deletes the box when the last reference to the body goes.
  auto* held = new std::shared_ptr<std::vector<std::uint8_t>>(std::move(bytes));
  GBytes* body = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(),
      [](gpointer d) { delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(d); }, held);
  finish_with(request, 200, "OK", body, "application/octet-stream", headers);
  g_bytes_unref(body);
  return true;
}

void Shell::Impl::serve_studio(WebKitURISchemeRequest* request) {
  auto path = localhost_path(request);
  // Query strings and fragments are not part of the path: they are ignored.
  std::optional<std::string> decoded = path ? percent_decode(*path) : std::nullopt;
  // Three outcomes: an error (500), no such page (404) and a page. It starts as "no such page", so
  // a bad address, a path that does not decode or an unset config.pages all end in the 404.
  std::expected<std::optional<PageFile>, std::string> page = std::optional<PageFile>{};
  if (decoded && config.pages) page = config.pages(*decoded);
  const std::vector<std::pair<std::string, std::string>> cors{
      {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  if (!page) {
    finish_text(request, 500, "Internal Server Error", cors);
    return;
  }
  if (!*page) {
    finish_text(request, 404, "Not Found", cors);
    return;
  }
  const PageFile& file = **page;
  // Only the bytes are moved out of the page. file still refers to the same object, and its
  // content type and policy are read below, so page must stay alive until the end.
  auto* heap = new std::vector<std::uint8_t>(std::move((*page)->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, heap);
  // Module scripts load in CORS mode even from their own origin.
  std::vector<std::pair<std::string, std::string>> headers{{"Cache-Control", "no-cache"},
                                                           {"Access-Control-Allow-Origin", std::string(kStudioOrigin)}};
  // The policy header is sent only when the page brings one.
  if (file.csp != nullptr) headers.emplace_back("Content-Security-Policy", file.csp);
  finish_with(request, 200, "OK", body, file.content_type, headers);
  g_bytes_unref(body);
}

void Shell::Impl::serve_local_file(WebKitURISchemeRequest* request) {
  std::vector<std::pair<std::string, std::string>> cors{{"Access-Control-Allow-Origin", std::string(kStudioOrigin)},
                                                        {"Accept-Ranges", "bytes"}};
  auto where = host_and_path(request);
  std::optional<AssetScope::OpenedFile> opened;
  std::optional<std::filesystem::path> allowed;
  if (where && where->first != "localhost") {
    // A folder served under an origin of its own (an unpacked HTML book):
    // only files beneath it, and no answer readable by other origins.
    cors.erase(cors.begin());
    // The host names the folder here and the path is passed on still encoded. Failure gives a 404,
    // where the localhost branch gives a 403 for a path outside the scope.
    opened = scope.open_isolated(where->first, where->second);
    if (!opened) {
      finish_text(request, 404, "Not Found", cors);
      return;
    }
    allowed = opened->path;
  } else {
    // An address that did not parse also takes this branch: where is empty, so file and allowed
    // stay empty and the answer is 403.
    auto file = where ? asset_url_path_to_file(where->second) : std::nullopt;
    allowed = file ? scope.resolve(*file) : std::nullopt;
    if (!allowed) {
      finish_text(request, 403, "Forbidden", cors);
      return;
    }
    // Checked and opened in one step beneath the allowed root: a link swapped
    // in after the check above cannot lead outside.
    opened = scope.open(*file);
  }
  // release() hands the descriptor to this function, so each way out below must close it or pass
  // it on. A failed open becomes -1 and ends in the 404.
  int fd = opened ? opened->fd.release() : -1;
  // From here the path is that of the file really opened, so the content type is chosen from it
  // and not from the address.
  if (opened) allowed = opened->path;
  struct stat st{};
  // Only regular files are served; folders, pipes and devices get a 404. The order matters, since
  // fstat needs a valid descriptor and st is filled in only when it succeeds.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    finish_text(request, 404, "Not Found", cors);
    return;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::optional<std::string_view> range_header;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* r = soup_message_headers_get_one(h, "Range")) range_header = r;
  }
  const RangePlan plan = plan_range(range_header, size, kMaxRangeChunk);
  const char* type = platform::content_type_for_path(allowed->string());
  auto headers = cors;
  if (plan.kind == RangeKind::Unsatisfiable) {
    ::close(fd);
    headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    finish_text(request, 416, "Range Not Satisfiable", headers);
    return;
  }
  if (plan.kind == RangeKind::Whole) {
    // The whole file streams from disk.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    // The stream was made with close_fd set to TRUE and now owns the descriptor, so there is no
    // close on this path.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, h);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  // Both ends of the range are included: 100 to 199 is 199 - 100 + 1 = 100 bytes.
  const std::uint64_t length = plan.range.last - plan.range.first + 1;
  auto* heap = new std::vector<std::uint8_t>(length);
  std::uint64_t done = 0;
  while (done < length) {
    // pread may return less than asked, so the loop goes on from first + done. It reads at an
    // explicit offset and does not depend on the descriptor's position.
    ssize_t n = ::pread(fd, heap->data() + done, length - done, static_cast<off_t>(plan.range.first + done));
    if (n <= 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // If the file shrank after fstat, the body is cut to what was read and the header follows it:
  // first 100 with 60 bytes read gives an end of 100 + 60 - 1 = 159. The total stays the size that
  // fstat reported.
  heap->resize(done);
  headers.emplace_back("Content-Range", "bytes " + std::to_string(plan.range.first) + "-" +
                                            std::to_string(plan.range.first + done - (done ? 1 : 0)) + "/" +
                                            std::to_string(size));
  GBytes* body = g_bytes_new_with_free_func(
      heap->data(), heap->size(), [](gpointer d) { delete static_cast<std::vector<std::uint8_t>*>(d); }, heap);
  finish_with(request, 206, "Partial Content", body, type, headers);
  g_bytes_unref(body);
}

}  // namespace platform::shell
