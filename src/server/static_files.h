// The web front end: files below one directory, served for every path no API route takes.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

namespace lorvex::server {

class StaticFiles {
 public:
  // `root` is resolved against the working directory at each request, so the front end can be
  // rebuilt or added while the service runs.
  explicit StaticFiles(std::string root) : root_(std::move(root)) {}

  // Serves the file at the request's (canonical) path: a directory gives its "index.html" or a
  // listing, a missing file "404 page not found". Nothing outside the root is ever read, also
  // not through symbolic links. A file with a gzip copy beside it (NAME.gz, made by the web
  // build) goes compressed to clients whose Accept-Encoding takes gzip.
  void Serve(const httplib::Request& request, httplib::Response& response) const;

 private:
  std::string root_;
};

// The content type for a file name, from its extension; empty when the extension is unknown.
std::string ContentTypeByExtension(std::string_view fileName);

}  // namespace lorvex::server
