/*
 * Turns the body of a release-information answer into an update offer by plain text search.
 * json_string_field finds a member by its quoted key, parse_version reads the tag's three numbers,
 * and version_is_newer compares them with kLauncherVersion. update_offer_from chains these and
 * fills the offer only when every check passes, cleaning the notes last. split_host_port reads the
 * host setting the request uses.
 */
#include "launcher/update_check.h"

#include <charconv>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, unsigned cp) {
  // Standard UTF-8 ranges: U+00E9 gives 0xC3 0xA9, and code points from surrogate pairs, at or
  // above 0x10000, take four bytes.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The four characters after "\u", read as hexadecimal up to the first non-digit.
unsigned hex4(std::string_view text) {
  unsigned v = 0;
  for (char c : text.substr(0, 4)) {
    const int d = hex_value(c);
    if (d < 0) break;
    v = v * 16 + unsigned(d);
  }
  return v;
}

}  // namespace

std::string json_string_field(std::string_view json, std::string_view key) {
  std::string needle(1, '"');
  needle.append(key);
  needle.push_back('"');
  // The first occurrence of the quoted key anywhere in the text wins. The value is the string that
  // opens after the next colon.
  const size_t at = json.find(needle);
  if (at == std::string_view::npos) return {};
  const size_t colon = json.find(':', at);
  if (colon == std::string_view::npos) return {};
  const size_t quote = json.find('"', colon + 1);
  if (quote == std::string_view::npos) return {};
  std::string out;
  unsigned high = 0;  // a pending high surrogate
  for (size_t i = quote + 1; i < json.size(); i++) {
    const char c = json[i];
    if (c == '"') break;
    // A backslash that is the very last byte is copied as is. A string with no closing quote runs
    // to the end of the body.
    if (c != '\\' || i + 1 >= json.size()) {
      out += c;
      continue;
    }
    const char e = json[++i];
    // \r is dropped, \t becomes a space, and any other escaped character, such as \" or \\, is
    // copied as itself.
    if (e == 'n') {
      out += '\n';
    } else if (e == 'r') {
    } else if (e == 't') {
      out += ' ';
    } else if (e == 'u' && json.size() - (i + 1) >= 4) {
      const unsigned v = hex4(json.substr(i + 1));
      i += 4;
      if (v >= 0xD800 && v <= 0xDBFF) {
        high = v;
      } else if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, high ? 0x10000 + (high - 0xD800) * 0x400 + (v - 0xDC00) : v);
        high = 0;
      } else {
        append_utf8(out, v);
        high = 0;
      }
    } else {
      out += e;
    }
  }
  return out;
}

bool parse_version(const char* text, size_t length, unsigned out[3]) {
  out[0] = out[1] = out[2] = 0;
  size_t i = 0;
  if (length == 0) return false;
  if (text[0] == 'v' || text[0] == 'V') i = 1;
  if (i >= length || text[i] < '0' || text[i] > '9') return false;
  int part = 0;
  // Digits accumulate into the current part, and a dot moves on to the next part up to the third.
  // Anything else ends the read, so "v1.2.3-beta" stops at '-' and "1.2" leaves the third part 0.
  // The result is true once the first digit is present.
  for (; i < length; i++) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      out[part] = out[part] * 10 + unsigned(c - '0');
    } else if (c == '.' && part < 2) {
      part++;
    } else {
      break;
    }
  }
  return true;
}

bool version_is_newer(const unsigned version[3]) {
  unsigned mine[3];
  parse_version(kLauncherVersion, std::string_view(kLauncherVersion).size(), mine);
  // The first differing part decides: against 0.8.7, 0.9.0 is newer, 0.8.6 is not, and an equal
  // version is not.
  for (int i = 0; i < 3; i++)
    if (version[i] != mine[i]) return version[i] > mine[i];
  return false;
}

std::string update_notes_clean(std::string notes) {
  // Removing "**" again and again from the start leaves each run of stars with
  // its odd star, if any: one pass that drops pairs does the same.
  std::string unbolded;
  for (char c : notes) {
    unbolded += c;
    const size_t n = unbolded.size();
    if (n >= 2 && unbolded[n - 1] == '*' && unbolded[n - 2] == '*') unbolded.resize(n - 2);
  }
  // '#' is dropped only before a line's first non-space character, so "## Fixes" becomes " Fixes",
  // while a '#' after text stays.
  std::string out;
  bool line_start = true;
  for (char c : unbolded) {
    if (c == '#' && line_start) continue;
    if (c == '\n') {
      out += "\r\n";
      line_start = true;
    } else {
      out += c;
      if (c != ' ') line_start = false;
    }
  }
  return out;
}

bool update_offer_from(std::string_view body, UpdateOffer* offer) {
  // Drafts and pre-releases are recognised by the exact texts "draft":true and "prerelease":true.
  if (body.empty() || body.find("\"draft\":true") != std::string_view::npos ||
      body.find("\"prerelease\":true") != std::string_view::npos)
    return false;
  std::string tag = json_string_field(body, "tag_name"), url = json_string_field(body, "html_url");
  unsigned version[3];
  if (!parse_version(tag.data(), tag.size(), version)) return false;
  if (url.size() < 8 || url.compare(0, 8, "https://") != 0) return false;
  // *offer is written only after every check passes, so on false it is left untouched.
  if (!version_is_newer(version)) return false;
  offer->tag = std::move(tag);
  offer->url = std::move(url);
  offer->notes = update_notes_clean(json_string_field(body, "body"));
  return true;
}

bool split_host_port(std::string_view text, std::string* host, unsigned* port) {
  // The last colon splits the text: "host:8443" gives port 8443, and "host" keeps 443, because
  // substr with npos takes the whole text. An empty host, as in ":443", fails.
  const size_t colon = text.rfind(':');
  *host = std::string(text.substr(0, colon));
  *port = 443;
  if (host->empty()) return false;
  if (colon == std::string_view::npos) return true;
  std::string_view digits = text.substr(colon + 1);
  unsigned value = 0;
  // from_chars must consume every character: "host:" and "host:80x" fail, as does port 0. On
  // failure *host has already been written.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return false;
  *port = value;
  return true;
}
