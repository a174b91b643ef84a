/*
 * Answers requests from a directory tree on disk: the request path is joined to the resolved root,
 * checked to stay inside it once links are followed, and ends as a file, a directory listing, a
 * 301 or a plain-text error. StaticFiles::Serve makes these decisions; the helpers choose between
 * a file and its gzip copy, find the content type and stream the bytes. Nothing is kept between
 * requests, since the root is resolved anew each time. The containment test compares plain
 * strings, so both sides must have gone through RealPath first.
 */
#include "server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/strings.h"
#include "server/url.h"

namespace lorvex::server {
namespace {

namespace fs = std::filesystem;

void WriteText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

void NotFound(httplib::Response& response) { WriteText(response, 404, "404 page not found"); }

// The path is percent-escaped and the request's query carried over, so /docs?x=1 is sent on to
// /docs/?x=1.
void Redirect(const httplib::Request& request, httplib::Response& response, const std::string& path) {
  response.status = 301;
  response.set_header("Location", RedirectLocation(path, request.target));
}

// A path that does not exist or loops through links gives 404, a refused permission 403, and other
// errors, such as running out of descriptors, 500. `error` is an errno value, so it must be read
// before another call can overwrite it.
void FailOpen(httplib::Response& response, int error) {
  if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) {
    NotFound(response);
  } else if (error == EACCES || error == EPERM) {
    WriteText(response, 403, "403 Forbidden");
  } else {
    WriteText(response, 500, "500 Internal Server Error");
  }
}

// realpath allocates its result with malloc when given a null buffer, hence the release through
// free. Every component has to exist, so a missing file gives nullopt.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The character after the prefix must be a slash: with the root /srv/web, /srv/web/a is inside and
// /srv/website is not. The root "/" is handled apart because it already ends in the slash this
// test looks for.
bool IsInside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// Both kinds of quote are escaped too, so the result can stand inside a quoted attribute as well
// as between tags.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Binary formats almost always hold control bytes early on; text never does.
bool LooksLikeText(std::string_view head) {
  for (unsigned char c : head) {
    // Bytes from 0x80 up pass, so UTF-8 counts as text; as a signed char they would be negative
    // and fail the test. An empty head passes as well, which makes an empty file of unknown type
    // text/plain.
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return false;
  }
  return true;
}

void ServeDirectoryListing(const std::string& directory, httplib::Response& response) {
  std::vector<std::string> names;
  std::error_code error;
  // The overloads taking `error` report a failure instead of throwing, both on opening and on
  // advancing. A failure part way ends the loop, and the names gathered so far are dropped for an
  // error answer.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code statError;
    // The slash lets a click reach the directory without a redirect. is_directory follows links,
    // so a link to a directory gets it too; `statError` is separate so that one unreadable entry
    // does not end the listing.
    if (fs::is_directory(it->path(), statError)) name += "/";
    names.push_back(std::move(name));
  }
  if (error) {
    FailOpen(response, error.value());
    return;
  }
  // The file system returns entries in no particular order; this sorts by byte value, so "Z" comes
  // before "a".
  std::sort(names.begin(), names.end());
  std::string body = "<pre>\n";
  for (const auto& name : names) {
    // The order of the two escapes matters: this one makes the name a valid URL, and EscapeHtml
    // then handles what EscapePath leaves alone, such as the & in "a&b".
    std::string href = EscapePath(name);
    // A colon in the first segment would read as a URL scheme.
    if (name.find(':') != std::string::npos) href = "./" + href;
    body += "<a href=\"" + EscapeHtml(href) + "\">" + EscapeHtml(name) + "</a>\n";
  }
  body += "</pre>\n";
  response.status = 200;
  response.set_content(body, "text/html; charset=utf-8");
}

// Streams `file` as `type`; `type` empty takes the file name's, or a guess from the first bytes.
void ServeFile(const std::string& file, std::string_view name, httplib::Response& response, std::string type = {}) {
  // The size, the type guess and the content all come from this one descriptor, so a file replaced
  // by a rename during the answer does not mix old and new bytes.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FailOpen(response, errno);
    return;
  }
  // The content provider runs after this function has returned, so the lambda shares ownership of
  // the descriptor. It is closed when the last copy of the handle goes, which also covers the
  // early returns below.
  auto handle = std::shared_ptr<int>(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    FailOpen(response, errno);
    return;
  }
  // open succeeds on directories and devices as well, whose st_size is no usable content length.
  if (!S_ISREG(info.st_mode)) {
    NotFound(response);
    return;
  }
  if (type.empty()) type = ContentTypeByExtension(name);
  if (type.empty()) {
    char head[512];
    // pread takes an explicit offset and leaves the file position alone, so nothing has to be
    // rewound before streaming.
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    type = n >= 0 && LooksLikeText(std::string_view(head, static_cast<size_t>(n)))
               ? "text/plain; charset=utf-8"
               : "application/octet-stream";
  }
  response.status = 200;
  // Streamed in pieces, so that a large file is never held in memory as a whole.
  response.set_content_provider(static_cast<size_t>(info.st_size), type,
                                [handle](size_t offset, size_t length, httplib::DataSink& sink) {
                                  // Each call sends at most 64 KiB from the given offset: a file
                                  // of 150000 bytes goes out as 65536, 65536 and 18928 when the
                                  // reads are full.
                                  char buffer[64 * 1024];
                                  size_t wanted = std::min(length, sizeof buffer);
                                  ssize_t n = ::pread(*handle, buffer, wanted, static_cast<off_t>(offset));
                                  // The length was announced from st_size, so a file that has
                                  // shrunk since cannot be completed. Returning false aborts the
                                  // transfer; going on would repeat the same empty read.
                                  if (n <= 0) return false;
                                  return sink.write(buffer, static_cast<size_t>(n));
                                });
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The weight of one coding of Accept-Encoding ("gzip;q=0.5"); a weight that does not parse
// counts as a refusal, so that a client is only ever sent what it surely reads.
double Weight(std::string_view parameters) {
  // A coding without a q parameter has full weight, and parameters of other names are skipped.
  double weight = 1;
  while (!parameters.empty()) {
    auto semicolon = parameters.find(';');
    std::string_view parameter = TrimSpaces(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    auto equals = parameter.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoreCaseAscii(TrimSpaces(parameter.substr(0, equals)), "q")) {
      continue;
    }
    std::string_view value = TrimSpaces(parameter.substr(equals + 1));
    // The number must fill the whole value and lie in 0 to 1: "0.5" is taken, while "0.5x", "1.5"
    // and an empty value give 0.
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), weight);
    if (error != std::errc() || end != value.data() + value.size() || weight < 0 || weight > 1) return 0;
  }
  return weight;
}

// Whether Accept-Encoding takes gzip: named with a weight above 0, or "*" when gzip is not named.
bool AcceptsGzip(std::string_view header) {
  std::optional<bool> gzip;
  std::optional<bool> any;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view entry = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    auto semicolon = entry.find(';');
    std::string_view coding = TrimSpaces(entry.substr(0, semicolon));
    bool accepted = Weight(semicolon == std::string_view::npos ? std::string_view() : entry.substr(semicolon + 1)) > 0;
    if (EqualsIgnoreCaseAscii(coding, "gzip") || EqualsIgnoreCaseAscii(coding, "x-gzip")) {
      // Both names mean the same coding, so one accepting entry is enough: "gzip;q=0, x-gzip" is
      // accepted.
      gzip = gzip.value_or(false) || accepted;
    } else if (coding == "*") {
      any = accepted;
    }
  }
  // A gzip entry outranks "*" wherever it stands: "gzip;q=0, *" refuses, "*;q=0.5" alone accepts,
  // and an empty header refuses.
  return gzip.value_or(any.value_or(false));
}

// Nanoseconds decide when the seconds are equal. Equal times are not older, so a copy stamped with
// its file's exact time stays usable.
bool OlderThan(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec < b.st_mtim.tv_sec
                                              : a.st_mtim.tv_nsec < b.st_mtim.tv_nsec;
}

// The NAME.gz the web build wrote beside a file: a regular file inside the root, not older than
// the file itself, so that a file changed after the build is never answered by a stale copy.
std::optional<std::string> GzipCopy(const std::string& file, const std::string& root) {
  std::string copy = file + ".gz";
  struct stat copyInfo {};
  struct stat fileInfo {};
  if (::stat(copy.c_str(), &copyInfo) != 0 || !S_ISREG(copyInfo.st_mode)) return std::nullopt;
  if (::stat(file.c_str(), &fileInfo) != 0 || OlderThan(copyInfo, fileInfo)) return std::nullopt;
  // The copy is resolved separately from its file, because it can itself be a link that leads out
  // of the root.
  auto resolved = RealPath(copy);
  if (!resolved || !IsInside(*resolved, root)) return std::nullopt;
  return resolved;
}

// A file of a known type with a gzip copy goes compressed to a client that accepts it; the
// answer then depends on Accept-Encoding, which caches must know.
void ServeFileOrCopy(const httplib::Request& request, const std::string& file, std::string_view name,
                     const std::string& root, httplib::Response& response) {
  std::string type = ContentTypeByExtension(name);
  auto copy = type.empty() ? std::nullopt : GzipCopy(file, root);
  if (!copy) {
    ServeFile(file, name, response);
    return;
  }
  // Set before the header is examined, so that the uncompressed answer carries it too.
  response.set_header("Vary", "Accept-Encoding");
  if (!AcceptsGzip(request.get_header_value("Accept-Encoding"))) {
    ServeFile(file, name, response, type);
    return;
  }
  // The type remains that of the original name: app.js.gz goes out as text/javascript, and only
  // Content-Encoding tells of the compression.
  ServeFile(*copy, name, response, type);
  // ServeFile may have answered with a plain-text error instead, and a client would fail to unpack
  // that body as gzip.
  if (response.status == 200) response.set_header("Content-Encoding", "gzip");
}

}  // namespace

// Only the last extension counts, in either case of letters: "Photo.JPG" gives image/jpeg and
// "app.js.gz" gives application/gzip.
std::string ContentTypeByExtension(std::string_view fileName) {
  auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension = ToLowerAscii(fileName.substr(dot));
  static const std::vector<std::pair<std::string_view, std::string_view>> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".bmp", "image/bmp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".gz", "application/gzip"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
  };
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return std::string(type);
  }
  return {};
}

void StaticFiles::Serve(const httplib::Request& request, httplib::Response& response) const {
  const std::string& path = request.path;
  // The leading slash separates the root from the path when they are joined. A null byte would cut
  // the name short at c_str(), so stat would look at a different path from the one requested.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    NotFound(response);
    return;
  }
  auto root = RealPath(root_);
  if (!root) {
    NotFound(response);
    return;
  }
  std::string target = *root + path;
  struct stat info {};
  // stat follows links, so `info` describes what a link points to, and a dangling link ends as a
  // 404.
  if (::stat(target.c_str(), &info) != 0) {
    FailOpen(response, errno);
    return;
  }
  // The path is canonical, so only a symbolic link can lead outside the root.
  auto resolved = RealPath(target);
  // A path leading outside is answered like a missing file, so the reply does not tell that its
  // target exists.
  if (!resolved || !IsInside(*resolved, *root)) {
    NotFound(response);
    return;
  }

  if (S_ISDIR(info.st_mode)) {
    // Browsers resolve relative links from the last slash: "a.html" on a page at /docs would lead
    // to /a.html, but from /docs/ it leads to /docs/a.html.
    if (!path.ends_with('/')) {
      Redirect(request, response, path + "/");
      return;
    }
    std::string index = *resolved + "/index.html";
    struct stat indexInfo {};
    if (::stat(index.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode)) {
      // The index may be a link of its own, so it needs its own containment check. When it fails,
      // the directory's listing is answered instead.
      auto resolvedIndex = RealPath(index);
      if (resolvedIndex && IsInside(*resolvedIndex, *root)) {
        ServeFileOrCopy(request, *resolvedIndex, "index.html", *root, response);
        return;
      }
    }
    ServeDirectoryListing(*resolved, response);
    return;
  }
  if (path.ends_with('/')) {
    Redirect(request, response, path.substr(0, path.size() - 1));
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    NotFound(response);
    return;
  }
  // The type follows the requested name, while the content and the gzip copy are looked up at the
  // resolved one: a link app.js to build.txt is still sent as JavaScript.
  ServeFileOrCopy(request, *resolved, path.substr(path.rfind('/') + 1), *root, response);
}

}  // namespace lorvex::server
