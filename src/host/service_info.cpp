/*
 * Builds the informational answers the host serves: version data, the broker and data-source lists
 * as JSON arrays, a support diagnostics object, and the program download. diagnostics combines
 * build-time constants with values measured on each call: operating_system_line, local_iso_time
 * and the module check. download decides what to send from the ServiceContext. In a packaged build
 * it sends the running executable. Otherwise it sends the first archive found in the folder above
 * program_folder, and answers a JSON 404 when there is none. Both file answers go through
 * file_download, which holds the whole file in memory before replying.
 */
#include "host/service_info.hpp"

#include <sys/utsname.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/app_info.hpp"
#include "host/json_response.hpp"
#include "mt5/mt5_module.hpp"

namespace fs = std::filesystem;

// brokers_info sends these entries exactly as written, so the spelling, case and order here are
// what the page receives.
const std::vector<const char*> INDIAN_BROKERS = {"5paisa",
                                                 "5paisa XTS",
                                                 "Alice Blue",
                                                 "Angel One",
                                                 "Arrow",
                                                 "Composite Edge",
                                                 "Definedge",
                                                 "Dhan",
                                                 "Dhan Sandbox",
                                                 "Firstock",
                                                 "Flattrade",
                                                 "FYERS",
                                                 "Groww",
                                                 "HDFC Securities",
                                                 "HDFC Sky",
                                                 "IndiaBulls",
                                                 "IIFL",
                                                 "IIFL Capital",
                                                 "INDmoney",
                                                 "Jainam XTS",
                                                 "Kotak Neo",
                                                 "Motilal Oswal",
                                                 "m.Stock",
                                                 "Nubra",
                                                 "Paytm Money",
                                                 "Pocketful",
                                                 "RMoney",
                                                 "Samco",
                                                 "Shoonya (Finvasia)",
                                                 "Tradejini",
                                                 "TradeSmart",
                                                 "Upstox",
                                                 "Wisdom Capital",
                                                 "Zebu",
                                                 "Zerodha"};

const std::vector<const char*> PROVIDER_KEYS = {"openalgo", "mt5", "binance", "csv"};

namespace {

// Keeps the order of the input. An empty list gives an empty JSON array.
json::Value text_array(const std::vector<const char*>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const char* item : items) out.emplace_back(item);
  return json::Value(std::move(out));
}

// The whole file is read into the body, so memory use grows with the file. The name sent in
// Content-Disposition is the one the browser saves, whatever the file is called on disk. A file
// that cannot be opened throws runtime_error rather than answering 404, so callers check that it
// exists first.
HttpResponse file_download(const fs::path& file, const char* type, const char* name) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  HttpResponse r;
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Content-Length is taken from the bytes actually read, not from a separate size query.
  r.headers = {{"Content-Type", type},
               {"Content-Disposition", std::string("attachment; filename=\"") + name + "\""},
               {"Content-Length", std::to_string(r.body.size())},
               {"Cache-Control", "no-store"}};
  return r;
}

}  // namespace

json::Value version_info() {
  return json::Value{{"version", APP_VERSION}, {"releaseDate", RELEASE_DATE}};
}

json::Value brokers_info() {
  return json::Value{{"brokers", text_array(INDIAN_BROKERS)},
                     {"providers", text_array(PROVIDER_KEYS)}};
}

// The date and time come from strftime and the zone from tm_gmtoff (seconds east of UTC), so the
// offset can carry a colon. Example: an offset of 19800 gives 19800/3600 = 5 hours and
// (19800%3600)/60 = 30 minutes, so "+05:30".
std::string local_iso_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm, so concurrent requests never share the static buffer that
  // localtime would use.
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  const long offset = tm.tm_gmtoff;
  // The sign is printed on its own and the magnitude is split into hours and minutes. Example:
  // -12600 gives "-03:30". Splitting the signed value would give -3 and -30 instead.
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600,
                (magnitude % 3600) / 60);
  return std::string(stamp) + zone;
}

std::string operating_system_line() {
  utsname info{};
  // When uname fails, the text "unknown" is returned rather than an error, so diagnostics always
  // has an os entry.
  if (::uname(&info) != 0) return "unknown";
  return std::string(info.sysname) + " " + info.release + " " + info.version + " " + info.machine;
}

// The compiler entry is fixed when this file is built. __cplusplus/100%100 keeps the two year
// digits, so 201703 becomes "C++17" and 202002 becomes "C++20". The other entries are measured
// again on every call.
json::Value diagnostics(const ServiceContext& context) {
  return json::Value{
      {"version", APP_VERSION},
      {"releaseDate", RELEASE_DATE},
      {"frozen", context.frozen},
      {"os", operating_system_line()},
      {"compiler", "g++ " __VERSION__ ", C++" + std::to_string(__cplusplus / 100 % 100)},
      {"mt5Module", mt5_module_available()},
      {"time", local_iso_time()}};
}

// A packaged build locates its own executable through /proc/self/exe. Any other run tries the two
// archive names in the order listed and takes the first that exists. Whichever one is found, it is
// offered under the first name.
HttpResponse download(const ServiceContext& context) {
  if (context.frozen)
    return file_download(fs::read_symlink("/proc/self/exe"), "application/octet-stream",
                         "Velmora.exe");
  const fs::path parent = context.program_folder.parent_path();
  for (const char* archive : {"Velmora-Customer-OneClick.zip", "velmora-dashboard.zip"})
    if (fs::exists(parent / archive))
      return file_download(parent / archive, "application/zip", "Velmora-Customer-OneClick.zip");
  // Reached only in a development run when neither archive exists beside the build folder.
  return json_error(404, "Download archive is not available yet.");
}
