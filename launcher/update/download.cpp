/*
 * Fetches HTTPS resources with libcurl and passes each received chunk to a DownloadSink, which
 * checks it against the sink's byte limit and then appends it to a string, writes it to a file,
 * feeds it to a SHA-256 state and reports progress. download builds one easy handle per call and
 * allows https both for the first request and for every redirect. A failed transfer becomes a
 * message from the sink's flags, checked in a fixed order. The stop token is checked in the write
 * callback and in the transfer-info callback, so a stalled transfer can end too.
 */
#include "update/download.h"

#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>

#include <fmt/format.h>

namespace tovrin::update {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr const char* kUserAgent = "tovrin-launcher";

// Clamps instead of wrapping: a = max - 1 and b = 5 gives max, not 3.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

bool stopRequested(const DownloadSink& sink) {
    return sink.options && sink.options->stop.stop_requested();
}

// libcurl calls this about once a second even while nothing arrives, which is
// what lets a stop request end a stalled transfer.
int transferInfo(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<DownloadSink*>(data);
    if (stopRequested(*sink)) {
        sink->stopped = true;
        return 1;
    }
    return 0;
}

}  // namespace

void initUpdateLibraries() {
    static std::once_flag once;
    // call_once runs the setup a single time even when several threads call at once; a failing
    // sodium_init ends the process.
    std::call_once(once, [] {
        if (sodium_init() < 0)
            std::abort();
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

std::size_t downloadWrite(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* sink = static_cast<DownloadSink*>(userdata);
    // libcurl passes an element size of 1; anything else is still counted in bytes.
    if (size != 1 && count > std::numeric_limits<std::size_t>::max() / size)
        return 0;
    const std::size_t bytes = size * count;
    // Checking received > limit first keeps limit - received from wrapping. With limit 100,
    // received 90 and a 20-byte chunk, 20 > 10 sets overflow, and returning 0 makes libcurl end
    // the transfer with a write error.
    if (sink->received > sink->limit || bytes > sink->limit - sink->received) {
        sink->overflow = true;
        return 0;
    }
    // Returning 0 here also fails the transfer; only the stopped flag tells download to report a
    // stop.
    if (stopRequested(*sink)) {
        sink->stopped = true;
        return 0;
    }
    sink->received += bytes;
    if (sink->out)
        sink->out->append(data, bytes);
    // A short fwrite returns 0 without setting any flag, so download reports libcurl's own write
    // error.
    if (sink->file && std::fwrite(data, 1, bytes, sink->file) != bytes)
        return 0;
    if (sink->sha)
        crypto_hash_sha256_update(sink->sha, reinterpret_cast<const unsigned char*>(data), bytes);
    if (sink->options && sink->options->progress) {
        // This runs inside libcurl's C code, which no exception may cross: one
        // from the caller's callback ends the download with its message.
        Progress answer = Progress::Continue;
        try {
            // The reported position is base plus received, saturated, against the sink's total.
            answer = sink->options->progress(saturatingAdd(sink->base, sink->received), sink->total);
        } catch (const std::exception& e) {
            sink->callbackError = e.what();
        } catch (...) {
            sink->callbackError = "progress callback failed";
        }
        if (!sink->callbackError.empty())
            return 0;
        if (answer == Progress::Stop) {
            sink->stopped = true;
            return 0;
        }
    }
    return bytes;
}

std::string download(std::string_view url, const UpdateOptions& options, DownloadSink& sink) {
    if (!url.starts_with(kHttps))
        return fmt::format("refusing non-https URL: {}", url);
    initUpdateLibraries();
    CURL* curl = curl_easy_init();
    if (!curl)
        return "curl_easy_init failed";
    // The stop token must be seen even when the caller's sink carries no
    // options for progress.
    DownloadSink* const s = &sink;
    // A sink without options gets a local stopOnly that carries just the stop token. The caller's
    // pointer is put back at 647, after cleanup, so the sink never keeps pointing at this stack
    // frame.
    const UpdateOptions* const savedOptions = sink.options;
    const bool reportProgress = savedOptions != nullptr;
    UpdateOptions stopOnly;
    if (!reportProgress) {
        stopOnly.stop = options.stop;
        sink.options = &stopOnly;
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::string urlText(url);
    curl_easy_setopt(curl, CURLOPT_URL, urlText.c_str());
    // Together with the prefix test above, this keeps every hop of the transfer on https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // A transfer slower than 1 byte per second for 60 seconds is aborted by libcurl.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &downloadWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, s);
    // Not a progress meter: only the stop check (progress itself comes from
    // downloadWrite).
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &transferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, s);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Worker threads must not get SIGPIPE or DNS-timeout signals.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    sink.options = savedOptions;

    if (code == CURLE_OK)
        return {};
    // Only the first matching flag is reported, in the order overflow, callback error, stop.
    // Without any flag, libcurl's message is used.
    if (sink.overflow)
        return fmt::format("{}: larger than expected", url);
    if (!sink.callbackError.empty())
        return fmt::format("{}: {}", url, sink.callbackError);
    if (sink.stopped)
        return fmt::format("{}: download stopped", url);
    // The error buffer usually holds more detail than the generic text for the code.
    return fmt::format("{}: {}", url, errorBuffer[0] != 0 ? errorBuffer : curl_easy_strerror(code));
}

std::expected<std::string, std::string> downloadToString(std::string_view url, const UpdateOptions& options,
                                                         std::uint64_t limit) {
    // The body is returned only on success; a partial body from a failed transfer is dropped.
    std::string body;
    DownloadSink sink;
    sink.out = &body;
    sink.limit = limit;
    if (std::string err = download(url, options, sink); !err.empty())
        return std::unexpected(err);
    return body;
}

}  // namespace tovrin::update
