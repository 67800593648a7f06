#pragma once
// Why a page of a crawl has no content: the kinds of fetch failure, which of them another try
// may mend, and the reason a failed page's record carries, said in the crawl's language.
#include <string>
#include <string_view>

namespace tessaloom::crawl {

/// What stopped a page's fetch. Retries and reasons are decided by the kind; the texts are for
/// the log and the record.
enum class FetchFailure {
    unreachable,         // no connection could be made, or the host name was not found
    connect_timeout,     // no connection within the connect time-out
    no_answer,           // connected, but no valid answer came
    timed_out,           // the server answered too slowly (the head, or the body once it began)
    redirect_loop,       // the redirects lead back to a page of the chain
    too_many_redirects,  // a chain longer than kMaxRedirects
    unreadable_body,     // the answer's body could not be read whole or decoded, or is too large
    not_fetched,         // any other failure of the request (refused scheme, certificate, …)
    render_window,       // no rendering window could be opened
    render_load,         // the rendering window could not load the page
    render_timeout,      // the rendered page sent nothing in time
    other,               // a failure of no known kind: its text is the reason as it is
};

struct FetchError {
    FetchFailure kind = FetchFailure::other;
    /// The whole text, as the log and the standard output show it
    /// ("Request failed for https://a/x: connection refused").
    std::string text;
    /// What the reason quotes: the client's words, or the address a redirect loop leads back to.
    std::string detail;
};

/// Whether a failed fetch is worth another try: failures to connect or to get an answer are; a
/// server that answered too slowly, a loop or a body that cannot be decoded is not.
bool worth_retrying(FetchFailure kind);

/// Whether the crawl speaks English to the user for this interface locale (else Chinese).
bool english_locale(std::string_view locale);

/// The reason a failed page record carries: a connection that could not be made or gave no
/// answer, an answer that came too late, a redirect loop or an over-long chain, a body that could
/// not be read or decoded, a page that could not be rendered. The client's own detail is kept
/// after the sentence; an error of no known kind is kept as it is.
std::string failure_reason(const FetchError& error, std::string_view locale);

/// The reason a page carries when it was not fetched because its site's robots.txt could not be
/// had (`detail`: the answer's status or the client's error): the crawl treats that site as
/// closed to it for now and asks again later.
std::string robots_unavailable_reason(std::string_view detail, std::string_view locale);

/// The reason a page carries when it redirects to an address that is no web page (file:, ftp:
/// and the like), which the crawl does not follow.
std::string refused_redirect_reason(std::string_view target, std::string_view locale);

}  // namespace tessaloom::crawl
