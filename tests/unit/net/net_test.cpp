#include <gtest/gtest.h>

#include <string>

#include "net/gzip.hpp"
#include "net/http_client.hpp"
#include "net/url.hpp"

namespace {

TEST(Gzip, RoundTripsAndMarksTheGzipHeader) {
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "[1700000000," + std::to_string(i) + ".5],";
  const std::string packed = net::gzip_compress(data, 5);
  ASSERT_GE(packed.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
  EXPECT_LT(packed.size(), data.size() / 4);
  EXPECT_EQ(net::gunzip(packed), data);
  EXPECT_EQ(net::gunzip(net::gzip_compress("", 5)), "");
}

TEST(Gzip, ReadsConcatenatedMembers) {
  EXPECT_EQ(net::gunzip(net::gzip_compress("ab", 5) + net::gzip_compress("cd", 9)), "abcd");
}

TEST(Gzip, RefusesDataThatIsNotCompleteGzip) {
  const std::string packed = net::gzip_compress("{\"plots\":[]}", 5);
  for (const std::string& bad : {std::string("{\"plots\":[]}"), std::string(),
                                 packed.substr(0, packed.size() - 6), packed + "junk"}) {
    EXPECT_THROW(net::gunzip(bad), net::GzipError) << bad.size();
  }
}

TEST(Url, ReadsSchemeHostAndCredentials) {
  struct Case {
    const char* text;
    bool parses;
    const char* scheme;
    const char* host;
    bool credentials;
  };
  const Case cases[] = {
      {"http://127.0.0.1:5000", true, "http", "127.0.0.1", false},
      {"HTTPS://Hub.Example.com/base", true, "https", "Hub.Example.com", false},
      {"http://user:secret@hub.example.com", true, "http", "hub.example.com", true},
      {"http://:secret@hub.example.com", true, "http", "hub.example.com", true},
      {"ftp://hub.example.com", true, "ftp", "hub.example.com", false},
      {"localhost:5000", false, "", "", false},
      {"not a url", false, "", "", false},
      {"", false, "", "", false},
  };
  for (const Case& c : cases) {
    const auto url = net::parse_url(c.text);
    ASSERT_EQ(url.has_value(), c.parses) << c.text;
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->has_credentials, c.credentials) << c.text;
  }
}

TEST(QueryEscape, KeepsUnreservedCharactersOnly) {
  EXPECT_EQ(net::query_escape("BTCUSDT"), "BTCUSDT");
  EXPECT_EQ(net::query_escape("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(net::query_escape("-_.~"), "-_.~");
}

TEST(HttpAnswer, FindsHeadersWithoutRegardToCase) {
  net::HttpAnswer answer;
  answer.headers = {{"Content-Encoding", "gzip"}, {"X-Two", "1"}, {"x-two", "2"}};
  ASSERT_NE(answer.header("content-encoding"), nullptr);
  EXPECT_EQ(*answer.header("content-encoding"), "gzip");
  EXPECT_EQ(*answer.header("X-TWO"), "1");
  EXPECT_EQ(answer.header("Content-Type"), nullptr);
}

TEST(HttpAnswer, TextReplacesUndecodableBytes) {
  net::HttpAnswer answer;
  // A cut-off sequence is one replacement; a surrogate's bytes are three.
  answer.body = "ok \xC3\xA9 \xFF \xE2\x82 \xED\xA0\x80 \xF0\x9F\x98\x80";
  EXPECT_EQ(answer.text(),
            "ok \xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
            "\xF0\x9F\x98\x80");
}

TEST(Send, UnreachableHostIsANetworkFailureWithoutAnAnswer) {
  net::HttpRequest request;
  request.url = "http://127.0.0.1:1/nothing";
  request.timeout_seconds = 5;
  try {
    net::send(request);
    FAIL() << "no failure";
  } catch (const net::NetworkError& e) {
    EXPECT_FALSE(e.answered());
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

TEST(Send, OnlyHttpAndHttpsAreSpoken) {
  net::HttpRequest request;
  request.url = "file:///etc/passwd";
  EXPECT_THROW(net::send(request), net::NetworkError);
}

}  // namespace
