// Holds an exclusive lock on a SQLite database, as a running browser holds its history:
//   sqlite_lock_testhelper_win <database> <ready file> <release file>
// Takes the lock through winsqlite3.dll, creates <ready file>, and lets go once <release file> exists.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/win_text.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 4) return 2;
  HMODULE sqlite = LoadLibraryW(L"winsqlite3.dll");
  if (!sqlite) return 3;
  using Open = int(__cdecl*)(const char*, void**, int, const char*);
  using Exec = int(__cdecl*)(void*, const char*, void*, void*, char**);
  using Close = int(__cdecl*)(void*);
  auto open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_open_v2")));
  auto exec = reinterpret_cast<Exec>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_exec")));
  auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(sqlite, "sqlite3_close")));
  if (!open || !exec || !close) return 4;
  void* db = nullptr;
  constexpr int kReadWrite = 2;
  if (open(platform::WideToUtf8(argv[1]).c_str(), &db, kReadWrite, nullptr) != 0) return 5;
  // An exclusive transaction that has written keeps every reader out until it ends.
  if (exec(db, "BEGIN EXCLUSIVE; UPDATE urls SET visit_count = visit_count WHERE id = 1;", nullptr, nullptr,
           nullptr) != 0) {
    return 6;
  }
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 7;
  CloseHandle(ready);
  for (int waited = 0; GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 20) {
    if (waited > 60000) break;
    Sleep(20);
  }
  exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
  close(db);
  return 0;
}
