#pragma once

// Sample sessions shared by the session tests, test helpers and the benchmark helper.

#include <cstdint>
#include <string>

#include "app/session_document.h"

namespace pavix::session::samples {

inline HistoryEntry Entry(const std::string& url, const std::string& title = "") {
  return HistoryEntry{url, title};
}

inline TabState Tab(const std::string& url, const std::string& title = "") {
  TabState tab;
  tab.url = url;
  tab.title = title;
  tab.history.push_back(Entry(url, title));
  return tab;
}

inline WindowState Window(const std::string& profile_id, int tabs) {
  WindowState window;
  window.profile_id = profile_id;
  for (int i = 0; i < tabs; ++i) {
    window.tabs.push_back(Tab("https://example.com/" + std::to_string(i), "tab " + std::to_string(i)));
  }
  return window;
}

inline SessionState Session(uint64_t revision, int windows, int tabs_per_window) {
  SessionState state;
  state.revision = revision;
  for (int i = 0; i < windows; ++i) state.windows.push_back(Window("profile_default", tabs_per_window));
  return state;
}

// `text` repeated and cut to exactly `bytes` bytes; `text` is one character long in UTF-8 units
// of the same size, so the cut always falls on a character boundary when bytes is a multiple.
inline std::string Repeat(const std::string& text, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += text;
  out.resize(bytes);
  return out;
}

// A session that is a pure function of its revision and grows with it (up to 96 tabs, then again
// from one), so a reader can tell exactly which save it sees.
inline SessionState GrowingSession(uint64_t revision) {
  const int tabs = 1 + static_cast<int>(revision % 96);
  SessionState state;
  state.revision = revision;
  const int windows = 1 + tabs / 40;
  state.active_window_index = revision % static_cast<uint64_t>(windows);
  for (int w = 0; w < windows; ++w) {
    WindowState window;
    window.profile_id = w == 0 ? "profile_default" : "profile_" + std::to_string(w);
    const int count = (tabs + w) / windows;
    for (int t = 0; t < count; ++t) {
      const std::string base =
          "https://example.com/r" + std::to_string(revision) + "/w" + std::to_string(w) + "/t" +
          std::to_string(t);
      TabState tab;
      tab.pinned = t == 0 && revision % 2 == 0;
      tab.muted = (t + revision) % 3 == 0;
      tab.sidecar_visible = t % 2 == 1;
      tab.title = "Seite " + std::to_string(t) + " \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC";
      for (int h = 0; h <= t % 4; ++h) {
        tab.history.push_back(Entry(base + "?h=" + std::to_string(h), "h\xC3\xA9" + std::to_string(h)));
      }
      tab.current_history_index = static_cast<uint64_t>(t % 4) / 2;
      tab.url = tab.history[tab.current_history_index].url;
      window.tabs.push_back(std::move(tab));
    }
    if (count >= 3) {
      GroupState group;
      group.title = "Gruppe " + std::to_string(w);
      group.color = "cyan";
      group.collapsed = revision % 2 == 1;
      group.tab_indices = {1, 2};
      window.groups.push_back(std::move(group));
    }
    window.active_tab_index = revision % static_cast<uint64_t>(count);
    state.windows.push_back(std::move(window));
  }
  return state;
}

// The largest session the limits allow in one document: 4 windows of 128 tabs (512 in all), 8
// history entries per tab (4096 in all), 64 groups per window, non-ASCII titles, and URLs as long as
// the 8 MiB document leaves room for.
inline SessionState LargestSession() {
  SessionState state;
  state.revision = 18446744073709551615ull;
  state.active_window_index = 3;
  const std::string title = Repeat("\xE6\x97\xA5", 240);                // 80 characters of 3 bytes
  const std::string group_title = Repeat("\xF0\x9F\x98\x80", 256);     // 64 emoji
  for (int w = 0; w < 4; ++w) {
    WindowState window;
    window.profile_id = "profile_" + std::string(55, '0') + std::to_string(w);
    window.active_tab_index = 127;
    for (int t = 0; t < 128; ++t) {
      TabState tab;
      tab.pinned = t < 2;
      tab.muted = t % 2 == 0;
      tab.sidecar_visible = t % 3 == 0;
      for (int h = 0; h < 8; ++h) {
        std::string url = "https://example.com/w" + std::to_string(w) + "/t" + std::to_string(t) +
                          "/h" + std::to_string(h) + "?";
        url += std::string(652 - url.size(), 'q');
        tab.history.push_back(Entry(url, title));
      }
      tab.current_history_index = 7;
      tab.url = tab.history[7].url;
      tab.title = title;
      window.tabs.push_back(std::move(tab));
    }
    for (int g = 0; g < 64; ++g) {
      GroupState group;
      group.title = group_title;
      group.color = "orange";
      group.collapsed = g % 2 == 1;
      // Tabs 2..127 are unpinned: 62 groups of two, then two groups of one.
      if (g < 62) {
        group.tab_indices = {static_cast<uint64_t>(2 + g * 2), static_cast<uint64_t>(3 + g * 2)};
      } else {
        group.tab_indices = {static_cast<uint64_t>(64 + g)};
      }
      window.groups.push_back(std::move(group));
    }
    state.windows.push_back(std::move(window));
  }
  return state;
}

}  // namespace pavix::session::samples
