#pragma once
// A small HTTP client over libcurl, blocking or asynchronous. Only http and https are spoken,
// redirects included, so no address given by the page can reach local files or other protocols.
// Failures carry the client's display text: the kind, " for url (...)" when the address is known,
// ": " and the cause.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tillora::http {

enum class ErrorKind {
  Builder,   // the address cannot be parsed or used; nothing was sent
  Request,   // no response head arrived: name lookup, connection, TLS, time-out
  Redirect,  // a redirect could not be followed
  Decode,    // the body could not be read in full
  Status,    // a response arrived with a status that the caller refuses
};

struct Error {
  ErrorKind kind = ErrorKind::Request;
  std::string url;    // empty when unknown
  std::string cause;  // empty when there is none
  long status = 0;    // ErrorKind::Status only

  std::string text() const;
};

struct Options {
  // Longest wait for the final response's head, counted from the start; zero waits for ever.
  std::chrono::milliseconds head_timeout{0};
  // Longest wait for the whole body once the head arrived; zero waits for ever.
  std::chrono::milliseconds body_timeout{0};
  // Longest silence (no byte of the head or the body) once the request is under way; zero: none.
  std::chrono::milliseconds stall_timeout{0};
  // Longest wait for the whole exchange, counted from the start; zero waits for ever.
  std::chrono::milliseconds total_timeout{0};
  // False: stop as soon as the head has arrived; the body is not read.
  bool read_body = true;
  // A body larger than this (as the head announces it, or as it arrives) ends the exchange with
  // ErrorKind::Decode; none when absent.
  std::optional<std::uint64_t> max_body_bytes{};
  // Receives the final response's body chunk by chunk instead of the response keeping it.
  // Returning false stops the exchange (ErrorKind::Decode); the sink keeps its own reason.
  std::function<bool(std::string_view chunk)> body_sink{};
};

// A request other than a plain GET: its method, extra header lines and body.
struct Request {
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<std::string> body{};
  // False: a redirect is answered as it stands (for callers that must check every address).
  bool follow_redirects = true;
};

class Response {
 public:
  long status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ < 300; }
  // The address that answered, after redirects.
  const std::string& url() const { return url_; }
  // Last value of the named header (case-insensitive), of the final response.
  std::optional<std::string> header(std::string_view name) const;
  // The charset parameter of Content-Type in lower case; empty when none is named.
  std::string charset() const;
  const std::string& bytes() const { return body_; }
  // Every header line of the final response in order, names in lower case.
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
  // The body decoded with the named charset (UTF-8 when none or unknown), lossy.
  std::string text() const;
  // The status error for anything but 2xx, e.g. "HTTP status client error (404 Not Found) for url (...)".
  std::optional<Error> status_error() const;

 private:
  friend class Exchange;
  long status_ = 0;
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
};

// One GET with no headers or body of its own, on a client created for this call alone.
std::expected<Response, Error> get(const std::string& url, const Options& options = {});

// One request of any method, on a client created for this call alone. The method must be an
// HTTP token and header lines may hold no line breaks; otherwise nothing is sent (Builder).
std::expected<Response, Error> send(const std::string& url, const Request& request, const Options& options = {});

using Completion = std::function<void(std::expected<Response, Error>)>;

// The same request on the process's one network thread, which waits for every asynchronous
// request at once, so waiting never holds the caller's thread. Returns at once; `done` runs
// exactly once, on the network thread (or before this returns when nothing could be sent). It
// must be quick: every other request waits while it runs.
void send_async(const std::string& url, const Request& request, const Options& options, Completion done);
void get_async(const std::string& url, const Options& options, Completion done);

// "404 Not Found"; the reason phrase is the registered one for the code.
std::string status_line(long code);

// Decodes bytes of the named charset into UTF-8, lossy. Knows utf-8 and the windows-1252 family
// (which the web platform also uses for the labels iso-8859-1, latin1 and us-ascii); any other
// label is read as UTF-8.
std::string decode_text(std::string_view bytes, std::string_view charset);

}  // namespace tillora::http
