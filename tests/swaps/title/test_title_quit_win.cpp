// The title menu's "Exit to Desktop" row and the opening menu's network switch
// with the real window services under Wine: each case runs in a child process
// (this program again, its child test chosen by HM_TEST_TITLE_CHILD), since a
// Yes ends the process and the switch is read from the environment the process
// started with.
#include <windows.h>

#include <cstdio>
#include <string>

#include "runtime/host_helpers.h"
#include "support/child_process_win.h"
#include "title_game.h"

namespace {

using namespace titletest;
using L = TitleList;

constexpr const char* kChildCase = "HM_TEST_TITLE_CHILD";
constexpr const char* kCaseEnv[] = {kChildCase, "HM_CONFIRM_AUTO", "HM_TEST_NETWORK_ENABLED"};
constexpr const char* kAfterExit = "ran after game_exit";

std::string child_case() {
  const char* v = getenv(kChildCase);
  return v ? v : "";
}

// The fake game of the title menu with the list answering `row`.
struct MenuGame : TitleGame {
  explicit MenuGame(u32 row) {
    import(0x31454993);
    at(0x4FAC).returns(row);
    load();
  }
};

// --- the children ---

TEST(TitleQuitChild, Run) {
  const std::string which = child_case();
  if (which.empty()) GTEST_SKIP() << "runs only as the child of TitleQuitWin";
  if (which == "quit") {
    MenuGame g(2);
    printf("asking\n");
    fflush(stdout);
    g.run("libtitle.TitleMenuInput");
    printf("%s\n", kAfterExit);
    ADD_FAILURE() << "game_exit returned";
  } else if (which == "stay") {
    MenuGame g(2);
    guest_write8(title_list + L::state, 7);
    guest_write8(title_list + L::result, 9);
    guest_write8(title_list + L::action, 0xC5);
    guest_write8(title_list + L::cursor, 2);
    guest_write32(title_sound, 25030);
    const kit::Result r = g.run("libtitle.TitleMenuInput");
    EXPECT_EQ(guest_read8(title_list + L::state), 3u);
    EXPECT_EQ(guest_read8(title_list + L::cursor), 2u);
    EXPECT_EQ(guest_read32(title_sound), 25030u);
    EXPECT_EQ(r.changed, (Ranges{{title_list, 1}, {title_list + 2, 1}, {title_list + L::action, 1}}));
    EXPECT_EQ(g.k.calls.size(), 2u);  // the language and the list update: no sound, no request
    printf("stayed\n");
  } else if (which == "network") {
    TitleGame g;
    for (u32 o : {0x55C0u, 0x6B18u, 0x6B64u, 0x4FACu, 0x64DCu}) g.at(o).returns(1);
    g.import(0x31454993).returns(1);
    g.load();
    g.run("libtitle.BuildTitleList", {0});
    const char* v = getenv("HM_TEST_NETWORK_ENABLED");
    printf("network switch %s, row 4 flag %u\n", v ? (*v ? "set" : "empty") : "unset",
           guest_read8(title_list + L::item_flags + 4));
  }
}

// --- the parent ---

struct CaseEnv {
  const char* name;
  const char* value;  // null: unset; "" stays set, empty
};

ChildResult run_case(const char* which, std::initializer_list<CaseEnv> env) {
  for (const char* name : kCaseEnv) SetEnvironmentVariableA(name, nullptr);
  SetEnvironmentVariableA(kChildCase, which);
  for (const CaseEnv& e : env) SetEnvironmentVariableA(e.name, e.value);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  ChildResult r = run_child_process(self, L"--gtest_filter=TitleQuitChild.Run");
  for (const char* name : kCaseEnv) SetEnvironmentVariableA(name, nullptr);
  EXPECT_TRUE(r.started);
  return r;
}

TEST(TitleQuitWin, YesEndsTheProgramWithCode0AndRunsNothingAfter) {
  const ChildResult r = run_case("quit", {{"HM_CONFIRM_AUTO", "1"}});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("asking"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kAfterExit), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[  PASSED  ]"), std::string::npos) << r.output;
}

TEST(TitleQuitWin, NoLeavesTheMenuOnRow2TakingInput) {
  const ChildResult r = run_case("stay", {{"HM_CONFIRM_AUTO", "0"}});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("stayed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

TEST(TitleQuitWin, AnEmptyNetworkSwitchCountsAsSet) {
  struct Row {
    const char* value;
    const char* line;
  };
  for (const Row& row : {Row{"", "network switch empty, row 4 flag 0"}, Row{"1", "network switch set, row 4 flag 0"},
                         Row{nullptr, "network switch unset, row 4 flag 1"}}) {
    const ChildResult r = run_case("network", {{"HM_TEST_NETWORK_ENABLED", row.value}});
    EXPECT_EQ(r.exit_code, 0u) << r.output;
    EXPECT_NE(r.output.find(row.line), std::string::npos) << r.output;
  }
}

}  // namespace
