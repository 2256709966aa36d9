// The dock bar's process-wide UI state (getDockUiState, setDockUiState) and the dock open limit. The
// state lives in memory only: every process start begins with the bar centred at the top.
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <string>

#include "api/browser/core/api_arguments.h"
#include "api/browser/desktop/desktop_api.h"
#include "api/browser/desktop/desktop_dock_api.h"

namespace pavix {

namespace {

// Keeps one dock bar state for the whole process and counts recent dock opens per browser. A set
// request is read into locals and checked as a whole, then copied into the shared state, and both
// get and set answer with the full record, so every page sees the same values. The open limit is
// separate from that state and takes its time from a replaceable clock. Nothing here locks, so the
// calls have to stay on one thread.
struct DockUiState {
  bool positioned = false;
  double x_ratio = 0.5;
  double y_ratio = 0.0;
  bool collapsed = false;
  int revision = 0;
};

DockUiState& GlobalDockUiState() {
  static DockUiState state;
  return state;
}

CefRefPtr<CefDictionaryValue> DockUiStateDictionary() {
  const DockUiState& state = GlobalDockUiState();
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  dict->SetString("contract", "pavix.global-dock-ui.v1");
  dict->SetBool("positioned", state.positioned);
  dict->SetDouble("x_ratio", state.x_ratio);
  dict->SetDouble("y_ratio", state.y_ratio);
  dict->SetBool("collapsed", state.collapsed);
  dict->SetInt("revision", state.revision);
  return dict;
}

// Accepts integers and doubles, because a page's 1 may arrive as either; strings, null and missing
// keys fail. The output may already be written when the result is false, so use it only on true.
bool DockStateNumber(CefRefPtr<CefDictionaryValue> dict, const char* key, double* out) {
  if (!dict || !dict->HasKey(key)) return false;
  switch (dict->GetType(key)) {
    case VTYPE_INT:
      *out = static_cast<double>(dict->GetInt(key));
      break;
    case VTYPE_DOUBLE:
      *out = dict->GetDouble(key);
      break;
    default:
      return false;
  }
  // Infinity exceeds the largest double and any comparison with NaN is false, so this one test
  // refuses both.
  return std::fabs(*out) <= std::numeric_limits<double>::max();
}

bool IsBool(const CefRefPtr<CefDictionaryValue>& dict, const char* key) {
  return dict->HasKey(key) && dict->GetType(key) == VTYPE_BOOL;
}

bool InUnitRange(double value) { return value >= 0.0 && value <= 1.0; }

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t (*g_dock_clock)() = &SteadyNowNs;

}  // namespace

// A sliding window per browser: with opens at 0 to 5 s, a seventh at 6 s is refused. At exactly 10
// s the first still counts, since the age must exceed the window; a millisecond later it is
// dropped.
bool DockOpenRateLimited(int browser_id) {
  constexpr int64_t kWindowNs = 10'000'000'000;
  constexpr size_t kMaxOpens = 6;
  static std::map<int, std::deque<int64_t>> opens;
  const int64_t now = g_dock_clock();
  std::deque<int64_t>& queue = opens[browser_id];
  while (!queue.empty() && now - queue.front() > kWindowNs) queue.pop_front();
  if (queue.size() >= kMaxOpens) return true;
  // Only granted opens are recorded, so repeated refusals do not prolong the wait.
  queue.push_back(now);
  return false;
}

// Passing null puts the steady clock back; a test has to do so before the clock it installed goes
// away.
void SetDockOpenClockForTest(int64_t (*now_ns)()) { g_dock_clock = now_ns ? now_ns : &SteadyNowNs; }

void HandleDesktopDockUiState(CefRefPtr<CefBrowser>, const std::string& function, CefRefPtr<CefListValue> args,
                              ApiResultCallback callback) {
  if (function == "getDockUiState") {
    callback(AsValue(DockUiStateDictionary()), "");
    return;
  }
  constexpr char kInvalid[] = "floating_dock_state_invalid";
  if (args->GetSize() != 1 || args->GetType(0) != VTYPE_DICTIONARY) {
    callback(nullptr, kInvalid);
    return;
  }
  CefRefPtr<CefDictionaryValue> dict = args->GetDictionary(0);
  double x = 0;
  double y = 0;
  // The type tests come first, and the state is untouched until all of them pass, so a refused
  // request changes neither values nor revision.
  if (!IsBool(dict, "positioned") || !IsBool(dict, "collapsed") || !DockStateNumber(dict, "x_ratio", &x) ||
      !DockStateNumber(dict, "y_ratio", &y) || !InUnitRange(x) || !InUnitRange(y)) {
    callback(nullptr, kInvalid);
    return;
  }
  DockUiState& state = GlobalDockUiState();
  state.positioned = dict->GetBool("positioned");
  state.x_ratio = x;
  state.y_ratio = y;
  state.collapsed = dict->GetBool("collapsed");
  // Counts each accepted request, even one that repeats the current values; a revision sent by the
  // page is not read.
  ++state.revision;
  callback(AsValue(DockUiStateDictionary()), "");
}

}  // namespace pavix
