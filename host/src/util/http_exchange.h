#pragma once
// One HTTP exchange on one libcurl easy handle: its settings, what arrives, its deadlines and its
// outcome. Shared by the blocking client (its own multi handle) and the network thread (one
// multi handle for every asynchronous exchange). Internal to util/.
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/http_client.h"

namespace tillora::http {

class Exchange {
 public:
  using Clock = std::chrono::steady_clock;

  // Checks the address and the request and sets up the handle; nothing is sent yet.
  static std::expected<std::unique_ptr<Exchange>, Error> prepare(const std::string& url, const Request& request,
                                                                 const Options& options);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  CURL* easy() const { return easy_; }

  // The clock starts when the exchange is handed to a multi handle.
  void started(Clock::time_point now);
  // A head-only exchange (read_body false) is complete once the final head arrived.
  bool head_only_done() const { return !options_.read_body && head_done_; }
  // The time-out the exchange has run into by `now`, if any.
  std::optional<Error> overdue(Clock::time_point now) const;
  // How long a wait may last before a deadline of this exchange passes.
  std::chrono::milliseconds wait_limit(Clock::time_point now) const;

  // The outcome once libcurl reports the transfer done with `result`, or the head-only success.
  std::expected<Response, Error> finish(CURLcode result);

 private:
  Exchange(std::string target, Options options, bool follow_redirects);
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
  Error error(ErrorKind kind, std::string cause) const;
  std::string effective_url() const;

  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  std::string target_;
  std::optional<std::string> body_to_send_;
  std::string method_;
  Options options_;
  bool follow_redirects_ = true;
  char error_buffer_[CURL_ERROR_SIZE] = {};

  Clock::time_point start_{};
  Clock::time_point head_time_{};
  Clock::time_point last_activity_{};
  bool head_done_ = false;
  bool saw_location_ = false;
  bool too_large_ = false;
  bool sink_refused_ = false;
  std::uint64_t received_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
};

}  // namespace tillora::http
