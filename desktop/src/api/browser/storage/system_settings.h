#pragma once

// The outside endpoints the browser talks to and the remote-debugging port. Each is a key in
// prefs.json; the defaults lie under the reserved "example" top-level domain, so a fresh install
// contacts nothing by surprise. Values are read once per run, at the first use.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pavix::system_settings {

inline constexpr char kWorkspaceHostKey[] = "pavix.config.workspaceHost";
inline constexpr char kHomeHostKey[] = "pavix.config.homeHost";
inline constexpr char kSearchHostKey[] = "pavix.config.searchHost";
inline constexpr char kAnswerServiceHostKey[] = "pavix.config.answerServiceHost";
inline constexpr char kAnswerAssetHostKey[] = "pavix.config.answerAssetHost";
inline constexpr char kMakerDomainKey[] = "pavix.config.makerDomain";
inline constexpr char kGoogleOAuthHostKey[] = "pavix.config.googleOAuthHost";
inline constexpr char kMicrosoftOAuthHostKey[] = "pavix.config.microsoftOAuthHost";
inline constexpr char kGoogleAccountsHostKey[] = "pavix.config.googleAccountsHost";
inline constexpr char kGoogleAccountPageUrlKey[] = "pavix.config.googleAccountPageUrl";
inline constexpr char kRemoteDebuggingPortKey[] = "pavix.config.remoteDebuggingPort";

struct SystemSettings {
  // Hosts of https origins, lower case, optionally with ":port".
  std::string workspace_host = "workspace.pavix.example";
  std::string home_host = "gravlo.example";
  std::string search_host = "gravlo.example";
  std::string answer_service_host = "tarno.example";
  std::string answer_asset_host = "assets.tarno.example";
  // Host names without a port.
  std::string maker_domain = "pavix.example";
  std::string google_oauth_host = "accounts.google.example";
  std::string microsoft_oauth_host = "login.microsoftonline.example";
  std::string google_accounts_host = "accounts.google.example";
  // A whole https URL.
  std::string google_account_page_url = "https://myaccount.google.example/";
  int remote_debugging_port = 9333;

  // "https://" and the host, no trailing slash.
  std::string WorkspaceOrigin() const { return "https://" + workspace_host; }
  std::string AnswerServiceOrigin() const { return "https://" + answer_service_host; }
  std::string AnswerAssetOrigin() const { return "https://" + answer_asset_host; }
  std::string GoogleAccountsOrigin() const { return "https://" + google_accounts_host; }
  // The home page of the maker's AI web service: the home origin and "/".
  std::string HomePageUrl() const { return "https://" + home_host + "/"; }
  // The search endpoint prefix: the search origin and "/?q=".
  std::string SearchUrlPrefix() const { return "https://" + search_host + "/?q="; }
};

// The settings of this run, read from the preference store at the first call. A missing key gives its
// default; a value of the wrong type or form gives its default and a WARNING.
SystemSettings Get();
// Reads the store again at the next Get.
void ResetForTest();

// How stored values become settings: string(key) and integer(key) give the stored value, or no value
// when the key is absent. Each refused value adds a line to warnings and keeps its default.
struct StoredValues {
  std::function<std::optional<std::string>(const std::string& key)> string;
  std::function<std::optional<int>(const std::string& key)> integer;
};
SystemSettings Resolve(const StoredValues& stored, std::vector<std::string>* warnings);

// Lower-case DNS labels (letters, digits, inner '-') joined by single dots, at most 253 bytes; with
// allowPort also ":" and a port 1..65535 without leading zeros (":443" is dropped, as in an origin).
// Returns the normalised host, or no value.
std::optional<std::string> NormaliseHost(const std::string& host, bool allowPort);

}  // namespace pavix::system_settings
