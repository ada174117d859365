/*
 * Tests the downloader at two levels. First, the fwrite-style callback downloadWrite is driven
 * directly against a DownloadSink. Second, whole transfers go through download and
 * downloadToString against a local HTTPS server from ServedRelease. The sink holds the state that
 * each write updates: a byte limit, the count received, optional string, FILE and SHA-256 targets,
 * and a base/total pair reported to the progress callback. The direct tests pin down the limit
 * arithmetic and the stop flag. The server tests pin down the exact error strings for scheme,
 * size, status, redirect, certificate and stop failures.
 */
#include "update/download.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "support/tools.h"
#include "update/manifest.h"
#include "update_fixtures.h"

namespace tovrin::update {
namespace {

namespace fs = std::filesystem;
using test::ServedRelease;

// Options whose caFile is the fixture's self-signed certificate; the Failures test shows that
// without it the server is refused.
UpdateOptions withCa(const ServedRelease& r) {
    UpdateOptions o;
    o.caFile = r.cert().cert.string();
    return o;
}

// Traces the limit of 10: 8 bytes and then 2 reach received == limit and are accepted whole. One
// more byte would make 11 > 10, so that call returns 0, sets overflow and appends nothing, leaving
// out at 10 characters.
TEST(DownloadWrite, LimitBoundaries) {
    char data[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    std::string out;
    DownloadSink sink;
    sink.out = &out;
    sink.limit = 10;
    EXPECT_EQ(downloadWrite(data, 1, 8, &sink), 8u);
    EXPECT_EQ(downloadWrite(data, 1, 2, &sink), 2u);  // exactly the limit
    EXPECT_FALSE(sink.overflow);
    EXPECT_EQ(downloadWrite(data, 1, 1, &sink), 0u);  // one past it
    EXPECT_TRUE(sink.overflow);
    EXPECT_EQ(out, "abcdefghab");
    EXPECT_EQ(sink.received, 10u);

    // Sums near the top of the range never wrap.
    DownloadSink big;
    // received starts three below the maximum, so a 3-byte write lands exactly on the limit and is
    // accepted. The next byte must be caught as over the limit rather than wrapping to a small
    // sum.
    big.limit = std::numeric_limits<std::uint64_t>::max();
    big.received = std::numeric_limits<std::uint64_t>::max() - 3;
    EXPECT_EQ(downloadWrite(data, 1, 3, &big), 3u);
    EXPECT_EQ(downloadWrite(data, 1, 1, &big), 0u);
    EXPECT_TRUE(big.overflow);

    // With a default-constructed sink, an empty write returns 0 without overflow, but a single
    // byte overflows.
    DownloadSink zero;
    EXPECT_EQ(downloadWrite(data, 1, 0, &zero), 0u);
    EXPECT_FALSE(zero.overflow);
    EXPECT_EQ(downloadWrite(data, 1, 1, &zero), 0u);
    EXPECT_TRUE(zero.overflow);
}

// Progress reports base + received against total, counting the chunk being written. The first 4
// bytes report 104 of 500 and the next 4 report 108. At 108 the callback answers Stop, so that
// write returns 0 and sets stopped, not overflow, though 8 bytes is well under the limit of 100.
TEST(DownloadWrite, ProgressAndStop) {
    char data[4] = {};
    UpdateOptions options;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
        seen.emplace_back(done, total);
        return done >= 108 ? Progress::Stop : Progress::Continue;
    };
    DownloadSink sink;
    sink.limit = 100;
    sink.base = 100;
    sink.total = 500;
    sink.options = &options;
    EXPECT_EQ(downloadWrite(data, 1, 4, &sink), 4u);
    EXPECT_EQ(downloadWrite(data, 1, 4, &sink), 0u);  // the callback said stop
    EXPECT_TRUE(sink.stopped);
    EXPECT_FALSE(sink.overflow);
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{104, 500}, {108, 500}}));
}

TEST(Download, RefusesNonHttpsWithoutConnecting) {
    // A plain TCP listener: a refused URL must not even connect to it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still zero, so bind picks a free port, and getsockname reads it back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string port = std::to_string(ntohs(addr.sin_port));

    test::NoProxyEnv noProxy;
    // The scheme must be exactly lowercase https at the very start: upper-case HTTPS and a leading
    // space are refused like http and ftp, by both entry points, with the same message.
    for (const std::string& url :
         {"http://127.0.0.1:" + port + "/m.json", "HTTPS://127.0.0.1:" + port + "/m.json",
          "ftp://127.0.0.1:" + port + "/", " https://127.0.0.1:" + port + "/"}) {
        EXPECT_EQ(downloadToString(url, UpdateOptions{}, 1024),
                  std::unexpected("refusing non-https URL: " + url));
        DownloadSink sink;
        EXPECT_EQ(download(url, UpdateOptions{}, sink), "refusing non-https URL: " + url);
    }
    // The listener is non-blocking, so accept fails with EAGAIN exactly when no connection was
    // ever queued.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);
    ::close(listener);
}

// Each test gets a fresh ServedRelease, which supplies the files folder, certificate and server
// used below.
class Https : public ::testing::Test {
  protected:
    ServedRelease release_;
};

// 1024 bytes under a limit of 1024 succeed; 1025 bytes fail with the URL-prefixed size message.
TEST_F(Https, SizeLimit) {
    tn::test::writeText(release_.files() / "exact", std::string(1024, 'x'));
    tn::test::writeText(release_.files() / "over", std::string(1025, 'x'));
    EXPECT_EQ(downloadToString(release_.fileUrl("exact"), withCa(release_), 1024), std::string(1024, 'x'));
    const std::string over = release_.fileUrl("over");
    EXPECT_EQ(downloadToString(over, withCa(release_), 1024),
              std::unexpected(over + ": larger than expected"));
    // A limit of zero accepts only an empty body.
    tn::test::writeText(release_.files() / "empty", "");
    EXPECT_EQ(downloadToString(release_.fileUrl("empty"), withCa(release_), 0), std::string());
}

TEST_F(Https, Failures) {
    // A 404 surfaces as the URL followed by the transfer library's own error text.
    const std::string missing = release_.fileUrl("missing");
    EXPECT_EQ(downloadToString(missing, withCa(release_), 1024),
              std::unexpected(missing + ": The requested URL returned error: 404"));

    // An https address that redirects to http is not followed.
    const std::string toHttp = release_.server().url("/to-http");
    const auto plain = downloadToString(toHttp, withCa(release_), 1024);
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().starts_with(toHttp + ": ")) << plain.error();
    // The message only has to mention http; its exact wording is left to the library.
    EXPECT_NE(plain.error().find("http"), std::string::npos) << plain.error();

    // Five redirects are followed, six are too many.
    EXPECT_EQ(downloadToString(release_.server().url("/redirect/5"), withCa(release_), 1024), "arrived");
    const std::string six = release_.server().url("/redirect/6");
    EXPECT_EQ(downloadToString(six, withCa(release_), 1024),
              std::unexpected(six + ": Maximum (5) redirects followed"));

    // Without the CA file the self-signed certificate is refused.
    tn::test::writeText(release_.files() / "ok", "ok");
    const std::string ok = release_.fileUrl("ok");
    const auto noCa = downloadToString(ok, UpdateOptions{}, 1024);
    ASSERT_FALSE(noCa);
    EXPECT_TRUE(noCa.error().starts_with(ok + ": SSL certificate problem")) << noCa.error();
    // The host name "localhost" is in the certificate too.
    EXPECT_EQ(downloadToString(release_.server().url("/files/ok", "localhost"), withCa(release_), 1024),
              "ok");
}

// The server's certificate names only updates.example and is trusted through its own CA file, yet
// it is refused at 127.0.0.1. A trusted certificate whose names do not match the host is not
// enough.
TEST_F(Https, CertificateForAnotherHost) {
    const auto other =
        test::makeCertificate(release_.dir(), "other", "updates.example", "DNS:updates.example");
    test::HttpsServer server(other, release_.files());
    tn::test::writeText(release_.files() / "ok", "ok");
    const std::string url = server.url("/files/ok");
    UpdateOptions options;
    options.caFile = other.cert.string();
    const auto r = downloadToString(url, options, 1024);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(url + ": ")) << r.error();
    EXPECT_NE(r.error().find("127.0.0.1"), std::string::npos)
        << r.error();  // names the host that did not match
}

TEST_F(Https, OnlyTheUserAgentHeader) {
    // The body of /user-agent is read as the request headers the server saw: the launcher's
    // User-Agent must be there, and no Cookie or Authorization header.
    const auto r = downloadToString(release_.server().url("/user-agent"), withCa(release_), 4096);
    ASSERT_TRUE(r) << r.error();
    EXPECT_NE(r->find("User-Agent: tovrin-launcher\n"), std::string::npos) << *r;
    EXPECT_EQ(r->find("Cookie"), std::string::npos) << *r;
    EXPECT_EQ(r->find("Authorization"), std::string::npos) << *r;
}

TEST_F(Https, FileAndHashSink) {
    // A 300000-byte body whose bytes are i*7 truncated to a char, streamed to a FILE and a SHA-256
    // state in the same pass.
    std::string body(300000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    tn::test::writeText(release_.files() / "blob", body);
    const fs::path dest = release_.dir() / "blob.out";
    std::FILE* f = std::fopen(dest.c_str(), "wb");
    ASSERT_TRUE(f);
    crypto_hash_sha256_state sha;
    crypto_hash_sha256_init(&sha);
    UpdateOptions options = withCa(release_);
    std::vector<std::uint64_t> done;
    options.progress = [&](std::uint64_t d, std::uint64_t total) {
        EXPECT_EQ(total, 1000000u);
        done.push_back(d);
        return Progress::Continue;
    };
    DownloadSink sink;
    sink.file = f;
    sink.sha = &sha;
    // The limit equals the body size exactly, so the whole body fits without overflow.
    sink.limit = body.size();
    sink.base = 500;
    sink.total = 1000000;
    sink.options = &options;
    EXPECT_EQ(download(release_.fileUrl("blob"), options, sink), "");
    // The file is closed before it is hashed and read back from disk, so no buffered bytes are
    // missing.
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(sink.received, body.size());
    ASSERT_FALSE(done.empty());
    // Progress starts above base 500, never goes down, and ends at 500 + 300000 against the total
    // of 1000000 set on the sink.
    EXPECT_GT(done.front(), 500u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), 500 + body.size());
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha, digest);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    EXPECT_EQ(std::string(hex), test::sha256sum(dest));
    EXPECT_EQ(tn::test::readText(dest), body);
}

TEST_F(Https, StopEndsAStalledDownload) {
    // The server promises 1000 bytes, sends 10 and then nothing: without a
    // stop this would wait for the 60-second low-speed limit.
    std::stop_source stop;
    UpdateOptions options = withCa(release_);
    options.stop = stop.get_token();
    // After 300 ms the token fires while the transfer is stalled; downloadToString must return the
    // stop error instead of waiting.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const std::string url = release_.server().url("/stall");
    EXPECT_EQ(downloadToString(url, options, 4096), std::unexpected(url + ": download stopped"));
    stopper.join();

    // So does a progress callback that answers Stop.
    UpdateOptions answering = withCa(release_);
    answering.progress = [](std::uint64_t, std::uint64_t) { return Progress::Stop; };
    std::string out;
    DownloadSink sink;
    sink.out = &out;
    sink.limit = 4096;
    sink.options = &answering;
    // Answering Stop at the very first report ends the transfer with the same message as the stop
    // token.
    EXPECT_EQ(download(url, answering, sink), url + ": download stopped");
}

}  // namespace
}  // namespace tovrin::update
