/*
 * Unit tests for the HTTP host helpers: the trade and loopback request guards, URL host
 * extraction, query-string decoding, the port option, HTTP dates and static-file path translation.
 * The guards receive requests built by one helper that fixes the target and version and varies
 * only the method and headers. The path tests build a throwaway folder with a symlink pointing
 * outside it, so they can check that each target stays inside the static folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/command_line.hpp"
#include "host/http_date.hpp"
#include "host/query_string.hpp"
#include "host/request_guard.hpp"
#include "host/static_files.hpp"

namespace fs = std::filesystem;

namespace {

// Only the method and the headers vary between guard cases.
HttpRequest request(std::string method, std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest r;
  r.method = std::move(method);
  r.target = "/api/mt5/order";
  r.version = "HTTP/1.1";
  r.headers = std::move(headers);
  return r;
}

TEST(TradeGuard, NeedsTheMarkerALoopbackHostAndNoForeignOrigin) {
  // The marker header name matches in any case, but its value must match exactly. Host is required
  // and must be loopback in any case, with any port. An Origin, if present, must be loopback, so
  // "null" or an empty Origin fails.
  const std::pair<std::vector<std::pair<std::string, std::string>>, bool> cases[] = {
      {{{"X-Velmora", "velmora"}, {"Host", "127.0.0.1:8787"}}, true},
      {{{"x-velmora", "velmora"}, {"host", "LOCALHOST:9999"}}, true},
      {{{"X-Velmora", "velmora"}, {"Host", "localhost"}, {"Origin", "http://127.0.0.1:8787"}},
       true},
      {{{"Host", "127.0.0.1:8787"}}, false},
      {{{"X-Velmora", "Velmora"}, {"Host", "127.0.0.1:8787"}}, false},
      {{{"X-Velmora", "velmora"}}, false},
      {{{"X-Velmora", "velmora"}, {"Host", "evil.example:8787"}}, false},
      {{{"X-Velmora", "velmora"}, {"Host", "127.0.0.1"}, {"Origin", "http://evil.example"}}, false},
      {{{"X-Velmora", "velmora"}, {"Host", "127.0.0.1"}, {"Origin", "null"}}, false},
      {{{"X-Velmora", "velmora"}, {"Host", "127.0.0.1"}, {"Origin", ""}}, false},
  };
  for (const auto& [headers, passes] : cases)
    EXPECT_EQ(passes_trade_guard(request("POST", headers)), passes) << headers.size();
}

TEST(LoopbackGuard, HostOnEveryRequestOriginOnPosts) {
  // A missing Host passes this guard, unlike the trade guard.
  EXPECT_TRUE(passes_loopback_guard(request("GET", {})));
  EXPECT_TRUE(passes_loopback_guard(request("GET", {{"Host", "[::1]:8787"}})));
  EXPECT_TRUE(passes_loopback_guard(request("GET", {{"Host", "LocalHost"}})));
  EXPECT_FALSE(passes_loopback_guard(request("GET", {{"Host", "rebound.example:8787"}})));
  // The whole Host name must be loopback; a loopback prefix is not enough.
  EXPECT_FALSE(passes_loopback_guard(request("GET", {{"Host", "127.0.0.1.evil.example"}})));
  // Origin is checked only on POST, so a foreign Origin on GET passes.
  EXPECT_TRUE(passes_loopback_guard(request("GET", {{"Origin", "http://evil.example"}})));
  EXPECT_FALSE(passes_loopback_guard(request("POST", {{"Origin", "http://evil.example"}})));
  EXPECT_FALSE(passes_loopback_guard(request("POST", {{"Origin", "null"}})));
  EXPECT_TRUE(passes_loopback_guard(request("POST", {{"Origin", "http://[::1]:8787"}})));
  EXPECT_TRUE(passes_loopback_guard(request("POST", {{"Origin", "http://localhost:5173"}})));
}

TEST(UrlHostName, ParsesLikeAUrlLibrary) {
  // User info and port are dropped, the name is lowercased and IPv6 brackets are removed. "null"
  // gives an empty name.
  EXPECT_EQ(url_host_name("http://User@LOCALHOST:80/x"), "localhost");
  EXPECT_EQ(url_host_name("https://[::1]:1"), "::1");
  EXPECT_EQ(url_host_name("null"), "");
}

TEST(QueryString, DecodesAndKeepsFirstNonEmptyValues) {
  // a keeps its first value 1, and the empty b is absent. + decodes to a space and %2F to /, the
  // encoded key %64 reads as d, and e without = is absent.
  const QueryString q("a=1&a=2&b=&c=x+y%2Fz&%64=4&e");
  EXPECT_EQ(*q.get("a"), "1");
  EXPECT_EQ(q.get("b"), nullptr);
  EXPECT_EQ(*q.get("c"), "x y/z");
  EXPECT_EQ(*q.get("d"), "4");
  EXPECT_EQ(q.get("e"), nullptr);
  // split_target drops the fragment and returns the path and the query separately.
  EXPECT_EQ(split_target("/p?q=1#f").first, "/p");
  EXPECT_EQ(split_target("/p?q=1#f").second, "q=1");
}

TEST(PortArgument, FirstPortOptionFollowedByAnInteger) {
  using Args = std::vector<std::string>;
  // 8787 is the default when no --port option is given, and the first --port option wins. The
  // --port=9000 form is not recognised. A missing or non-integer value gives nullopt.
  EXPECT_EQ(port_argument(Args{}), 8787);
  EXPECT_EQ(port_argument(Args{"--port", "9000"}), 9000);
  EXPECT_EQ(port_argument(Args{"x", "--port", "9000", "--port", "1"}), 9000);
  EXPECT_EQ(port_argument(Args{"--port=9000"}), 8787);
  EXPECT_EQ(port_argument(Args{"--port"}), std::nullopt);
  EXPECT_EQ(port_argument(Args{"--port", "abc"}), std::nullopt);
  EXPECT_EQ(port_argument(Args{"--port", "80.5"}), std::nullopt);
}

TEST(HttpDate, FormatsAndParsesTheFixedForm) {
  // The fixed GMT form, where 784111777 is seconds since the epoch.
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(parse_http_date("yesterday"), std::nullopt);
}

class TranslatePath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes apart.
    root = fs::temp_directory_path() / ("velmora-static-" + std::to_string(::getpid()));
    fs::create_directories(root / "static");
    std::ofstream(root / "static" / "index.html") << "index";
    std::ofstream(root / "static" / "app.js") << "js";
    std::ofstream(root / "secret.txt") << "secret";
    // A symlink inside static that points to a file outside it.
    fs::create_symlink(root / "secret.txt", root / "static" / "link.txt");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// The root maps to index.html, and the query and repeated slashes are dropped. A target that
// leaves the folder, directly or through the symlink, falls back to index.html. Percent escapes
// are not decoded, and a missing file still gets its path.
TEST_F(TranslatePath, ConfinesEveryTargetToTheStaticFolder) {
  const fs::path s = fs::canonical(root / "static");
  EXPECT_EQ(translate_path(s, "/"), s / "index.html");
  EXPECT_EQ(translate_path(s, "/app.js?v=1"), s / "app.js");
  EXPECT_EQ(translate_path(s, "///app.js"), s / "app.js");
  EXPECT_EQ(translate_path(s, "/../secret.txt"), s / "index.html");
  EXPECT_EQ(translate_path(s, "/../../../../etc/passwd"), s / "index.html");
  EXPECT_EQ(translate_path(s, "/link.txt"), s / "index.html");
  EXPECT_EQ(translate_path(s, "/%2e%2e/secret.txt"), s / "%2e%2e" / "secret.txt");
  EXPECT_EQ(translate_path(s, "/missing.css"), s / "missing.css");
}

}  // namespace
