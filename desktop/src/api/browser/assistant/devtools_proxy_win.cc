// "pavix.devtoolsRemote": start and stop the local DevTools proxy. Each start listens on the next
// port from 9334 with a fresh token and runs one accept thread, which ends once its own start is
// stopped, whatever later starts do. Each admitted connection gets its own thread: a kept-alive HTTP
// connection of a DevTools client must not hold up the WebSocket the same client opens next.
#include "api/browser/assistant/devtools_proxy.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/core/api_arguments.h"

namespace pavix {

namespace {

constexpr int kFirstPort = 9334;
constexpr int kDefaultUpstreamPort = 9333;
constexpr size_t kHeadReceiveBytes = 4096;
constexpr size_t kHeadCompleteBytes = 16383;
constexpr size_t kRelayBytes = 16384;
constexpr size_t kDrainBytes = 1 << 20;
constexpr int kDrainMilliseconds = 2000;
constexpr char kForbiddenBody[] = R"({"error":"invalid or missing devtools token"})";
constexpr char kUpstreamBody[] = R"({"error":"cdp upstream unavailable"})";

// One start: its stop flag and the event that wakes its accept thread.
struct ProxyStart {
  std::atomic<bool> stopped{false};
  HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~ProxyStart() {
    if (stop_event) CloseHandle(stop_event);
  }
};

std::mutex g_dt_mutex;
std::string g_dt_token;
std::atomic<bool> g_dt_running{false};
std::atomic<SOCKET> g_dt_listen_fd{INVALID_SOCKET};
std::atomic<int> g_dt_next_port{kFirstPort};
std::shared_ptr<ProxyStart> g_dt_start;  // under g_dt_mutex

std::atomic<int> g_head_timeout_ms{10000};
std::atomic<int> g_max_connections{16};
std::atomic<int> g_accept_threads{0};

// The connections being served, for the bound.
std::mutex g_connections_mutex;
std::condition_variable g_connections_changed;
int g_connections = 0;

bool NewToken(std::string* token) {
  unsigned char bytes[16];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
  static const char kHex[] = "0123456789abcdef";
  token->clear();
  for (unsigned char b : bytes) {
    token->push_back(kHex[b >> 4]);
    token->push_back(kHex[b & 15]);
  }
  return true;
}

// PAVIX_TEST_CDP_PORT when its whole value is a base-10 integer (leading white space and a sign
// allowed) in 1024..65535, else 9333: the rule by which the browser picks its debugging port.
int UpstreamPort() {
  const char* value = std::getenv("PAVIX_TEST_CDP_PORT");
  if (!value || !*value) return kDefaultUpstreamPort;
  char* end = nullptr;
  errno = 0;
  const long port = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || port < 1024 || port > 65535) return kDefaultUpstreamPort;
  return static_cast<int>(port);
}

bool SendAll(SOCKET s, const char* data, size_t size) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(size, 2147483647));
    const int sent = send(s, data, chunk, 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Waits until s is readable or the deadline passed; false on time-out or failure.
bool WaitReadable(SOCKET s, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval timeout{static_cast<long>(left.count() / 1000), static_cast<long>((left.count() % 1000) * 1000)};
  return select(0, &readable, nullptr, nullptr, &timeout) == 1;
}

// Everything up to the first blank line (and what the last receive brought beyond it), or more
// than 16383 bytes without one. False when the client closed, failed or took too long.
bool ReadRequestHead(SOCKET client, std::string* head) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_head_timeout_ms.load());
  std::string buffer;
  char chunk[kHeadReceiveBytes];
  for (;;) {
    if ((buffer.size() > 3 && buffer.find("\r\n\r\n") != std::string::npos) || buffer.size() > kHeadCompleteBytes) {
      *head = std::move(buffer);
      return true;
    }
    if (!WaitReadable(client, deadline)) return false;
    const int got = recv(client, chunk, sizeof(chunk), 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(got));
  }
}

// Answers and ends the connection. Closing a socket whose peer's bytes are still unread sends a reset,
// and a reset can overtake the answer, so the answer is followed by a FIN and what the client still
// sends is read away (bounded in bytes and time) before the close.
void WriteResponse(SOCKET s, int status, const std::string& body) {
  const std::string response = "HTTP/1.1 " + std::to_string(status) + " " + (status == 403 ? "Forbidden" : "Error") +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (!SendAll(s, response.data(), response.size()) || shutdown(s, SD_SEND) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainMilliseconds);
  char chunk[kHeadReceiveBytes];
  for (size_t drained = 0; drained < kDrainBytes && WaitReadable(s, deadline);) {
    const int got = recv(s, chunk, sizeof(chunk), 0);
    if (got <= 0) return;
    drained += static_cast<size_t>(got);
  }
}

// Copies bytes both ways until one side ends or fails; closes nothing.
void Relay(SOCKET client, SOCKET upstream) {
  char buffer[kRelayBytes];
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(client, &readable);
    FD_SET(upstream, &readable);
    if (select(0, &readable, nullptr, nullptr, nullptr) <= 0) return;
    if (FD_ISSET(client, &readable)) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0 || !SendAll(upstream, buffer, static_cast<size_t>(got))) return;
    }
    if (FD_ISSET(upstream, &readable)) {
      const int got = recv(upstream, buffer, sizeof(buffer), 0);
      if (got <= 0 || !SendAll(client, buffer, static_cast<size_t>(got))) return;
    }
  }
}

bool HasToken(const std::string& head, const std::string& token) {
  return head.find("token=" + token) != std::string::npos || head.find("X-Pavix-Token: " + token) != std::string::npos;
}

void ServeConnection(SOCKET client, std::string token) {
  std::string head;
  if (ReadRequestHead(client, &head)) {
    if (!HasToken(head, token)) {
      WriteResponse(client, 403, kForbiddenBody);
    } else {
      SOCKET upstream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<u_short>(UpstreamPort()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (upstream == INVALID_SOCKET ||
          connect(upstream, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        WriteResponse(client, 502, kUpstreamBody);
      } else if (SendAll(upstream, head.data(), head.size())) {
        Relay(client, upstream);
      }
      if (upstream != INVALID_SOCKET) closesocket(upstream);
    }
  }
  closesocket(client);
  {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    --g_connections;
  }
  g_connections_changed.notify_all();
}

// Takes a connection slot; false when the start was stopped first.
bool TakeSlot(const ProxyStart& start) {
  std::unique_lock<std::mutex> lock(g_connections_mutex);
  g_connections_changed.wait(lock, [&] { return start.stopped.load() || g_connections < g_max_connections.load(); });
  if (start.stopped.load()) return false;
  ++g_connections;
  return true;
}

void ReleaseSlot() {
  {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    --g_connections;
  }
  g_connections_changed.notify_all();
}

// The accept thread of one start. It owns the listening socket and closes it when its start is
// stopped; clients beyond the bound wait in the listen queue.
void AcceptLoop(SOCKET listener, std::string token, std::shared_ptr<ProxyStart> start) {
  WSAEVENT incoming = WSACreateEvent();
  if (incoming != WSA_INVALID_EVENT && WSAEventSelect(listener, incoming, FD_ACCEPT) == 0) {
    while (!start->stopped.load() && TakeSlot(*start)) {
      HANDLE events[2] = {start->stop_event, incoming};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1 || start->stopped.load()) {
        ReleaseSlot();
        break;
      }
      WSANETWORKEVENTS seen;
      WSAEnumNetworkEvents(listener, incoming, &seen);
      SOCKET client = accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) {
        ReleaseSlot();
        continue;
      }
      // An accepted socket inherits the listener's event selection: make it a plain blocking one.
      WSAEventSelect(client, nullptr, 0);
      u_long non_blocking = 0;
      ioctlsocket(client, FIONBIO, &non_blocking);
      std::thread(ServeConnection, client, token).detach();
    }
  }
  if (incoming != WSA_INVALID_EVENT) WSACloseEvent(incoming);
  closesocket(listener);
  --g_accept_threads;
}

void Start(const ApiResultCallback& callback) {
  std::lock_guard<std::mutex> lock(g_dt_mutex);
  if (g_dt_running.load()) {
    callback(nullptr, "devtools remote already started; stop first");
    return;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    callback(nullptr, "WSAStartup failed");
    return;
  }
  std::string token;
  if (!NewToken(&token)) {
    callback(nullptr, "could not make a devtools token");
    return;
  }
  const int port = g_dt_next_port.fetch_add(1);
  SOCKET listener = port <= 65535 ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
  bool listening = false;
  if (listener != INVALID_SOCKET) {
    BOOL exclusive = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof(exclusive));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                listen(listener, 8) == 0;
  }
  auto start = std::make_shared<ProxyStart>();
  if (!listening || !start->stop_event) {
    if (listener != INVALID_SOCKET) closesocket(listener);
    callback(nullptr, "failed to bind devtools proxy port");
    return;
  }
  g_dt_token = token;
  g_dt_listen_fd.store(listener);
  g_dt_running.store(true);
  g_dt_start = start;
  ++g_accept_threads;
  std::thread(AcceptLoop, listener, token, start).detach();
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetInt("port", port);
  reply->SetString("token", token);
  callback(AsValue(reply), std::string());
}

void Stop(const ApiResultCallback& callback) {
  std::lock_guard<std::mutex> lock(g_dt_mutex);
  g_dt_listen_fd.exchange(INVALID_SOCKET);
  const bool was_running = g_dt_running.exchange(false);
  if (std::shared_ptr<ProxyStart> start = std::move(g_dt_start)) {
    {
      std::lock_guard<std::mutex> slots(g_connections_mutex);
      start->stopped.store(true);
    }
    SetEvent(start->stop_event);
    g_connections_changed.notify_all();
  }
  g_dt_token.clear();
  CefRefPtr<CefDictionaryValue> reply = CefDictionaryValue::Create();
  reply->SetBool("stopped", was_running);
  callback(AsValue(reply), std::string());
}

}  // namespace

void HandleDevtoolsRemote(CefRefPtr<CefBrowser>, const std::string& function, ApiResultCallback callback) {
  if (function == "start") {
    Start(callback);
  } else if (function == "stop") {
    Stop(callback);
  } else {
    callback(nullptr, "unknown pavix.devtoolsRemote function: " + function);
  }
}

void SetDevtoolsProxyLimitsForTest(int head_timeout_ms, int max_connections) {
  g_head_timeout_ms.store(head_timeout_ms);
  g_max_connections.store(max_connections);
  g_connections_changed.notify_all();
}

int DevtoolsProxyAcceptThreadsForTest() { return g_accept_threads.load(); }

}  // namespace pavix
