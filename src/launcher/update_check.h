// The launcher's update check: what a release-information answer says, read
// without trusting it (tag, page and notes by member name; drafts and
// pre-releases ignored; only newer versions and https pages offered). The
// request itself is the Windows side's (update_check_win.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char* kLauncherVersion = "0.8.7";
// Where the check asks: "host" or "host:port" (HTTPS), overridden by HM_UPDATE_HOST.
inline constexpr const char* kUpdateHost = "api.github.com";
inline constexpr const char* kUpdatePath = "/repos/Corvenal/Hallowmere-3-Vantor/releases/latest";
inline constexpr size_t kUpdateBodyLimit = 0xFFFFF;

// The first string member with that key, escapes decoded into UTF-8; empty when absent.
std::string json_string_field(std::string_view json, std::string_view key);
// "v1.2.3-beta" → 1, 2, 3; false without a leading digit (after an optional v).
bool parse_version(const char* text, size_t length, unsigned out[3]);
// Compared component by component with this build's version.
bool version_is_newer(const unsigned version[3]);
// "**" removed and heading marks at line starts dropped; line feeds become CR LF.
std::string update_notes_clean(std::string notes);

struct UpdateOffer {
  std::string tag, url, notes;  // UTF-8; notes already cleaned
};
// Whether the body announces a newer release worth offering.
bool update_offer_from(std::string_view body, UpdateOffer* offer);

// Splits "host[:port]"; a port outside 1..65535 or not a number gives false.
bool split_host_port(std::string_view text, std::string* host, unsigned* port);
