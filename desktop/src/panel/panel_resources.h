#pragma once

// Which URLs the local panel files serve, and the one file inside the panel resource root that
// serves each of them; the URLs the program opens its panels at; the MIME type of a file.
#include <string>

namespace panel_resources {

inline constexpr char kPanelScheme[] = "pavix-extension";
inline constexpr char kPanelExtensionId[] = "workspace";
inline constexpr char kPanelHttpsPathPrefix[] = "/";

// The secure panel origins ("https://" and the host, no trailing slash): the configured workspace
// origin and the answer service's origin. Settings of the run, read from the preference store.
std::string PanelHttpsOrigin();
std::string TarnoSidecarHttpsOrigin();
// The answer service's static-asset origin, whose "/_" references served HTML points elsewhere.
std::string StaticAssetHttpsOrigin();

// The workspace origin under "/workspace" or the answer service's origin under "/sidecar" (exactly,
// or followed by "/" and more); case-sensitive.
bool IsHttpsPanelUrl(const std::string& url);

// The sidecar web app: the answer service's origin and "/sidecar/".
std::string SidecarUrl();
// The workspace page (its recovery page when PAVIX_WORKSPACE_SHELL says so) with "?mode=voice" and
// "?mode=inline".
std::string VoiceAssistantUrl();
std::string InlineAssistantUrl();

// The absolute path of the file inside the panel resource root that serves |url|, or "" when the
// URL is not a panel URL or would reach the root itself or anything outside it. Whether the file
// exists is not tested.
std::string ResolveUrlToFile(const std::string& url);

// The MIME type for the extension behind the path's last '.', "application/octet-stream" when unknown.
std::string MimeTypeFor(const std::string& path);

// Tests serve their own root; an empty one restores the folder beside the executable.
void SetPanelResourceRootForTest(const std::string& root);

}  // namespace panel_resources
