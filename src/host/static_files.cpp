/*
 * Serves files from the static folder. translate_path confines a request target to that folder.
 * serve_static checks the file, answers If-Modified-Since and reads the body. content_type_for
 * picks the media type by extension. A target that fails to resolve, or that leaves the folder,
 * gets index.html instead of an error.
 */
#include "host/static_files.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "host/http_date.hpp"
#include "host/query_string.hpp"

namespace fs = std::filesystem;

namespace {

struct ContentType {
  const char* extension;
  const char* type;
};

// Extensions are matched exactly after lowercasing, so any extension missing from this list is
// served as application/octet-stream.
constexpr ContentType CONTENT_TYPES[] = {
    {".html", "text/html"},       {".htm", "text/html"},
    {".js", "text/javascript"},   {".mjs", "text/javascript"},
    {".css", "text/css"},         {".json", "application/json"},
    {".map", "application/json"}, {".svg", "image/svg+xml"},
    {".png", "image/png"},        {".ico", "image/vnd.microsoft.icon"},
    {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},      {".gif", "image/gif"},
    {".woff2", "font/woff2"},     {".woff", "font/woff"},
    {".txt", "text/plain"},       {".webmanifest", "application/manifest+json"},
};

// Compares whole path components, so /srv/static2 is not taken as inside /srv/static, as a plain
// text-prefix test would. A candidate equal to the folder counts as inside.
bool is_inside(const fs::path& folder, const fs::path& candidate) {
  auto f = folder.begin();
  auto c = candidate.begin();
  for (; f != folder.end(); ++f, ++c)
    if (c == candidate.end() || *f != *c) return false;
  return true;
}

bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching end of file sets only eof and fail, so only a hard read error (badbit) reports
  // failure.
  return !in.bad();
}

}  // namespace

const char* content_type_for(const fs::path& file) {
  std::string extension = file.extension().string();
  // Lowercasing makes ".PNG" match the ".png" entry.
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const ContentType& entry : CONTENT_TYPES)
    if (extension == entry.extension) return entry.type;
  return "application/octet-stream";
}

fs::path translate_path(const fs::path& static_folder, std::string_view target) {
  std::string_view path = split_target(target).first;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // The folder is canonicalised too, so both sides of the is_inside comparison have links and ".."
  // resolved the same way.
  const fs::path folder = fs::weakly_canonical(static_folder);
  std::error_code ec;
  const fs::path resolved =
      fs::weakly_canonical(folder / (path.empty() ? std::string_view("index.html") : path), ec);
  if (ec || !is_inside(folder, resolved)) return folder / "index.html";
  return resolved;
}

HttpResponse serve_static(const fs::path& static_folder, const HttpRequest& request) {
  fs::path file = translate_path(static_folder, request.target);
  std::error_code ec;
  // A directory target serves its index.html. The stat below then confirms that the result is a
  // regular file.
  if (fs::is_directory(file, ec)) file /= "index.html";
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return html_error(404, "File not found");

  const std::time_t modified = info.st_mtime;
  const std::string* since = request.header("If-Modified-Since");
  // When If-None-Match is present, the date condition is ignored, as HTTP requires.
  if (since && !request.header("If-None-Match")) {
    const auto since_time = parse_http_date(*since);
    // The comparison is in whole seconds. A file modified at 10:00:00 with a client date of
    // 10:00:00 gets 304 and an empty body.
    if (since_time && modified <= *since_time) {
      HttpResponse not_modified;
      not_modified.status = 304;
      return not_modified;
    }
  }

  HttpResponse r;
  // The file can still fail to read after stat succeeds, for example when it is unreadable; this
  // also answers 404.
  if (!read_file(file, r.body)) return html_error(404, "File not found");
  r.headers = {{"Content-Type", content_type_for(file)},
               {"Content-Length", std::to_string(r.body.size())},
               {"Last-Modified", format_http_date(modified)}};
  return r;
}
