/*
 * Checks the addresses a page asks to open and saves attachments from the book to disk. Saving
 * runs in a fixed order: attachment_path validates the address, attachment_file_name proposes a
 * name, the bytes are read under the cache lock, the dialog asks for a place, and
 * write_file_replacing stores them. No state is kept between calls. Failures come back as message
 * text, while a cancelled dialog counts as success.
 */
#include "page_requests.hpp"

#include <cctype>

#include <fstream>
#include <random>
#include <system_error>

#include "text.hpp"
#include "url.hpp"
#include "zeft/secure.hpp"

namespace fs = std::filesystem;

namespace zeft::runner {
namespace {

// Counted in code points, not bytes: 180 scalars can take up to 720 bytes in UTF-8.
constexpr std::size_t kMaxFileNameScalars = 180;
// The closing slash is part of the test: without it "assets/downloads-old/x" would pass as well.
constexpr std::string_view kDownloadFolder = "assets/downloads/";

// Decodes UTF-8 into scalars (input already valid).
std::u32string to_scalars(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the sequence length, and the mask below leaves its payload bits.
    // For E6 96 87 the length is 3 and cp grows from 0x6 to 0x196 to 0x6587.
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // The size check keeps a sequence cut off at the end of the text from reading past the view.
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

// The inverse of to_scalars: each threshold is the first value that no longer fits the shorter
// form. U+00E9 is below 0x800 and becomes the two bytes C3 A9.
std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (const char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The last component, with '/' and '\' both separating; none when it is "..".
std::string_view last_component(std::string_view text) {
  // "a/b\c.txt" gives "c.txt", and text ending in a separator gives an empty view. The result
  // points into the caller's text.
  const auto cut = text.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? text : text.substr(cut + 1);
  return last == ".." ? std::string_view{} : last;
}

// A mail link keeps its address and only the subject and body parameters:
// others (attach=, cc= and the like) could make the mail program attach
// local files or write to more people than the reader sees.
Url plain_mail_link(Url url) {
  // Rebuilds the query from the parameters that pass: "subject=Hi&attach=x&body=Yo" becomes
  // "subject=Hi&body=Yo". Names are lower-cased only for the comparison, so a kept parameter
  // retains its spelling and its escapes. An escaped name such as "%73ubject" does not match and
  // is dropped.
  std::string kept;
  const std::string query = url.query.value_or("");
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view param = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    std::string name(param.substr(0, param.find('=')));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "subject" && name != "body") continue;
    if (!kept.empty()) kept += '&';
    kept += param;
  }
  url.query = kept.empty() ? std::nullopt : std::optional<std::string>(kept);
  url.fragment.reset();
  return url;
}

// Format controls change how a name is shown without being seen themselves
// (U+202E turns "fdp.exe" into what reads as "exe.pdf"): they are removed.
bool is_format_control(char32_t c) {
  return c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

}  // namespace

Outcome open_external_link(std::string_view text, const std::function<Outcome(const std::string&)>& open) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return std::unexpected("链接地址为空。");
  const auto url = parse_url(trimmed);
  if (!url) return std::unexpected("链接地址无效。");
  // The scheme is taken from the parsed address, so file: and other local schemes never reach the
  // opener.
  if (url->scheme != "http" && url->scheme != "https" && url->scheme != "mailto")
    return std::unexpected("为安全起见，仅允许打开 http、https 或 mailto 链接。");
  const Url target = url->scheme == "mailto" ? plain_mail_link(*url) : *url;
  // The checked form is opened rather than the page's own text, so the opener gets exactly the
  // address that passed the test.
  if (auto opened = open(target.serialize()); !opened)
    return std::unexpected("调用系统默认浏览器失败：" + opened.error());
  return {};
}

// Only checks and normalises the address; loading it is left to the caller. Unlike
// open_external_link it refuses mailto, which has no page to show.
std::expected<std::string, std::string> open_online_url(std::string_view text) {
  const std::string_view trimmed = trim_white(text);
  if (trimmed.empty()) return std::unexpected("在线书刊地址为空。");
  const auto url = parse_url(trimmed);
  if (!url) return std::unexpected("在线书刊地址无效。");
  if (url->scheme != "http" && url->scheme != "https")
    return std::unexpected("仅允许在阅读器内打开 http 或 https 地址。");
  return url->serialize();
}

std::expected<std::string, std::string> attachment_path(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return std::unexpected("附件地址无效。");
  if (!is_app_url(text)) return std::unexpected("附件不属于当前电子书。");
  std::string_view raw = url->path;
  while (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  // Decoding and the '\' replacement must come before the folder and segment tests, so that
  // "%2e%2e" or "%5C" meets the same rules as the plain characters.
  std::string path = percent_decode(raw);
  if (!is_valid_utf8(path)) return std::unexpected("附件路径不是有效的 UTF-8。");
  for (char& c : path)
    if (c == '\\') c = '/';
  const std::string outside = "附件路径不在允许的下载目录中。";
  // Plain leading slashes are already gone, so one found here came from an escape such as "%2F" or
  // from a '\'.
  if (path.starts_with('/') || !path.starts_with(kDownloadFolder)) return std::unexpected(outside);
  // Every segment is tested, the last one included. "assets/downloads/" itself ends in an empty
  // segment and is refused, as is "assets/downloads/a//b".
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const std::string_view seg =
        std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return std::unexpected(outside);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

// The page's requested name wins over the path's last component, and "download" is the last
// resort. A request for "x/my:file.pdf." proposes "my_file.pdf".
std::string attachment_file_name(std::string_view path, std::string_view requested_name) {
  std::string_view fallback = last_component(path);
  std::string name(fallback.empty() ? "download" : fallback);
  const std::string_view requested = trim_white(last_component(trim_white(requested_name)));
  if (!requested.empty()) name = std::string(requested);

  // Working in scalars lets the cut fall between characters, never inside one. Format controls go
  // first, so they do not use up the length limit.
  std::u32string chars = to_scalars(name);
  std::erase_if(chars, is_format_control);
  if (chars.size() > kMaxFileNameScalars) chars.resize(kMaxFileNameScalars);
  // Control characters and those that Windows forbids in file names are replaced one for one, so
  // the length stays within the limit.
  for (char32_t& c : chars) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
        std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos)
      c = U'_';
  }
  // Trimming comes last because the cut can expose a new trailing space or dot, which Windows
  // drops from file names. A name of dots alone ends up empty and becomes "download".
  std::string cleaned(trim_white(to_utf8(chars)));
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  return cleaned.empty() ? "download" : cleaned;
}

Outcome write_file_replacing(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
  const auto fail = [&target](const std::string& why) {
    return std::unexpected("写入附件失败（" + target.string() + "）：" + why);
  };
  // The temporary file sits in the target's own folder so that the rename stays within one file
  // system.
  std::random_device random;
  const fs::path temp =
      target.parent_path() / ("." + target.filename().string() + ".zeft-partial-" + std::to_string(random()));
  {
    // With noreplace an existing file of that name makes the open fail instead of being
    // overwritten. The inner scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::out | std::ios::noreplace);
    if (!out) return fail(std::generic_category().message(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out now, so that a full disk shows in the check below and not
    // unnoticed in the destructor.
    out.flush();
    if (!out) {
      // The message is taken before the removal, which could change errno.
      const std::string why = std::generic_category().message(errno);
      std::error_code ec;
      fs::remove(temp, ec);
      return fail(why);
    }
  }
  std::error_code ec;
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(ec.message());
  }
  return {};
}

Outcome save_attachment(SharedCache& shared, const EmbeddedDownloadRequest& request, const AttachmentSystem& system) {
  const auto path = attachment_path(request.url);
  if (!path) return std::unexpected(path.error());
  const std::string name = attachment_file_name(*path, request.fileName);

  std::vector<std::uint8_t> bytes;
  {
    auto locked = shared.lock();
    if (!locked) return std::unexpected("电子书附件缓存不可用。");
    // Reading before the dialog means an unreadable attachment is reported before the user is
    // asked for a place. The bytes are a private copy, so the cache may evict its entry meanwhile.
    auto data = (*locked)->read_resource_cached(*path);
    if (!data) return std::unexpected("读取电子书附件失败：" + data.error().message());
    bytes = std::move(data->bytes);
  }  // the lock is never held while the dialog is open

  SaveDialogRequest dialog{"保存附件", name, std::nullopt};
  // "notes.tar.gz" gives the extension "gz"; a name without a dot leaves the dialog without a
  // filter.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot + 1 < name.size())
    dialog.extension = name.substr(dot + 1);
  const auto chosen = system.choose_save_path(dialog);
  // Starts out as success, which is what a cancelled dialog returns.
  Outcome outcome;
  if (chosen) outcome = write_file_replacing(*chosen, bytes);
  // The plain copy is released the same way whether the write succeeded, failed or was never
  // started.
  secure_release(bytes);
  return outcome;
}

}  // namespace zeft::runner
