/*
 * Writes requests to the child directly from the UI thread and brings replies back through a
 * queue. ReaderLoop puts each output line into lines_ under lines_mutex_, and a posted
 * DrainLinesOnUi parses them and finds the waiting callback in pending_ by id. Start comes before
 * CallRaw, and Shutdown is final. Posted tasks that carry a raw client pointer also carry a weak
 * reference to liveness_, and do nothing once the destructor has reset it.
 */
#include "mcp/mcp_stdio_client.h"

#include <utility>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"

namespace pavix {
namespace {

constexpr int kHandshakeTimeoutMs = 5000;
// Lines handled per UI task, so other tasks run between batches of a busy server.
constexpr int kLinesPerTask = 64;

// The default options add no pretty-printing and line breaks inside strings are escaped, so a
// message stays on one line, as the framing requires.
std::string WriteJson(CefRefPtr<CefValue> value) {
  return CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
}

CefRefPtr<CefValue> ParseJson(const std::string& text) {
  return CefParseJSON(CefString(text), JSON_PARSER_ALLOW_TRAILING_COMMAS);
}

// Owns its callbacks and takes no client pointer, so it can run after the client is destroyed.
void AnswerStopped(std::map<int, ApiResultCallback> pending, McpStartCallback start) {
  if (start) start(false, "stdio server stopped");
  for (auto& [id, callback] : pending) callback(nullptr, "stdio server stopped");
}

}  // namespace

McpStdioClient::McpStdioClient(std::string name) : server_name_(std::move(name)) {}

// Shutdown must come first: it joins the reader, which uses process_ and copies liveness_ on its
// own thread. Resetting either before the join would race with it.
McpStdioClient::~McpStdioClient() {
  Shutdown();
  liveness_.reset();
  start_callback_ = nullptr;
  pending_.clear();
  process_.reset();
}

void McpStdioClient::Start(const std::string& command,
                           const std::map<std::string, std::string>& environment,
                           McpStartCallback callback, const std::string& working_directory) {
  if (process_ || stopping_.load()) {
    // One child per client: a second start would leave the first one's reader and lines behind.
    callback(false, process_ ? "client already started" : "client shut down");
    return;
  }
  start_callback_ = std::move(callback);
  // process_ stays set even if the spawn fails, so a failed start uses up the client too.
  process_ = CreateStdioProcess();
  if (!process_->Start(command, environment, working_directory)) {
    FinishHandshake(false, "failed to spawn: " + command);
    return;
  }
  reader_ = std::thread(&McpStdioClient::ReaderLoop, this, process_.get());
  // Start makes this 1 and FinishHandshake makes it 2, so a timer still carrying 1 knows it is
  // stale.
  const int generation = ++handshake_generation_;

  CefRefPtr<CefDictionaryValue> client_info = CefDictionaryValue::Create();
  client_info->SetString("name", "Pavix");
  client_info->SetString("version", "0.2");
  CefRefPtr<CefDictionaryValue> params = CefDictionaryValue::Create();
  params->SetString("protocolVersion", "2024-11-05");
  params->SetDictionary("capabilities", CefDictionaryValue::Create());
  params->SetDictionary("clientInfo", client_info);
  CefRefPtr<CefDictionaryValue> request = CefDictionaryValue::Create();
  request->SetString("jsonrpc", "2.0");
  request->SetInt("id", 1);
  request->SetString("method", "initialize");
  request->SetDictionary("params", params);
  CefRefPtr<CefValue> message = CefValue::Create();
  message->SetDictionary(request);
  SendLine(WriteJson(message));

  std::weak_ptr<int> alive = liveness_;
  // This timer also ends the handshake when the child exits without answering, since
  // OutputEndedOnUi answers only the calls in pending_.
  CefPostDelayedTask(TID_UI,
                     base::BindOnce(
                         [](std::weak_ptr<int> alive, McpStdioClient* client, int generation) {
                           if (alive.lock()) client->HandshakeTimedOut(generation);
                         },
                         alive, this, generation),
                     kHandshakeTimeoutMs);
}

void McpStdioClient::CallRaw(const std::string& method, const std::string& paramsJson,
                             ApiResultCallback callback) {
  // Only Start is required here: a call made before the handshake ends is sent at once, so waiting
  // for initialized() is up to the caller.
  if (!process_) {
    callback(nullptr, "client not started");
    return;
  }
  const int id = next_request_id_++;
  pending_[id] = std::move(callback);

  CefRefPtr<CefValue> params;
  // Empty text, "{}" and text that does not parse all end up as an empty object.
  if (!paramsJson.empty() && paramsJson != "{}") params = ParseJson(paramsJson);
  if (!params) {
    params = CefValue::Create();
    params->SetDictionary(CefDictionaryValue::Create());
  }
  CefRefPtr<CefDictionaryValue> request = CefDictionaryValue::Create();
  request->SetString("jsonrpc", "2.0");
  request->SetInt("id", id);
  request->SetString("method", method);
  request->SetValue("params", params);
  CefRefPtr<CefValue> message = CefValue::Create();
  message->SetDictionary(request);

  const char* failure = nullptr;
  if (!process_->WriteStdin(WriteJson(message) + "\n")) {
    failure = "broken pipe to stdio server";
  } else if (output_ended_) {
    // The child still takes input but can no longer answer.
    failure = "stdio server exited";
  }
  // Both failures are answered before CallRaw returns, and no timer is armed for them.
  if (failure) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    ApiResultCallback taken = std::move(it->second);
    pending_.erase(it);
    taken(nullptr, failure);
    return;
  }
  std::weak_ptr<int> alive = liveness_;
  // The timer is not cancelled when a reply arrives. It then finds no entry for its id, as ids
  // count up and are not handed out again.
  CefPostDelayedTask(TID_UI,
                     base::BindOnce(
                         [](std::weak_ptr<int> alive, McpStdioClient* client, int id) {
                           if (alive.lock()) client->CallTimedOut(id);
                         },
                         alive, this, id),
                     kMcpStdioCallTimeoutMs);
}

// Erasing the entry also means that a reply arriving later is dropped by DeliverOnUi.
void McpStdioClient::CallTimedOut(int id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  ApiResultCallback callback = std::move(it->second);
  pending_.erase(it);
  callback(nullptr, kMcpStdioTimedOut);
}

void McpStdioClient::Shutdown() {
  if (stopping_.exchange(true)) return;
  {
    // Wakes a reader waiting for room.
    std::lock_guard<std::mutex> lock(lines_mutex_);
  }
  // Taking the mutex after stopping_ is set closes a gap: the reader either sees the flag in its
  // check or is already waiting. Without it, this notification could fall between check and wait
  // and be lost.
  lines_room_.notify_all();
  // The reader may be blocked in ReadStdoutLine, where stopping_ does not reach it, so the child
  // is killed before the join.
  if (process_) process_->Kill();
  if (reader_.joinable()) reader_.join();
  ReportMalformedLines();
  // Answered later: the owner may be in the middle of changing what the callbacks look at.
  std::map<int, ApiResultCallback> orphans;
  orphans.swap(pending_);
  McpStartCallback start = std::move(start_callback_);
  start_callback_ = nullptr;
  if (!orphans.empty() || start) CefPostTask(TID_UI, base::BindOnce(&AnswerStopped, std::move(orphans), std::move(start)));
}

bool McpStdioClient::running() const { return process_ && !output_ended_ && process_->IsRunning(); }

// Runs on reader_ until the output ends or stopping_ is set. It shares the queue fields with the
// UI thread only under lines_mutex_.
void McpStdioClient::ReaderLoop(StdioProcess* process) {
  std::string line;
  while (!stopping_.load()) {
    if (!process->ReadStdoutLine(&line)) break;
    // Empty lines must not be queued: DrainLinesOnUi takes an empty line as the sign that the
    // output has ended.
    if (line.empty()) continue;
    bool post = false;
    {
      // Back-pressure: a server that writes faster than the UI thread takes its lines waits.
      std::unique_lock<std::mutex> lock(lines_mutex_);
      // The bounds are checked before the line is added, so the last one may overshoot the byte
      // limit; a line larger than the whole limit still gets through.
      lines_room_.wait(lock, [this] {
        return stopping_.load() || (lines_.size() < kMcpStdioPendingLines && line_bytes_ < kMcpStdioPendingBytes);
      });
      if (stopping_.load()) break;
      line_bytes_ += line.size();
      lines_.push_back(std::move(line));
      // Whoever turns drain_posted_ from false to true posts the task, so at most one drain is
      // under way.
      post = !drain_posted_;
      drain_posted_ = true;
    }
    if (post) PostDrain();
    line.clear();
  }
  bool post = false;
  {
    // Reported after every line, so the replies that made it out are delivered first.
    std::lock_guard<std::mutex> lock(lines_mutex_);
    reader_done_ = true;
    post = !drain_posted_;
    drain_posted_ = true;
  }
  if (post) PostDrain();
}

void McpStdioClient::PostDrain() {
  std::weak_ptr<int> alive = liveness_;
  CefPostTask(TID_UI, base::BindOnce(
                          [](std::weak_ptr<int> alive, McpStdioClient* client) {
                            if (alive.lock()) client->DrainLinesOnUi();
                          },
                          alive, this));
}

void McpStdioClient::DrainLinesOnUi() {
  std::weak_ptr<int> alive = liveness_;
  // 150 waiting lines take three tasks: 64, 64 and 22. The lock is held for one line at a time,
  // never while a callback runs.
  for (int handled = 0;; ++handled) {
    std::string line;
    {
      std::lock_guard<std::mutex> lock(lines_mutex_);
      if (lines_.empty()) {
        // Cleared under the same lock that found the queue empty, so the next line the reader adds
        // posts a new drain. If the reader is done, line stays empty and the end is handled below.
        drain_posted_ = false;
        if (!reader_done_) return;
      } else if (handled == kLinesPerTask) {
        // The rest follow in a new task, so the loop runs other tasks in between.
        PostDrain();
        // drain_posted_ stays true, because the follow-up task is already posted.
        return;
      } else {
        line = std::move(lines_.front());
        lines_.pop_front();
        line_bytes_ -= line.size();
      }
    }
    if (line.empty()) {
      if (!output_ended_) OutputEndedOnUi();
      return;
    }
    lines_room_.notify_all();
    HandleLineOnUi(line);
    // A callback may have destroyed the client.
    if (!alive.lock()) return;
  }
}

void McpStdioClient::HandleLineOnUi(const std::string& line) {
  if (stopping_.load()) return;
  CefRefPtr<CefValue> parsed = ParseJson(line);
  // A JSON array, and so a batch of replies, counts as malformed too.
  if (!parsed || parsed->GetType() != VTYPE_DICTIONARY) {
    NoteMalformedLine(line);
    return;
  }
  CefRefPtr<CefDictionaryValue> message = parsed->GetDictionary();
  // Notifications and the server's own requests are not replies.
  if (!message->HasKey("id") || message->HasKey("method")) return;
  // An id that is not an integer becomes 0, which is never given to a request, so the reply
  // matches no call. The string "7" does not answer call 7.
  const int id = message->GetType("id") == VTYPE_INT ? message->GetInt("id") : 0;
  CefRefPtr<CefValue> result;
  if (message->HasKey("result")) result = message->GetValue("result");
  std::string error;
  if (message->HasKey("error")) error = WriteJson(message->GetValue("error"));

  // Once the handshake has succeeded, another reply with id 1 goes to DeliverOnUi and is dropped
  // there, as calls start at 2.
  if (id == 1 && !initialized_.load()) {
    if (!error.empty()) {
      FinishHandshake(false, error);
    } else if (result) {
      FinishHandshake(true, "");
    } else {
      FinishHandshake(false, "initialize failed");
    }
    return;
  }
  DeliverOnUi(id, result, error);
}

void McpStdioClient::NoteMalformedLine(const std::string& line) {
  ++malformed_lines_;
  if (malformed_lines_ <= kMcpStdioMalformedLogged) {
    LOG(ERROR) << "mcp[" << server_name_ << "]: malformed line: " << line.substr(0, 200);
    malformed_reported_ = std::chrono::steady_clock::now();
    return;
  }
  ++malformed_unlogged_;
  // The minute counts from the last line logged, so an eleventh bad line soon after the tenth is
  // only counted.
  if (std::chrono::steady_clock::now() - malformed_reported_ >= std::chrono::minutes(1)) ReportMalformedLines();
}

void McpStdioClient::ReportMalformedLines() {
  if (malformed_unlogged_ == 0) return;
  LOG(ERROR) << "mcp[" << server_name_ << "]: " << malformed_unlogged_ << " more malformed line(s), "
             << malformed_lines_ << " in all";
  malformed_unlogged_ = 0;
  malformed_reported_ = std::chrono::steady_clock::now();
}

// Reached after the queue is empty, so replies written before the exit have been delivered. During
// Shutdown it does nothing, as Shutdown answers the callers itself.
void McpStdioClient::OutputEndedOnUi() {
  if (stopping_.load()) return;
  output_ended_ = true;
  ReportMalformedLines();
  // A child that can no longer answer is ended, so it reads as not running and can be started anew.
  process_->Kill();
  std::map<int, ApiResultCallback> orphans;
  orphans.swap(pending_);
  // The client may be gone after the first callback; the rest are already out of it.
  for (auto& [id, callback] : orphans) callback(nullptr, "stdio server exited");
}

void McpStdioClient::DeliverOnUi(int id, CefRefPtr<CefValue> result, const std::string& error) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  ApiResultCallback callback = std::move(it->second);
  pending_.erase(it);
  if (!error.empty()) {
    callback(nullptr, error);
  } else {
    callback(result, "");
  }
}

// The first outcome wins: a reply that comes after the time-out changes nothing, and initialized()
// stays false.
void McpStdioClient::FinishHandshake(bool ok, const std::string& error) {
  if (handshake_done_) return;
  handshake_done_ = true;
  ++handshake_generation_;
  if (ok) {
    initialized_ = true;
    // Sent before the callback runs, so requests made from the callback reach the server after
    // this notification.
    SendLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}");
  }
  if (start_callback_) {
    McpStartCallback callback = std::move(start_callback_);
    start_callback_ = nullptr;
    callback(ok, error);
  }
}

void McpStdioClient::HandshakeTimedOut(int generation) {
  if (stopping_.load() || generation != handshake_generation_.load()) return;
  FinishHandshake(false, "initialize handshake timed out");
}

void McpStdioClient::SendLine(const std::string& text) {
  if (process_) process_->WriteStdin(text + "\n");
}

}  // namespace pavix
