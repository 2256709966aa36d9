// The session store of the run: configured at start-up, the restore gate, the final snapshot and the
// clean-shutdown marker.
#include <algorithm>

#include "app/session_store.h"
#include "main/client_private.h"
#include "include/base/cef_logging.h"
#include "main/pavix_client.h"
#include "platform/utf8_path.h"

namespace pavix::client {

std::string SessionTitle(std::string text) {
  constexpr size_t kMaxTitleBytes = 1024;
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  if (text.size() <= kMaxTitleBytes) return text;
  // Cut at a character boundary: a character that ends exactly at the cut stays.
  size_t cut = kMaxTitleBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

}  // namespace pavix::client

void PavixClient::ConfigureSessionPersistence(const std::string& user_data_dir, uint64_t revision) {
  session_store_ = std::make_unique<pavix::session::SessionStore>(platform::Utf8ToPath(user_data_dir));
  session_generation_ = revision;
  session_shutdown_snapshot_saved_ = false;
  session_clean_marked_ = false;
}

void PavixClient::SetSessionRestoreInProgress(bool in_progress) {
  session_restore_in_progress_ = in_progress;
  if (in_progress) session_restore_topology_finished_ = false;
}

bool PavixClient::IsSessionRestoreInProgress() {
  return session_restore_in_progress_ || !pending_history_restores_.empty() || session_shutdown_snapshot_saved_;
}

// Writing the tab model as a session document is not built yet; nothing is saved.
bool PavixClient::PersistSessionState() {
  if (IsSessionRestoreInProgress() || !session_store_) return false;
  return false;
}

void PavixClient::PreserveSessionForShutdown() {
  if (session_shutdown_snapshot_saved_) return;
  PersistSessionState();
  session_shutdown_snapshot_saved_ = true;
}

void PavixClient::MarkSessionCleanShutdown() {
  if (session_clean_marked_ || !session_store_) return;
  session_clean_marked_ = true;
  std::string error;
  if (!session_store_->MarkCleanShutdown(session_generation_, &error)) {
    LOG(ERROR) << "session: clean shutdown marker failed: " << error;
  }
}
