/*
 * Carries out HTTP requests with libcurl and turns the outcome into a Response or an Error. An
 * Exchange holds one transfer: prepare checks the request and sets up the easy handle, started
 * sets the clock, the two callbacks gather head and body, and finish builds the result. send
 * drives an exchange on a multi handle of its own and consults its deadlines between rounds. The
 * callbacks stop a transfer by returning 0 and leave the reason in flags, which finish reads
 * before curl's own result.
 */
#include "util/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

#include "util/http_exchange.h"
#include "util/text.h"

namespace tillora::http {
namespace {

// Ten redirects are followed; an eleventh ends the exchange with a Redirect error.
constexpr long kMaxRedirects = 10;
constexpr const char* kTimedOut = "operation timed out";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F may have.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result points into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// curl's global setup must come before the first easy handle. call_once makes requests that start
// at the same time on several threads wait until it is finished.
void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The part before the first ':' must be a URL scheme (a letter, then letters, digits, "+-.").
std::optional<std::string> scheme_of(std::string_view url) {
  // "localhost:8080" yields the scheme "localhost", which checked_url then refuses as not allowed;
  // "/a:b" yields none because it does not begin with a letter.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

// Parses and normalises the address; only absolute http and https addresses are usable.
std::expected<std::string, Error> checked_url(const std::string& url) {
  // c_str() below ends at the first NUL, so curl would otherwise see a shorter address than the
  // caller gave.
  if (url.find('\0') != std::string::npos) {
    return std::unexpected(Error{ErrorKind::Builder, "", "invalid URL character", 0});
  }
  const auto scheme = scheme_of(url);
  if (!scheme) return std::unexpected(Error{ErrorKind::Builder, "", "relative URL without a base", 0});
  if (*scheme != "http" && *scheme != "https") {
    return std::unexpected(Error{ErrorKind::Builder, url, "URL scheme is not allowed", 0});
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  if (!handle) return std::unexpected(Error{ErrorKind::Builder, "", "out of memory", 0});
  if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return std::unexpected(Error{ErrorKind::Builder, "", curl_url_strerror(rc), 0});
  }
  // curl allocates this string, so it is copied and then released with curl_free. The normalised
  // form is what the exchange requests and what its errors name.
  char* normalised = nullptr;
  if (const CURLUcode rc = curl_url_get(handle.get(), CURLUPART_URL, &normalised, 0); rc != CURLUE_OK) {
    return std::unexpected(Error{ErrorKind::Builder, "", curl_url_strerror(rc), 0});
  }
  std::string out(normalised);
  curl_free(normalised);
  return out;
}

// Code points for the bytes 0x80 to 0x9F, indexed by the byte minus 0x80; decode_text checks that
// range before it looks here.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, which is enough for its callers: the largest code point in the table
// is 0x2122, and other bytes go up to 0xFF. 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Expects a trimmed, lower-case label. The ASCII and ISO-8859-1 names are included, so text under
// those labels is decoded as windows-1252 too.
bool is_windows_1252_label(std::string_view label) {
  static constexpr std::array<std::string_view, 17> labels = {
      "ansi_x3.4-1968", "ascii",      "cp1252",   "cp819",       "csisolatin1",     "ibm819",
      "iso-8859-1",     "iso-ir-100", "iso8859-1", "iso88591",   "iso_8859-1",      "iso_8859-1:1987",
      "l1",             "latin1",     "us-ascii", "windows-1252", "x-cp1252"};
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Methods and header names are HTTP tokens.
bool is_token(std::string_view text) {
  // all_of is true for an empty range, so an empty name has to be refused separately.
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool has_line_break(std::string_view text) {
  // A line break inside a value would begin another header line, and a NUL would cut the value
  // short at c_str(). The explicit length 3 is needed for the NUL to count as one of the
  // characters searched for.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// Joins the kind, the address and the cause, leaving out those that are empty. A Status error for
// 404 begins with "HTTP status client error (404 Not Found)"; codes outside 400 to 599 get the
// neutral wording.
std::string Error::text() const {
  std::string out;
  switch (kind) {
    case ErrorKind::Builder: out = "builder error"; break;
    case ErrorKind::Request: out = "error sending request"; break;
    case ErrorKind::Redirect: out = "error following redirect"; break;
    case ErrorKind::Decode: out = "error decoding response body"; break;
    case ErrorKind::Status:
      out = status >= 400 && status < 500   ? "HTTP status client error"
            : status >= 500 && status < 600 ? "HTTP status server error"
                                            : "HTTP status error";
      out += " (" + status_line(status) + ")";
      break;
  }
  if (!url.empty()) out += " for url (" + url + ")";
  if (!cause.empty()) out += ": " + cause;
  return out;
}

// Searches from the back, so the last of several headers with the same name wins. Stored names are
// already lower case, so only the wanted name is converted.
std::optional<std::string> Response::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (auto it = headers_.rbegin(); it != headers_.rend(); ++it) {
    if (it->first == wanted) return it->second;
  }
  return std::nullopt;
}

std::string Response::charset() const {
  const auto type = header("content-type");
  if (!type) return {};
  std::string_view rest(*type);
  while (true) {
    const auto semi = rest.find(';');
    if (semi == std::string_view::npos) return {};
    // The first pass drops the media type and each later pass drops one parameter. From
    // `text/html; charset="UTF-8"` the parameter is `charset="UTF-8"`, and the result is utf-8
    // without its quotes.
    rest.remove_prefix(semi + 1);
    const std::string_view param = trim(rest.substr(0, rest.find(';')));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos || lower(trim(param.substr(0, eq))) != "charset") continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return lower(trim(value));
  }
}

// Without a charset parameter the label is empty, which decode_text treats as UTF-8.
std::string Response::text() const { return decode_text(body_, charset()); }

// finish returns a Response for any HTTP status; a caller that wants a failed status to count as
// an error asks here.
std::optional<Error> Response::status_error() const {
  if (is_success()) return std::nullopt;
  return Error{ErrorKind::Status, url_, "", status_};
}

std::expected<Response, Error> get(const std::string& url, const Options& options) { return send(url, Request{}, options); }

// --- one exchange ---------------------------------------------------------------------------

Exchange::Exchange(std::string target, Options options, bool follow_redirects)
    : target_(std::move(target)), options_(std::move(options)), follow_redirects_(follow_redirects) {}

// The easy handle goes first because it still refers to the header list, which curl does not copy.
// It must already have been removed from its multi handle.
Exchange::~Exchange() {
  if (easy_) curl_easy_cleanup(easy_);
  if (header_list_) curl_slist_free_all(header_list_);
}

// The checks come first, so a malformed request never reaches curl. The result is held by pointer
// because curl keeps raw addresses of the object and of its members: the exchange must stay where
// it is until the transfer is over.
std::expected<std::unique_ptr<Exchange>, Error> Exchange::prepare(const std::string& url, const Request& request,
                                                                  const Options& options) {
  auto target = checked_url(url);
  if (!target) return std::unexpected(target.error());
  if (!is_token(request.method)) return std::unexpected(Error{ErrorKind::Builder, *target, "invalid HTTP method", 0});
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return std::unexpected(Error{ErrorKind::Builder, *target, "invalid HTTP header name", 0});
    if (has_line_break(value)) return std::unexpected(Error{ErrorKind::Builder, *target, "invalid HTTP header value", 0});
  }
  ensure_global_init();

  std::unique_ptr<Exchange> x(new Exchange(*target, options, request.follow_redirects));
  x->easy_ = curl_easy_init();
  if (!x->easy_) return std::unexpected(Error{ErrorKind::Builder, "", "failed to create the HTTP client", 0});
  // The exchange keeps copies of its own: CURLOPT_POSTFIELDS stores only a pointer, so the body
  // must live as long as the transfer, whatever the caller does with the request.
  x->method_ = request.method;
  x->body_to_send_ = request.body;

  CURL* e = x->easy_;
  curl_easy_setopt(e, CURLOPT_URL, x->target_.c_str());
  // GET without a body and HEAD have modes of their own in curl; with HEAD curl does not wait for
  // a body, and one given in the request is not sent. For the rest, a body switches curl to POST,
  // and CURLOPT_CUSTOMREQUEST then puts the caller's method back, as for PUT or for GET with a
  // body. POST with a body is left to curl.
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (x->body_to_send_) {
      // The size is given explicitly because curl would otherwise measure the body with strlen and
      // stop at the first NUL.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x->body_to_send_->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, x->body_to_send_->data());
    }
    // Kept through redirects too, as the caller named it.
    if (request.method != "POST" || !request.body) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, x->method_.c_str());
  }
  for (const auto& [name, value] : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove curl's own.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl_slist_append copies the line, so the local string may go away at the end of the pass.
    x->header_list_ = curl_slist_append(x->header_list_, line.c_str());
  }
  if (x->header_list_) curl_easy_setopt(e, CURLOPT_HTTPHEADER, x->header_list_);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets are limited as well: an answer that points to another scheme fails with
  // CURLE_UNSUPPORTED_PROTOCOL, which finish reports as a Redirect error.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for its timeouts, which do not go well with several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Keeps a proxy's answer to CONNECT away from on_header, which would take it for the head of the
  // real response.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, x->error_buffer_);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, x.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, x.get());
  curl_easy_setopt(e, CURLOPT_PRIVATE, x.get());
  return x;
}

// Call this before overdue or wait_limit, which measure from these two times.
void Exchange::started(Clock::time_point now) { start_ = last_activity_ = now; }

// curl calls this once for each header line, including the status line and the blank line that
// ends a head. Returning anything but n aborts the transfer; the returns of 0 below do so on
// purpose.
std::size_t Exchange::on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  x.last_activity_ = Clock::now();
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a redirect or an interim 1xx): forget the previous head.
    x.headers_.clear();
    x.saw_location_ = false;
    x.head_done_ = false;
    return n;
  }
  if (trim(line).empty()) {
    long code = 0;
    curl_easy_getinfo(x.easy_, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code < 200;
    // A 3xx without a Location header is not followed, so it counts as the final answer; a 304 is
    // the usual case. While a followed redirect or an interim head passes, head_done_ stays false
    // and the head timeout keeps running.
    const bool redirected = x.follow_redirects_ && code >= 300 && code < 400 && x.saw_location_;
    if (!interim && !redirected) {
      x.head_done_ = true;
      x.head_time_ = x.last_activity_;
      // A head-only exchange has what it came for: stop here rather than wait for the body.
      if (!x.options_.read_body) return 0;
      curl_off_t announced = -1;
      curl_easy_getinfo(x.easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // Refuses an oversized body before any of it arrives. The length is -1 when the server names
      // none, as with chunked transfer, and then the count in on_body is the only check.
      if (x.options_.max_body_bytes && announced > 0 &&
          static_cast<std::uint64_t>(announced) > *x.options_.max_body_bytes) {
        x.too_large_ = true;
        return 0;
      }
    }
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = lower(trim(line.substr(0, colon)));
  if (name == "location") x.saw_location_ = true;
  // Repeated headers are kept as separate entries in the order of arrival; names are stored in
  // lower case, which Response::header relies on.
  x.headers_.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  return n;
}

std::size_t Exchange::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& x = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  x.last_activity_ = Clock::now();
  // Counts the chunk before testing it, so a chunk that crosses the limit is neither stored nor
  // passed on. With a limit of 10 and 8 bytes received, 4 more make 12 and stop the transfer;
  // exactly 10 is accepted.
  x.received_ += n;
  if (x.options_.max_body_bytes && x.received_ > *x.options_.max_body_bytes) {
    x.too_large_ = true;
    return 0;
  }
  // With a sink the bytes go there alone and body_ stays empty, so the Response carries no body.
  if (x.options_.body_sink) {
    if (!x.options_.body_sink(std::string_view(data, n))) {
      x.sink_refused_ = true;
      return 0;
    }
  } else if (x.options_.read_body) {
    x.body_.append(data, n);
  }
  return n;
}

// After redirects this is the last address requested; before curl knows one, the checked starting
// address stands in.
std::string Exchange::effective_url() const {
  char* url = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr && *url != '\0') return url;
  return target_;
}

Error Exchange::error(ErrorKind kind, std::string cause) const { return Error{kind, effective_url(), std::move(cause), 0}; }

// Tests the head or body limit according to the phase, then the limits for the whole exchange and
// for silence since the last data. A limit of zero or less is switched off. The phase also selects
// the kind: Request before the final head, Decode after it.
std::optional<Error> Exchange::overdue(Clock::time_point now) const {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const ErrorKind kind = head_done_ ? ErrorKind::Decode : ErrorKind::Request;
  const auto passed = [&](Clock::time_point since, milliseconds limit) {
    return limit.count() > 0 && duration_cast<milliseconds>(now - since) >= limit;
  };
  if (!head_done_ && passed(start_, options_.head_timeout)) return error(kind, kTimedOut);
  if (head_done_ && passed(head_time_, options_.body_timeout)) return error(kind, kTimedOut);
  if (passed(start_, options_.total_timeout)) return error(kind, kTimedOut);
  if (passed(last_activity_, options_.stall_timeout)) return error(kind, kTimedOut);
  return std::nullopt;
}

// Gives the time until the nearest deadline, at most a second. With a stall limit of 30000 ms and
// 29600 ms of silence it returns 400. The lower bound of 1 ms keeps a deadline that has just
// passed from giving a zero or negative wait; the next call to overdue then reports it.
std::chrono::milliseconds Exchange::wait_limit(Clock::time_point now) const {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  milliseconds wait(1000);
  const auto limit_by = [&](Clock::time_point since, milliseconds limit) {
    if (limit.count() <= 0) return;
    wait = std::min(wait, std::max(milliseconds(1), limit - duration_cast<milliseconds>(now - since)));
  };
  if (!head_done_) limit_by(start_, options_.head_timeout);
  else limit_by(head_time_, options_.body_timeout);
  limit_by(start_, options_.total_timeout);
  limit_by(last_activity_, options_.stall_timeout);
  return wait;
}

std::expected<Response, Error> Exchange::finish(CURLcode result) {
  // The exchange's own refusals come first, since curl knows them only as a failed write and would
  // give a less useful cause. too_large_ is set only where max_body_bytes holds a value, so
  // reading it here is valid.
  if (too_large_) {
    return std::unexpected(
        error(ErrorKind::Decode, "the body is larger than the limit of " + std::to_string(*options_.max_body_bytes) +
                                     " bytes"));
  }
  if (sink_refused_) return std::unexpected(error(ErrorKind::Decode, "the body could not be stored"));
  // A head-only exchange aborts itself in on_header, so curl reports an error although the wanted
  // head is complete; that case goes on to the normal result.
  if (result != CURLE_OK && !head_only_done()) {
    // The buffer holds curl's detailed message for this transfer; when it is empty, the general
    // text for the code is used.
    std::string cause = error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(result));
    if (result == CURLE_TOO_MANY_REDIRECTS) return std::unexpected(error(ErrorKind::Redirect, "too many redirects"));
    // The first address was checked before, so a refused protocol comes from a redirect.
    if (result == CURLE_UNSUPPORTED_PROTOCOL) return std::unexpected(error(ErrorKind::Redirect, std::move(cause)));
    return std::unexpected(error(head_done_ ? ErrorKind::Decode : ErrorKind::Request, std::move(cause)));
  }
  Response response;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status_);
  response.url_ = effective_url();
  // Headers and body are moved out, so finish can be called only once for an exchange.
  response.headers_ = std::move(headers_);
  if (options_.read_body) response.body_ = std::move(body_);
  return response;
}

// --- the blocking client ----------------------------------------------------------------------

std::expected<Response, Error> send(const std::string& url, const Request& request, const Options& options) {
  auto prepared = Exchange::prepare(url, request, options);
  if (!prepared) return std::unexpected(prepared.error());
  Exchange& x = **prepared;

  // The multi interface returns control between steps, which lets the loop apply the exchange's
  // own limits. As a later local than `prepared`, this handle is destroyed before the exchange.
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) return std::unexpected(Error{ErrorKind::Builder, "", "failed to create the HTTP client", 0});
  CURLM* m = multi.get();
  curl_multi_add_handle(m, x.easy());
  // Removes the easy handle before either handle is cleaned up.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{m, x.easy()};

  x.started(Exchange::Clock::now());
  while (true) {
    int running = 0;
    if (const CURLMcode mc = curl_multi_perform(m, &running); mc != CURLM_OK) {
      return std::unexpected(Error{ErrorKind::Request, "", curl_multi_strerror(mc), 0});
    }
    // There is only this one transfer, so zero running handles means that it has ended, well or
    // badly; its result code comes from the message queue.
    if (running == 0) {
      CURLcode result = CURLE_OK;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg == CURLMSG_DONE) result = msg->data.result;
      }
      return x.finish(result);
    }
    // Asked before overdue, so a head that is already complete is not turned into a timeout.
    if (x.head_only_done()) return x.finish(CURLE_OK);
    const auto now = Exchange::Clock::now();
    if (auto late = x.overdue(now)) return std::unexpected(*late);
    // Sleeps until the sockets have something to do or the wait runs out, whichever is first; the
    // next round then checks the deadlines again.
    curl_multi_poll(m, nullptr, 0, static_cast<int>(x.wait_limit(now).count()), nullptr);
  }
}

void get_async(const std::string& url, const Options& options, Completion done) {
  send_async(url, Request{}, options, std::move(done));
}

std::string status_line(long code) {
  static constexpr std::pair<long, std::string_view> reasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [number, reason] : reasons) {
    if (number == code) return std::to_string(code) + " " + std::string(reason);
  }
  // Unlisted codes keep their number: 599 gives "599 <unknown status code>".
  return std::to_string(code) + " <unknown status code>";
}

std::string decode_text(std::string_view bytes, std::string_view charset) {
  // There are just two ways to decode: labels of the windows-1252 family take the loop below, and
  // any other label, known or not, is read as UTF-8 by utf8_lossy.
  if (!is_windows_1252_label(lower(trim(charset)))) return util::utf8_lossy(bytes);
  std::string out;
  // An estimate only: bytes from 0x80 up grow to two or three, and the string still expands if the
  // text needs more.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else if (b < 0xA0) {
      append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      // From 0xA0 up the byte value is the code point itself, so no table is needed.
      append_utf8(out, b);
    }
  }
  return out;
}

}  // namespace tillora::http
