/*
 * Performs one blocking HTTP GET with libcurl and collects the answer in memory, and separately
 * judges whether an address may be used for updates. fetch puts a Transfer on its stack and hands
 * its address to two callbacks: on_body gathers bytes and enforces the size limit, on_progress
 * watches the cancel flag. Both stop a transfer through their return value, and fetch turns that
 * into a failure. The address rule is a separate call: fetch itself takes http or https for any
 * host.
 */
#include "update/fetch.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tillora::update {

namespace {

struct Transfer {
  CURL* curl = nullptr;
  FetchResponse response;
  const ChunkFn* on_chunk = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::optional<std::uint64_t> max_bytes;
  bool too_large = false;
};

// libcurl treats a return value other than the length it passed in as a write error and ends the
// transfer, so returning 0 is how the limit stops a download.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Checked before appending, so the body never grows past the limit, while reaching it exactly is
  // allowed: with a limit of 100 and 60 bytes held, 40 more pass and 41 do not.
  if (transfer->max_bytes && transfer->response.body.size() + length > *transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->response.body.append(data, length);
  // The default argument of fetch is an empty function, so the pointer is set but calling through
  // it would throw; both conditions are needed.
  if (transfer->on_chunk != nullptr && *transfer->on_chunk) {
    curl_off_t total = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*transfer->on_chunk)(length, total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total))
                                             : std::nullopt);
  }
  return length;
}

// A non-zero result makes libcurl abort. It calls this also while no data arrives, so a cancel
// takes effect on a stalled connection too.
int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
                curl_off_t /*ulnow*/) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The parameter is unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// 127.0.0.0/8 in dotted-quad form.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  while (true) {
    size_t dot = host.find('.');
    std::string_view part = host.substr(0, dot);
    // At most three digits get through, so std::stoi below can neither throw nor overflow. An
    // empty part, as in "127..0.1" or after a trailing dot, is refused.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // Short forms fail here: "127.1" gives two parts.
  return parts == 4;
}

}  // namespace

bool is_acceptable_update_url(std::string_view text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  std::string owned(text);
  // c_str() ends at the first NUL, so without this test only the text before it would be parsed
  // and judged.
  if (!url || owned.find('\0') != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  auto part = [&](CURLUPart which) -> std::string {
    char* value = nullptr;
    if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return {};
    std::string out(value);
    curl_free(value);
    return out;
  };
  const std::string scheme = lower(part(CURLUPART_SCHEME));
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  const std::string host = lower(part(CURLUPART_HOST));
  // libcurl gives an IPv6 host with its brackets; the bare form is accepted as well.
  return host == "localhost" || host == "[::1]" || host == "::1" || is_loopback_ipv4(host);
}

Result<FetchResponse> fetch(const std::string& url, std::string_view accept, std::string_view user_agent,
                            const ChunkFn& on_chunk, const std::atomic<bool>* cancel,
                            std::optional<std::uint64_t> max_bytes) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return fail("the HTTP client could not be created");
  Transfer transfer{curl.get(), {}, &on_chunk, cancel, max_bytes};
  char error[CURL_ERROR_SIZE] = {};

  const std::string accept_header = "Accept: " + std::string(accept);
  // libcurl keeps a pointer to this list instead of copying it, so the list has to live until the
  // transfer has ended.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, accept_header.c_str()), &curl_slist_free_all);
  const std::string agent(user_agent);

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may never leave https, whatever the first address was.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // No overall time-out (a large package may take long), but a dead peer does not hold the
  // updater for ever: 30 s to connect, and less than one byte a second for a minute aborts.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this line on_progress never runs and cancel has no
  // effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  const CURLcode code = curl_easy_perform(h);
  // Tested before the result code, because the stop made by on_body would otherwise surface as a
  // general write error. The flag is set only when a limit exists, so reading *max_bytes is valid.
  if (transfer.too_large) return fail("the answer is larger than the limit of " + std::to_string(*max_bytes) + " bytes");
  if (code != CURLE_OK) {
    // libcurl may leave the buffer empty, in which case the general text for the code is used.
    std::string text = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    return fail(std::move(text));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace tillora::update
