// Bridges its standard input and output to a TCP connection on 127.0.0.1:<port>, so a test can run
// a server on the Linux side (behind socat) as if it were a local stdio child. Ends when the
// connection ends; the end of its input is passed on as a half close.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <thread>

namespace {

SOCKET g_socket = INVALID_SOCKET;

void InputToSocket() {
  char chunk[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof(chunk), &n, nullptr) || n == 0) break;
    for (DWORD sent = 0; sent < n;) {
      const int r = send(g_socket, chunk + sent, static_cast<int>(n - sent), 0);
      if (r <= 0) ExitProcess(0);
      sent += static_cast<DWORD>(r);
    }
  }
  shutdown(g_socket, SD_SEND);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  g_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (g_socket == INVALID_SOCKET ||
      connect(g_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return 4;
  }
  BOOL nodelay = TRUE;
  setsockopt(g_socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof(nodelay));
  std::thread(InputToSocket).detach();
  char chunk[65536];
  for (;;) {
    const int r = recv(g_socket, chunk, sizeof(chunk), 0);
    if (r <= 0) break;
    for (DWORD done = 0; done < static_cast<DWORD>(r);) {
      DWORD n = 0;
      if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), chunk + done, static_cast<DWORD>(r) - done, &n,
                     nullptr)) {
        ExitProcess(0);
      }
      done += n;
    }
  }
  ExitProcess(0);
}
