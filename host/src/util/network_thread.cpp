// The process's one network thread: every asynchronous request waits on one libcurl multi handle
// here, so a host that never answers costs a socket and a little memory, never a thread that a
// password check, a print or quitting needs.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/http_client.h"
#include "util/http_exchange.h"

namespace tillora::http {
namespace {

class NetworkThread {
 public:
  // Created on first use and never destroyed: completions may run while the process exits.
  static NetworkThread& shared() {
    static auto* thread = new NetworkThread();
    return *thread;
  }

  void start(std::unique_ptr<Exchange> exchange, Completion done) {
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back({std::move(exchange), std::move(done)});
    }
    curl_multi_wakeup(multi_);
  }

 private:
  struct Active {
    std::unique_ptr<Exchange> exchange;
    Completion done;
  };

  NetworkThread() : multi_(curl_multi_init()) {
    thread_ = std::thread([this] { run(); });
    thread_.detach();
  }

  void take_incoming() {
    std::vector<Active> arrived;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(incoming_);
    }
    const auto now = Exchange::Clock::now();
    for (auto& a : arrived) {
      CURL* easy = a.exchange->easy();
      a.exchange->started(now);
      if (const CURLMcode mc = curl_multi_add_handle(multi_, easy); mc != CURLM_OK) {
        complete(std::move(a), std::unexpected(Error{ErrorKind::Request, "", curl_multi_strerror(mc), 0}));
        continue;
      }
      active_.emplace(easy, std::move(a));
    }
  }

  // Takes the exchange off the multi handle and hands its outcome over.
  void end(CURL* easy, std::expected<Response, Error> outcome) {
    auto it = active_.find(easy);
    if (it == active_.end()) return;
    Active a = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, easy);
    complete(std::move(a), std::move(outcome));
  }

  static void complete(Active a, std::expected<Response, Error> outcome) {
    // Released before the completion runs: it may start the next request at once.
    a.exchange.reset();
    try {
      a.done(std::move(outcome));
    } catch (...) {
      // A completion answers its own failures; nothing may end the network thread.
    }
  }

  void run() {
    while (true) {
      take_incoming();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode result = msg->data.result;
        auto it = active_.find(easy);
        if (it != active_.end()) end(easy, it->second.exchange->finish(result));
      }
      const auto now = Exchange::Clock::now();
      std::vector<std::pair<CURL*, std::expected<Response, Error>>> ended;
      auto wait = std::chrono::milliseconds(1000);
      for (auto& [easy, a] : active_) {
        if (a.exchange->head_only_done()) ended.emplace_back(easy, a.exchange->finish(CURLE_OK));
        else if (auto late = a.exchange->overdue(now)) ended.emplace_back(easy, std::unexpected(*late));
        else wait = std::min(wait, a.exchange->wait_limit(now));
      }
      for (auto& [easy, outcome] : ended) end(easy, std::move(outcome));
      if (!ended.empty()) continue;  // a completion may have started another request
      curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<Active> incoming_;
  std::map<CURL*, Active> active_;  // network thread only
  std::thread thread_;
};

}  // namespace

void send_async(const std::string& url, const Request& request, const Options& options, Completion done) {
  auto prepared = Exchange::prepare(url, request, options);
  if (!prepared) {
    done(std::unexpected(prepared.error()));
    return;
  }
  NetworkThread::shared().start(std::move(*prepared), std::move(done));
}

}  // namespace tillora::http
