#pragma once
// Local servers on 127.0.0.1 for the file, network and image tests: a real HTTP server, a
// server that never answers, a server that sends a head and then stalls, and a closed port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tillora::testing {

inline std::string loopback_url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Register handlers on `server`, then call start().
class HttpServer {
 public:
  HttpServer() : port_(server.bind_to_any_port("127.0.0.1")) {
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  }
  ~HttpServer() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }
  void start() {
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // A stop() that lands before the listen loop starts is lost and the join then hangs.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return loopback_url(port_, path); }

  httplib::Server server;

 private:
  int port_;
  std::thread thread_;
};

inline int listening_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Accepts connections and reads what comes but never answers. It counts the requests whose
// head has arrived, so that a test can wait until its clients all wait for an answer; when it
// is destroyed, it closes every connection.
class SilentServer {
 public:
  SilentServer() : fd_(listening_socket(port_)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentServer() {
    const std::uint64_t one = 1;
    (void)::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(stop_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string url(const std::string& path) const { return loopback_url(port_, path); }

  // Whether `count` request heads arrived within `limit`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_ >= count; });
  }

 private:
  struct Client {
    int fd;
    std::string head;  // what it sent, up to the end of its request head
    bool counted = false;
  };

  void serve() {
    std::vector<Client> clients;
    std::vector<pollfd> waits;
    for (;;) {
      waits.assign({{stop_, POLLIN, 0}, {fd_, POLLIN, 0}});
      for (const auto& client : clients) waits.push_back({client.fd, POLLIN, 0});
      if (::poll(waits.data(), waits.size(), -1) < 0 || (waits[0].revents & POLLIN) != 0) break;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        if (waits[i + 2].revents == 0) continue;
        Client& client = clients[i];
        char buffer[4096];
        const auto got = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (got <= 0) {  // the client left: stop watching it
          ::close(client.fd);
          client.fd = -1;
          continue;
        }
        if (client.counted) continue;
        client.head.append(buffer, static_cast<std::size_t>(got));
        if (client.head.find("\r\n\r\n") == std::string::npos) continue;
        client.counted = true;
        const std::lock_guard lock(mutex_);
        ++requests_;
        arrived_.notify_all();
      }
      std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
      if ((waits[1].revents & POLLIN) != 0) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) clients.push_back({fd, {}});
      }
    }
    for (const auto& client : clients) ::close(client.fd);
  }

  int port_ = 0;
  int fd_;
  int stop_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::size_t requests_ = 0;
  std::thread thread_;
};

// Answers one request with a head promising `length` body bytes, sends `sent`, then stalls
// until it is destroyed.
class StallingServer {
 public:
  explicit StallingServer(const std::string& sent = "abc", std::size_t length = 100)
      : fd_(listening_socket(port_)), stop_(::eventfd(0, EFD_CLOEXEC)) {
    thread_ = std::thread([this, sent, length] {
      pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(waits, 2, -1) <= 0 || (waits[1].revents & POLLIN)) return;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[4096];
      (void)::recv(client, request, sizeof request, 0);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                               std::to_string(length) + "\r\n\r\n" + sent;
      (void)::send(client, head.data(), head.size(), MSG_NOSIGNAL);
      pollfd stop = {stop_, POLLIN, 0};
      ::poll(&stop, 1, -1);
      ::close(client);
    });
  }
  ~StallingServer() {
    const std::uint64_t one = 1;
    (void)::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(stop_);
  }
  std::string url(const std::string& path) const { return loopback_url(port_, path); }

 private:
  int port_ = 0;
  int fd_;
  int stop_;
  std::thread thread_;
};

// A port on which nothing listens: connecting is refused.
inline int closed_port() {
  int port = 0;
  const int fd = listening_socket(port);
  ::close(fd);
  return port;
}

}  // namespace tillora::testing
