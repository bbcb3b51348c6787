// The update check's reading of a release answer: string members, versions,
// the notes clean-up and what gets offered.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/update_check.h"

namespace {

TEST(UpdateCheck, JsonStringFields) {
  struct Case {
    const char* json;
    const char* key;
    std::string want;
  } cases[] = {
      {R"({"tag_name":"v0.9.0"})", "tag_name", "v0.9.0"},
      {R"({"tag_name" : "v1"})", "tag_name", "v1"},
      {R"({"a":"x\"y"})", "a", "x\"y"},
      {R"({"a":"t\tab\r\nline"})", "a", "t ab\nline"},  // tab → blank, CR dropped
      {R"({"a":"caf\u00e9"})", "a", "caf\xC3\xA9"},
      {R"({"a":"\u20AC"})", "a", "\xE2\x82\xAC"},
      {R"({"a":"\ud83d\ude00"})", "a", "\xF0\x9F\x98\x80"},
      {R"({"a":"\udc00x"})", "a", "\xED\xB0\x80x"},      // a lone low surrogate: three bytes
      {R"({"a":"\ud83dA\ude00"})", "a", "A\xF0\x9F\x98\x80"},  // still pending across plain text
      {R"({"a":"\u12zzq"})", "a", "\x12q"},               // hex stops at the first non-digit
      {R"({"a":"\u12")", "a", "u12"},                     // too little text after \u
      {R"({"a":"\/\\\b"})", "a", "/\\b"},
      {"{\"a\":\"end\\", "a", "end\\"},                   // a backslash at the very end
      {R"({"a":"unterminated)", "a", "unterminated"},
      {R"({"b":"x"})", "a", ""},
      {R"({"a" 1})", "a", ""},
      {R"({"a":1})", "a", ""},
      {R"({"a":1,"b":"x"})", "a", "b"},  // the first quote after the colon, whatever it opens
  };
  for (const Case& c : cases) EXPECT_EQ(json_string_field(c.json, c.key), c.want) << c.json;
}

// parse_version takes an optional v or V, then up to three dot-separated numbers. Empty parts
// count as 0, and anything after the third number is ignored. Without a digit first, it fails.
TEST(UpdateCheck, Versions) {
  struct Case {
    const char* text;
    bool ok;
    unsigned v[3];
  } cases[] = {
      {"v1.2.3-beta", true, {1, 2, 3}}, {"1.2", true, {1, 2, 0}},     {"1..3", true, {1, 0, 3}},
      {"1.2.3.4", true, {1, 2, 3}},     {"V0.9.0", true, {0, 9, 0}},  {"release-1", false, {0, 0, 0}},
      {"v", false, {0, 0, 0}},          {"", false, {0, 0, 0}},       {"1", true, {1, 0, 0}},
      {"v.1", false, {0, 0, 0}},        {"9.10.99", true, {9, 10, 99}},
  };
  for (const Case& c : cases) {
    // Seeded with 9s to show that the output is zeroed even when parsing fails.
    unsigned v[3] = {9, 9, 9};
    EXPECT_EQ(parse_version(c.text, strlen(c.text), v), c.ok) << c.text;
    EXPECT_EQ(v[0], c.v[0]) << c.text;
    EXPECT_EQ(v[1], c.v[1]) << c.text;
    EXPECT_EQ(v[2], c.v[2]) << c.text;
  }
  struct Newer {
    const char* tag;
    bool newer;
  } tags[] = {{"v0.8.8", true}, {"0.9.0", true},   {"1", true},     {"v0.8.7", false},
              {"0.8.6", false}, {"0.7.99", false}, {"0.8.10", true}, {"v0.8.7.1", false}};
  for (const Newer& t : tags) {
    unsigned v[3];
    ASSERT_TRUE(parse_version(t.tag, strlen(t.tag), v));
    // From these cases, 0.8.7 is not newer and 0.8.8 is, so the running version compared against
    // is 0.8.7.
    EXPECT_EQ(version_is_newer(v), t.newer) << t.tag;
  }
}

// Each line loses its leading run of '#', while the blanks before it stay. Every "**" pair is
// removed, and newlines become CR LF.
TEST(UpdateCheck, NotesLoseHeadingAndBoldMarks) {
  struct Case {
    const char* notes;
    const char* want;
  } cases[] = {
      {"## What's new\n- **Faster** loading", " What's new\r\n- Faster loading"},
      {"  # indented\n#a#b", "   indented\r\na#b"},
      {"***x***", "*x*"},
      {"****", ""},
      {"a\n\n#", "a\r\n\r\n"},
      {"caf\xC3\xA9 #1", "caf\xC3\xA9 #1"},
  };
  for (const Case& c : cases) EXPECT_EQ(update_notes_clean(c.notes), c.want) << c.notes;
}

TEST(UpdateCheck, WhatIsOffered) {
  const std::string good =
      R"({"tag_name":"v0.9.0","html_url":"https://example.invalid/r/v0.9.0","body":"## New\n- **Fast**"})";
  UpdateOffer offer;
  ASSERT_TRUE(update_offer_from(good, &offer));
  EXPECT_EQ(offer.tag, "v0.9.0");
  EXPECT_EQ(offer.url, "https://example.invalid/r/v0.9.0");
  EXPECT_EQ(offer.notes, " New\r\n- Fast");
  struct Case {
    std::string body;
    bool offered;
  } cases[] = {
      {R"({"prerelease":true,"tag_name":"v0.9.0","html_url":"https://x/y"})", false},
      {R"({"prerelease": true,"tag_name":"v0.9.0","html_url":"https://x/y"})", true},  // only the exact bytes count
      {R"({"draft":true,"tag_name":"v0.9.0","html_url":"https://x/y"})", false},
      {R"({"tag_name":"v0.9.0","html_url":"http://x/y"})", false},
      {R"({"tag_name":"v0.9.0","html_url":"https://"})", true},
      {R"({"tag_name":"v0.9.0","html_url":"https:/"})", false},
      {R"({"tag_name":"v0.8.7","html_url":"https://x/y"})", false},
      {R"({"tag_name":"latest","html_url":"https://x/y"})", false},
      {R"({"tag_name":"1","html_url":"https://x/y"})", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(update_offer_from(c.body, &offer), c.offered) << c.body;
}

// Without a colon, the port is 443. A port must be digits only, from 1 to 65535, and the host must
// not be empty.
TEST(UpdateCheck, HostAndPort) {
  std::string host;
  unsigned port = 0;
  EXPECT_TRUE(split_host_port("api.example", &host, &port));
  EXPECT_EQ(host, "api.example");
  EXPECT_EQ(port, 443u);
  EXPECT_TRUE(split_host_port("localhost:8443", &host, &port));
  EXPECT_EQ(host, "localhost");
  EXPECT_EQ(port, 8443u);
  EXPECT_TRUE(split_host_port("localhost:65535", &host, &port));
  EXPECT_EQ(port, 65535u);
  EXPECT_TRUE(split_host_port("h:1", &host, &port));
  EXPECT_EQ(port, 1u);
  for (const char* bad : {"localhost:", "localhost:0", "localhost:65536", "localhost:70000", "localhost:12x", ":443", ""})
    EXPECT_FALSE(split_host_port(bad, &host, &port)) << bad;
}

}  // namespace
