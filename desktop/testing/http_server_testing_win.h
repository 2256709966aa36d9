/*
 * Accepts loopback connections on one thread and gives each its own worker, which reads requests
 * in turn, records them and calls the handler routed to the path. A handler writes raw bytes
 * through the connection and may mark it closed; otherwise the worker waits for the next request
 * on the same socket. One mutex guards the state shared by the test, the acceptor and the workers.
 * Stopping releases waiting handlers, closes the sockets and joins the threads, so handlers must
 * be able to return by then.
 */
#pragma once

// A loopback HTTP/1.1 server for the network tests, in the test process (Winsock). Each route
// writes its raw answer through the connection, so tests can send any framing, stall or hang up.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pavix::testing {

struct ServedRequest {
  std::string method;
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;

  // The lookup is exact and the stored names are lower-case, so ask for "content-length", not
  // "Content-Length". A missing header and an empty one both give "".
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class ServerConnection {
 public:
  explicit ServerConnection(SOCKET s) : socket_(s) {}
  // Loops because send may take only part of the data; false means that the connection failed,
  // possibly after some bytes went out.
  bool Send(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      int n = ::send(socket_, data.data() + sent, static_cast<int>(data.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Ends the connection after this answer (no keep-alive).
  void Close() { closed_ = true; }
  bool closed() const { return closed_; }

 private:
  SOCKET socket_;
  bool closed_ = false;
};

class TestHttpServer {
 public:
  using Handler = std::function<void(const ServedRequest&, ServerConnection&)>;

  TestHttpServer() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listen_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 64);
    int len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~TestHttpServer() { Stop(); }

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Routes match the path without the query.
  void Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
  }

  // Returns a copy made under the lock, because workers may append while the test looks at it.
  std::vector<ServedRequest> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // Wakes handlers that wait for the end of the test.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // True once released, and at once for later calls, since released_ is never reset; false when
  // the timeout passes first.
  bool WaitForRelease(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return released_; });
  }

  void Stop() {
    // The first call does the work; a later one, such as the destructor's after an explicit Stop,
    // returns here.
    if (stopped_.exchange(true)) return;
    Release();
    ::closesocket(listen_);
    // Joined before workers_ is taken, so no new worker can be added after the swap.
    if (acceptor_.joinable()) acceptor_.join();
    // The threads are moved out and joined without the lock, because each worker takes mutex_ as
    // it ends; joining under the lock would deadlock.
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Closing (not only shutting down) wakes a worker blocked in recv.
      for (SOCKET s : open_) ::closesocket(s);
      open_.clear();
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }

 private:
  void AcceptLoop() {
    for (;;) {
      SOCKET s = ::accept(listen_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lock(mutex_);
      // Catches a connection accepted while Stop was starting, before it gets a worker.
      if (stopped_) {
        ::closesocket(s);
        return;
      }
      open_.push_back(s);
      workers_.emplace_back([this, s] { Serve(s); });
    }
  }

  // Reads one request from |buffered| and the socket. Bytes beyond it stay in |buffered| for the
  // next call, so requests sent back to back aren't lost. False on a hang-up or a malformed
  // request line.
  static bool ReadRequest(SOCKET s, std::string* buffered, ServedRequest* out) {
    size_t head_end;
    while ((head_end = buffered->find("\r\n\r\n")) == std::string::npos) {
      char buf[4096];
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) return false;
      buffered->append(buf, static_cast<size_t>(n));
    }
    std::string head = buffered->substr(0, head_end);
    buffered->erase(0, head_end + 4);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" these are at
    // 3 and 10, giving the 6 characters "/a?b=1".
    size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 == std::string::npos || sp2 <= sp1) return false;
    out->method = first.substr(0, sp1);
    out->target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Leading spaces of the value are dropped; a repeated name keeps its last value.
        size_t v = line.find_first_not_of(' ', colon + 1);
        out->headers[name] = v == std::string::npos ? "" : line.substr(v);
      }
      pos = e + 2;
    }
    size_t length = 0;
    // Without this header the body counts as empty.
    if (!out->Header("content-length").empty()) length = std::stoul(out->Header("content-length"));
    while (buffered->size() < length) {
      char buf[4096];
      int n = ::recv(s, buf, sizeof buf, 0);
      if (n <= 0) return false;
      buffered->append(buf, static_cast<size_t>(n));
    }
    out->body = buffered->substr(0, length);
    buffered->erase(0, length);
    return true;
  }

  void Serve(SOCKET s) {
    std::string buffered;
    for (;;) {
      ServedRequest request;
      if (!ReadRequest(s, &buffered, &request)) break;
      // Copied under the lock but called outside it, so that a handler can wait for the release or
      // use the server without blocking the others or itself.
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        std::string path = request.target.substr(0, request.target.find('?'));
        auto it = routes_.find(path);
        if (it != routes_.end()) handler = it->second;
      }
      ServerConnection connection(s);
      if (handler) {
        handler(request, connection);
      } else {
        connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
      }
      if (connection.closed()) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(open_.begin(), open_.end(), s);
    // If Stop has already closed the socket and cleared open_, nothing is found here and the
    // socket isn't closed twice.
    if (it != open_.end()) {
      open_.erase(it);
      ::shutdown(s, SD_BOTH);
      ::closesocket(s);
    }
  }

  SOCKET listen_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  std::atomic<bool> stopped_{false};
  // Guards released_, routes_, requests_, open_ and workers_; stopped_ is atomic because Stop sets
  // it before taking the lock.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  std::map<std::string, Handler> routes_;
  std::vector<ServedRequest> requests_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> workers_;
};

// Common answers.
inline std::string HttpAnswer(int status, const std::string& reason, const std::string& body,
                              const std::string& extra_headers = "") {
  // Each extra header must bring its own "\r\n", as in "X-A: 1\r\n", because the blank line that
  // ends the head follows directly.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

}  // namespace pavix::testing
