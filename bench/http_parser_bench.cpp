#include "HTTPParser.h"

#include <benchmark/benchmark.h>

using namespace zorv;

namespace {

// A submission as a tunnel forwards it: about 300 bytes in all.
std::string typicalRequest() {
    const std::string body = R"({"url":"https://github.com/octo/widgets/pull/42"})";
    return "POST /v1/pull-requests HTTP/1.1\r\n"
           "Host: zorv.example.net\r\n"
           "User-Agent: curl/8.5.0\r\n"
           "Accept: */*\r\n"
           "Authorization: Bearer zorv_api_AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCd\r\n"
           "Content-Type: application/json\r\n"
           "X-Forwarded-For: 198.51.100.2\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The largest head accepted: 16384 bytes of request line and 80-byte header lines.
std::string largestHead() {
    std::string head = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:8787";
    for (int i = 0; head.size() + 2 + 80 <= HTTPParser::maxHeaderBytes; ++i) {
        const std::string name = "X-Header-" + std::to_string(i) + ": ";
        head += "\r\n" + name + std::string(80 - name.size(), 'v');
    }
    head += "\r\nX-Pad: ";
    head += std::string(HTTPParser::maxHeaderBytes - head.size(), 'p');
    return head + "\r\n\r\n";
}

void check(const std::string& raw, benchmark::State& state) {
    if (!std::holds_alternative<HTTPRequest>(HTTPParser::parse(raw))) state.SkipWithError("not parsed as a request");
}

void BM_ParseTypicalRequest(benchmark::State& state) {
    const std::string raw = typicalRequest();
    check(raw, state);
    for (auto _ : state) benchmark::DoNotOptimize(HTTPParser::parse(raw));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_ParseTypicalRequest);

void BM_ParseLargestHead(benchmark::State& state) {
    const std::string raw = largestHead();
    check(raw, state);
    for (auto _ : state) benchmark::DoNotOptimize(HTTPParser::parse(raw));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
    state.counters["bytes"] = static_cast<double>(raw.size());
}
BENCHMARK(BM_ParseLargestHead);

// What every read costs while a slow client is still sending its head.
void BM_RescanUnfinishedHead(benchmark::State& state) {
    const std::string raw = largestHead().substr(0, HTTPParser::maxHeaderBytes);
    for (auto _ : state) benchmark::DoNotOptimize(HTTPParser::parse(raw));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_RescanUnfinishedHead);

}  // namespace

BENCHMARK_MAIN();
