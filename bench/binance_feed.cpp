// Crypto history of 10,000 one-minute bars (ten pages of 1000) resampled to 7m, as GET
// /api/binance serves it. The exchange is a fake on loopback that answers pre-built pages.
//   ServiceWorkCannedPages: the service's own work alone: the same ten page bodies handed over
//     without any network, then parsing, paging, de-duplication, resampling and the answer text.
//   RouteOverLoopback: the whole route against the fake, HTTP client included.
//   BaselineTransportOnly: the same ten requests and answers with nothing done to them; the
//     fake's and the transport's share of the route.
// The figure for the service is ServiceWorkCannedPages (and, as a cross-check, RouteOverLoopback
// minus BaselineTransportOnly).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.hpp"
#include "host/query_string.hpp"
#include "json/writer.hpp"
#include "net/http_client.hpp"
#include "sources/binance_feed.hpp"

namespace {

constexpr int64_t MINUTE_MS = 60000;
constexpr int PAGES = 10;
constexpr int PAGE_BARS = 1000;
constexpr int64_t LAST_OPEN_MS = 1'700'000'040'000;

int64_t newest_open(int page) {
  return LAST_OPEN_MS - int64_t(page) * PAGE_BARS * MINUTE_MS;
}

int64_t oldest_open(int page) {
  return newest_open(page) - (PAGE_BARS - 1) * MINUTE_MS;
}

// Exchange-style klines, prices as decimal texts with eight decimals.
std::string page_body(int page) {
  std::mt19937_64 rng(uint64_t(page) + 7);
  std::string body = "[";
  const int64_t newest = newest_open(page);
  const int64_t oldest = oldest_open(page);
  double price = 37000.0 + page;
  for (int64_t t = oldest; t <= newest; t += MINUTE_MS) {
    price += double(int64_t(rng() % 2001) - 1000) / 100.0;
    char row[320];
    std::snprintf(row, sizeof row,
                  "[%lld,\"%.8f\",\"%.8f\",\"%.8f\",\"%.8f\",\"%.8f\",%lld,\"%.8f\",%d,\"%.8f\","
                  "\"%.8f\",\"0\"]",
                  static_cast<long long>(t), price, price + 12.5, price - 11.25, price + 3.1,
                  double(rng() % 100000) / 1000.0, static_cast<long long>(t + MINUTE_MS - 1),
                  price * 20, int(rng() % 900), double(rng() % 50000) / 1000.0, price * 10);
    if (body.size() > 1) body += ",";
    body += row;
  }
  return body + "]";
}

struct Pages {
  std::vector<std::string> bodies;
  std::map<std::string, int> by_end_time;  // "" for the first page

  Pages() {
    for (int p = 0; p < PAGES; ++p) {
      bodies.push_back(page_body(p));
      // Each page after the first ends one millisecond before the previous page's oldest bar.
      by_end_time[p == 0 ? "" : std::to_string(oldest_open(p - 1) - 1)] = p;
    }
  }

  const std::string& for_url(const std::string& target) const {
    const size_t at = target.find("endTime=");
    const std::string end =
        at == std::string::npos
            ? ""
            : target.substr(at + 8, target.find_first_of("& ", at + 8) - at - 8);
    return bodies.at(size_t(by_end_time.at(end)));
  }
};

const Pages& pages() {
  static const Pages p;
  return p;
}

// A keep-alive HTTP/1.1 server on loopback answering each request with its pre-built page.
class FakeExchange {
 public:
  FakeExchange() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::thread([this] { serve(); }).detach();
  }
  const std::string& url() const { return url_; }

 private:
  void serve() {
    while (true) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      answer_requests(client);
      close(client);
    }
  }

  static void answer_requests(int client) {
    std::string buffer;
    char chunk[8192];
    while (true) {
      const size_t head_end = buffer.find("\r\n\r\n");
      if (head_end == std::string::npos) {
        const ssize_t n = read(client, chunk, sizeof chunk);
        if (n <= 0) return;
        buffer.append(chunk, size_t(n));
        continue;
      }
      const std::string target = buffer.substr(0, buffer.find("\r\n"));
      buffer.erase(0, head_end + 4);
      const std::string& body = pages().for_url(target);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = write(client, reply.data() + sent, reply.size() - sent);
        if (n <= 0) return;
        sent += size_t(n);
      }
    }
  }

  int listener_ = -1;
  std::string url_;
};

const FakeExchange& fake_exchange() {
  static const FakeExchange fake;
  setenv("VELMORA_BINANCE_URL", fake.url().c_str(), 1);
  return fake;
}

const QueryString SEVEN_MINUTES("symbol=BTCUSDT&interval=7m");

void ServiceWorkCannedPages(benchmark::State& state) {
  const Pages& canned = pages();
  size_t bytes = 0;
  for (auto _ : state) {
    const json::Value answer =
        binance_history(SEVEN_MINUTES, [&](const std::string& url) { return canned.for_url(url); });
    const std::string text = json::to_json(answer);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["answer_bytes"] = double(bytes);
}

void RouteOverLoopback(benchmark::State& state) {
  fake_exchange();
  for (auto _ : state) {
    const HttpResponse response = binance_route(SEVEN_MINUTES);
    if (response.status != 200) state.SkipWithError(response.body.c_str());
    benchmark::DoNotOptimize(response.body.data());
  }
}

void BaselineTransportOnly(benchmark::State& state) {
  const FakeExchange& fake = fake_exchange();
  std::vector<std::string> urls;
  for (const auto& [end, page] : pages().by_end_time)
    urls.push_back(fake.url() + "/api/v3/klines?symbol=BTCUSDT&interval=1m&limit=1000" +
                   (end.empty() ? "" : "&endTime=" + end));
  for (auto _ : state) {
    for (const std::string& url : urls) {
      net::HttpRequest request;
      request.url = url;
      request.timeout_seconds = 12;
      benchmark::DoNotOptimize(net::send(request).body.data());
    }
  }
}

}  // namespace

BENCHMARK(BaselineTransportOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(RouteOverLoopback)->Unit(benchmark::kMillisecond);
BENCHMARK(ServiceWorkCannedPages)->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
  return run_benchmarks(argc, argv);
}
