#pragma once
// What a crawl uses when it is told nothing else, and the bounds it keeps: the arguments'
// defaults, the crawl client's time-outs and user agent, retries, redirects, and the memory its
// queues and pages may take.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace tessaloom::crawl {

/// A depth or page limit of "unlimited" (an argument absent or 0): every comparison holds.
inline constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

/// Workers when the argument is absent or outside 1..kMaxConcurrency.
inline constexpr std::size_t kDefaultConcurrency = 5;
inline constexpr std::size_t kMaxConcurrency = 200;
/// Host permits when the argument is absent or outside 1..kMaxPerHost: this many per worker.
inline constexpr std::size_t kMaxPerHost = 200;
inline constexpr std::size_t kPermitsPerWorker = 4;
/// The interface language when none is given (an empty one is used as it is).
inline constexpr std::string_view kDefaultLocale = "en-US";

/// The crawl client's own user agent; each worker sends its own in its requests.
inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 Safari/537.36";
inline constexpr std::chrono::milliseconds kConnectTimeout{15'000};
/// The time one page may take, over all its redirects and retries.
inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};
/// The time robots.txt may take, and the first pause before an origin whose robots.txt could not
/// be had is asked again (each further pause doubles).
inline constexpr std::chrono::milliseconds kRobotsTimeout{3'000};
inline constexpr std::chrono::milliseconds kRobotsRetryPause{1'000};
/// The overall wait for a rendered page's capture.
inline constexpr std::chrono::milliseconds kRenderTimeout{45'000};

/// Further tries of a page whose fetch failed in a way another try may mend.
inline constexpr unsigned kMaxRetries = 3;
/// Redirects followed for one page at most; a longer chain fails like a loop.
inline constexpr int kMaxRedirects = 10;

/// The largest page body a crawl reads; a longer one is a failed page.
inline constexpr std::size_t kMaxPageBytes = 8 * 1024 * 1024;
/// The memory the addresses waiting in a crawl's queues may take. Beyond it the crawl follows no
/// further links: it finishes what is queued and stays unfinished, to be continued later.
inline constexpr std::size_t kFrontierBytes = 128 * 1024 * 1024;
/// Page records on their way to the page writer; workers wait while it is full.
inline constexpr std::size_t kPageRecordCapacity = 2048;
/// The memory the page records waiting for the writer may take. A page of a megabyte or two with
/// thousands of links makes a record of about as much, and 2,048 of them would hold gigabytes.
inline constexpr std::size_t kPageRecordBytes = 64 * 1024 * 1024;

}  // namespace tessaloom::crawl
