#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/browser/core/api_result_callback.h"
#include "include/cef_values.h"
#include "mcp/stdio_process.h"

namespace pavix {

// A call the server does not answer within this time ends with kMcpStdioTimedOut.
inline constexpr int kMcpStdioCallTimeoutMs = 60000;
inline constexpr char kMcpStdioTimedOut[] = "stdio request timed out";
// Output lines waiting for the UI thread: the reader stops reading while either bound is reached.
inline constexpr size_t kMcpStdioPendingLines = 256;
inline constexpr size_t kMcpStdioPendingBytes = 8u * 1024u * 1024u;
// Unparseable lines logged one by one; after that a count, at most once a minute and at the end.
inline constexpr int kMcpStdioMalformedLogged = 10;

// Reports the end of the initialize handshake: (true, "") or (false, error text).
using McpStartCallback = std::function<void(bool ok, const std::string& error)>;

// JSON-RPC 2.0 with one MCP server run as a child process, one compact JSON line per message over its
// standard input and output. Everything but the reader thread runs on the UI thread. A callback is
// taken out of the client before it is called and nothing of the client is touched afterwards, so a
// callback may call or destroy the client.
class McpStdioClient {
 public:
  explicit McpStdioClient(std::string name);
  ~McpStdioClient();
  McpStdioClient(const McpStdioClient&) = delete;
  McpStdioClient& operator=(const McpStdioClient&) = delete;

  // Spawns the child, starts the reader, sends "initialize" and arms the 5 s time-out. The callback
  // is called exactly once unless the client is shut down or destroyed first. Called at most once: a
  // second call, or one after Shutdown, is refused through its callback and changes nothing.
  // The child starts in working_directory, or in the browser's current directory when it is empty.
  void Start(const std::string& command, const std::map<std::string, std::string>& environment,
             McpStartCallback callback, const std::string& working_directory = std::string());

  // Sends one request; the callback gets the reply's "result", or the "error" member as JSON text,
  // or kMcpStdioTimedOut. Callers still waiting at Shutdown (the start's too) are answered once,
  // from a task, with "stdio server stopped".
  void CallRaw(const std::string& method, const std::string& paramsJson, ApiResultCallback callback);

  // Kills the child, joins the reader and answers what is pending. A second call does nothing.
  void Shutdown();

  // False once the child's output has ended: such a child is ended, since it can answer nothing.
  bool running() const;
  // True once the initialize handshake has succeeded.
  bool initialized() const { return initialized_.load(); }

 private:
  void ReaderLoop(StdioProcess* process);
  void PostDrain();
  void DrainLinesOnUi();
  void HandleLineOnUi(const std::string& line);
  void NoteMalformedLine(const std::string& line);
  void ReportMalformedLines();
  void CallTimedOut(int id);
  void OutputEndedOnUi();
  void DeliverOnUi(int id, CefRefPtr<CefValue> result, const std::string& error);
  void FinishHandshake(bool ok, const std::string& error);
  void HandshakeTimedOut(int generation);
  void SendLine(const std::string& text);

  std::string server_name_;
  std::unique_ptr<StdioProcess> process_;
  std::thread reader_;
  std::atomic<bool> initialized_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshake_generation_{0};
  bool handshake_done_ = false;
  McpStartCallback start_callback_;
  // 1 belongs to the handshake.
  int next_request_id_ = 2;
  std::map<int, ApiResultCallback> pending_;
  // Set once the child's output has ended: nothing can be answered any more.
  bool output_ended_ = false;
  std::shared_ptr<int> liveness_ = std::make_shared<int>(0);

  // The hand-over of output lines from the reader to the UI thread.
  std::mutex lines_mutex_;
  std::condition_variable lines_room_;
  std::deque<std::string> lines_;
  size_t line_bytes_ = 0;
  bool drain_posted_ = false;
  bool reader_done_ = false;

  int malformed_lines_ = 0;
  int malformed_unlogged_ = 0;
  std::chrono::steady_clock::time_point malformed_reported_;
};

}  // namespace pavix
