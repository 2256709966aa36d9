// The local DevTools proxy against a real DevTools peer: headless Chromium as the upstream and a
// real DevTools client (puppeteer-core), both run on the Linux side by the devtools_peers fixture.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "api/browser/assistant/assistant_namespaces.h"
#include "api/browser/assistant/devtools_proxy.h"
#include "include/cef_parser.h"
#include "testing/pavix_testing.h"

namespace {

constexpr char kForbidden[] =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\nContent-Length: 45\r\nConnection: close\r\n\r\n"
    "{\"error\":\"invalid or missing devtools token\"}";
constexpr char kUnavailable[] =
    "HTTP/1.1 502 Error\r\nContent-Type: application/json\r\nContent-Length: 36\r\nConnection: close\r\n\r\n"
    "{\"error\":\"cdp upstream unavailable\"}";

struct Reply {
  CefRefPtr<CefDictionaryValue> value;
  std::string error;
};

Reply Call(const std::string& function) {
  Reply reply;
  int calls = 0;
  pavix::HandleDevtoolsRemote(nullptr, function, [&](CefRefPtr<CefValue> value, const std::string& error) {
    ++calls;
    if (value && value->GetType() == VTYPE_DICTIONARY) reply.value = value->GetDictionary();
    reply.error = error;
  });
  EXPECT_EQ(calls, 1) << function;
  return reply;
}

int ReadPort(const char* name) {
  int port = 0;
  std::ifstream(pavix::testing::ExecutableDir().parent_path() / L"devtools-peers" / name) >> port;
  return port;
}

class Socket {
 public:
  explicit Socket(int port, int receive_timeout_ms = 90000) {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD timeout = static_cast<DWORD>(receive_timeout_ms);
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(s_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Socket() { closesocket(s_); }
  bool connected() const { return connected_; }
  void EndSending() { shutdown(s_, SD_SEND); }
  bool Send(const std::string& data) { return send(s_, data.data(), static_cast<int>(data.size()), 0) == static_cast<int>(data.size()); }
  // Everything until the peer closes; "(error N)" appended when it did not close in time or reset the
  // connection.
  std::string ReadToClose() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const int got = recv(s_, buffer, sizeof(buffer), 0);
      if (got == 0) return out;
      if (got < 0) return out + "(error " + std::to_string(WSAGetLastError()) + ")";
      out.append(buffer, static_cast<size_t>(got));
    }
  }
  // One HTTP response by its Content-Length (the upstream keeps the connection open).
  std::string ReadResponse() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const size_t end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t length_at = out.find("Content-Length:");
        const size_t length = length_at < end ? std::stoul(out.substr(length_at + 15)) : 0;
        if (out.size() >= end + 4 + length) return out;
      }
      const int got = recv(s_, buffer, sizeof(buffer), 0);
      if (got <= 0) return out + "(closed)";
      out.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  SOCKET s_;
  bool connected_ = false;
};

// A port nothing listens on.
int ClosedPort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  int size = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  return ntohs(address.sin_port);
}

// Polls a condition another thread changes; false when it did not hold within 10 s.
template <typename Condition>
bool WaitFor(Condition done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

std::string VersionRequest(const std::string& token_part) {
  return "GET /json/version" + token_part + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class DevtoolsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    cdp_port_ = ReadPort("cdp.port");
    client_port_ = ReadPort("client.port");
    ASSERT_GT(cdp_port_, 0) << "the devtools_peers fixture did not start Chromium";
    ASSERT_GT(client_port_, 0) << "the devtools_peers fixture did not start the DevTools client";
    pavix::testing::SetEnvForTest("PAVIX_TEST_CDP_PORT", std::to_string(cdp_port_).c_str());
  }
  void TearDown() override {
    Call("stop");
    pavix::SetDevtoolsProxyLimitsForTest(10000, 16);
  }

  // Has the DevTools client open a page through the proxy and evaluate 6 * 7 there.
  CefRefPtr<CefDictionaryValue> DriveClient(int port, const std::string& token) {
    Socket client(client_port_);
    EXPECT_TRUE(client.connected());
    client.Send("{\"port\":" + std::to_string(port) + ",\"token\":\"" + token + "\",\"expression\":\"6 * 7\"}\n");
    const std::string line = client.ReadToClose();
    CefRefPtr<CefValue> value = CefParseJSON(line, JSON_PARSER_RFC);
    if (!value || value->GetType() != VTYPE_DICTIONARY) {
      ADD_FAILURE() << "the client answered " << line;
      return CefDictionaryValue::Create();
    }
    return value->GetDictionary();
  }

  int cdp_port_ = 0;
  int client_port_ = 0;
};

TEST_F(DevtoolsProxyTest, ARealDevToolsClientWorksThroughTheProxyOnlyWithItsToken) {
  Reply started = Call("start");
  ASSERT_TRUE(started.value) << started.error;
  const int port = started.value->GetInt("port");
  const std::string token = started.value->GetString("token").ToString();
  EXPECT_EQ(port, 9334);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Refused first: the token is checked once per connection, and the client keeps its
  // connections open for reuse.
  CefRefPtr<CefDictionaryValue> refused = DriveClient(port, std::string(32, '0'));
  EXPECT_FALSE(refused->GetBool("ok"));
  EXPECT_EQ(refused->GetString("error").ToString(), "version endpoint answered 403");

  CefRefPtr<CefDictionaryValue> through = DriveClient(port, token);
  EXPECT_TRUE(through->GetBool("ok")) << through->GetString("error").ToString();
  EXPECT_EQ(through->GetInt("value"), 42);
  EXPECT_NE(through->GetString("browser").ToString().find("Chrome/"), std::string::npos);

  struct Head {
    const char* name;
    std::string request;
    bool relayed;
  } heads[] = {
      {"token in the query", VersionRequest("?token=" + token), true},
      {"token in the header", "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pavix-Token: " + token + "\r\n\r\n",
       true},
      {"no token", VersionRequest(""), false},
      {"another token", VersionRequest("?token=" + std::string(32, 'a')), false},
      {"header name in lower case",
       "GET /json/version HTTP/1.1\r\nHost: 127.0.0.1\r\nx-pavix-token: " + token + "\r\n\r\n", false},
      {"no space after the colon", "GET /json/version HTTP/1.1\r\nX-Pavix-Token:" + token + "\r\n\r\n", false},
      // Far more than the proxy reads before it answers: the rest is still unread when it closes.
      {"a head over 16383 bytes without a blank line", "GET /" + std::string(200000, 'x'), false},
  };
  for (const Head& h : heads) {
    SCOPED_TRACE(h.name);
    Socket s(port);
    ASSERT_TRUE(s.connected());
    ASSERT_TRUE(s.Send(h.request));
    if (h.relayed) {
      const std::string response = s.ReadResponse();
      EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
      EXPECT_NE(response.find("\"webSocketDebuggerUrl\""), std::string::npos) << response;
    } else {
      EXPECT_EQ(s.ReadToClose(), kForbidden);
    }
  }

  // A client that closes before its head is complete gets nothing.
  Socket half(port);
  ASSERT_TRUE(half.Send("GET /json/version?token=" + token));
  half.EndSending();
  EXPECT_EQ(half.ReadToClose(), "");

  // With the upstream gone the client learns it; the variable is read for every connection.
  pavix::testing::SetEnvForTest("PAVIX_TEST_CDP_PORT", std::to_string(ClosedPort()).c_str());
  Socket gone(port);
  ASSERT_TRUE(gone.Send(VersionRequest("?token=" + token)));
  EXPECT_EQ(gone.ReadToClose(), kUnavailable);
}

TEST_F(DevtoolsProxyTest, EachStartHasItsOwnPortTokenAndAcceptThread) {
  Reply first = Call("start");
  ASSERT_TRUE(first.value) << first.error;
  const int first_port = first.value->GetInt("port");
  const std::string first_token = first.value->GetString("token").ToString();
  EXPECT_EQ(Call("start").error, "devtools remote already started; stop first");
  EXPECT_EQ(Call("restart").error, "unknown pavix.devtoolsRemote function: restart");
  EXPECT_EQ(pavix::DevtoolsProxyAcceptThreadsForTest(), 1);

  // A relayed connection outlives the stop.
  Socket kept(first_port);
  ASSERT_TRUE(kept.Send(VersionRequest("?token=" + first_token)));
  EXPECT_EQ(kept.ReadResponse().rfind("HTTP/1.1 200 OK", 0), 0u);

  Reply stopped = Call("stop");
  ASSERT_TRUE(stopped.value);
  EXPECT_TRUE(stopped.value->GetBool("stopped"));
  EXPECT_FALSE(Call("stop").value->GetBool("stopped"));
  ASSERT_TRUE(kept.Send(VersionRequest("")));
  EXPECT_EQ(kept.ReadResponse().rfind("HTTP/1.1 200 OK", 0), 0u);

  Reply second = Call("start");
  ASSERT_TRUE(second.value) << second.error;
  const int second_port = second.value->GetInt("port");
  const std::string second_token = second.value->GetString("token").ToString();
  EXPECT_EQ(second_port, first_port + 1);
  EXPECT_NE(second_token, first_token);
  // The old start's thread ends and its port is closed; the new start knows only its own token.
  ASSERT_TRUE(WaitFor([] { return pavix::DevtoolsProxyAcceptThreadsForTest() == 1; }));
  EXPECT_FALSE(Socket(first_port).connected());
  {
    Socket old_token(second_port);
    old_token.Send(VersionRequest("?token=" + first_token));
    EXPECT_EQ(old_token.ReadToClose(), kForbidden);
  }
  Socket new_token(second_port);
  new_token.Send(VersionRequest("?token=" + second_token));
  EXPECT_EQ(new_token.ReadResponse().rfind("HTTP/1.1 200 OK", 0), 0u);
  Call("stop");

  // A taken port fails the start and is used up; the next start takes the one after it.
  SOCKET taken = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(second_port + 1));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  EXPECT_EQ(Call("start").error, "failed to bind devtools proxy port");
  Reply after = Call("start");
  ASSERT_TRUE(after.value) << after.error;
  EXPECT_EQ(after.value->GetInt("port"), second_port + 2);
  closesocket(taken);
}

TEST_F(DevtoolsProxyTest, ASilentClientIsDroppedAfterTheLimitAndTheClientBehindItIsServed) {
  pavix::SetDevtoolsProxyLimitsForTest(500, 1);
  Reply started = Call("start");
  ASSERT_TRUE(started.value) << started.error;
  const int port = started.value->GetInt("port");
  const std::string token = started.value->GetString("token").ToString();

  Socket silent(port);
  ASSERT_TRUE(silent.connected());
  Socket behind(port);
  ASSERT_TRUE(behind.connected());
  ASSERT_TRUE(behind.Send(VersionRequest("?token=" + token)));
  // The silent client is closed without an answer; only then is the one behind it served.
  EXPECT_EQ(silent.ReadToClose(), "");
  const std::string response = behind.ReadResponse();
  EXPECT_EQ(response.rfind("HTTP/1.1 200 OK", 0), 0u) << response;

  // With the default bound both are served at once: a kept-alive connection never holds up the
  // WebSocket behind it (the DevTools client above opens exactly that pair).
  pavix::SetDevtoolsProxyLimitsForTest(10000, 16);
  Socket idle(port);
  ASSERT_TRUE(idle.Send(VersionRequest("?token=" + token)));
  EXPECT_EQ(idle.ReadResponse().rfind("HTTP/1.1 200 OK", 0), 0u);
  Socket next(port);
  ASSERT_TRUE(next.Send(VersionRequest("?token=" + token)));
  EXPECT_EQ(next.ReadResponse().rfind("HTTP/1.1 200 OK", 0), 0u);
}

}  // namespace
