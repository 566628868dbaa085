// The shell's ways of letting a cart's script state go, each with a cart
// whose "__gc" finalizer calls the console: Ctrl+R, a cart launched from
// the browser, the pause menu's reset, way back and quit, a reboot, a
// runtime error's stop and the player's exit. The finalizers run as the
// state closes and reach nothing: the cart that comes next runs as it
// would have, and nothing is written, loaded, asked for or opened.
#include "shell_session.h"

#include "cart_overlay.h"
#include "finalizer_calls.h"
#include "lua.h"
#include "zorva_run_chain.h"
#include "zorva_splore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

enum : int { K_R = 21, K_X = 27, K_Z = 29 };

std::string cart_global(const char *name) {
    if (!L0) return "";
    lua_getglobal(L0, name);
    const char *text = lua_tostring(L0, -1);
    std::string value = text ? text : "";
    lua_pop(L0, 1);
    return value;
}

std::set<std::string> appdata_entries() { return entries_but_log_and_settings(appdata_path("")); }

void open_menu_at(shell_session &s, int entry) {
    s.press(K_ESCAPE);
    ASSERT_EQ(app.pause_menu_open, 1);
    for (int i = 0; i < entry; i++) {
        s.press(K_DOWN);
        s.pass();
    }
}

// A way the shell lets the running cart's state go, the cart that runs
// after it ("" for none) and the overlay then.
struct let_go_path {
    const char *name;
    void (*let_go)(shell_session &s);
    const char *runs_next;
    int overlay = OVERLAY_NONE;
};

const let_go_path paths[] = {
    {"ctrl+r",
     [](shell_session &s) {
         s.press(K_R, {K_LCTRL});
         s.passes(8);
     },
     "fin"},
    {"a cart from the browser",
     [](shell_session &s) {
         zorva_shell.splore();   // as the cart's splore() opens it
         list_index = SPLORE_LIST_LOCAL;
         splore_enter();
         s.press(K_X);
         s.passes(30);
     },
     "other", OVERLAY_BROWSER},
    {"the pause menu's reset",
     [](shell_session &s) {
         open_menu_at(s, 1);
         s.press(K_Z);
         s.passes(8);
     },
     "fin"},
    {"the pause menu's way back",
     [](shell_session &s) {
         add_run_chain_item((std::string(pstate.root_path) + "other.zv").c_str(), "back to other", 0);
         open_menu_at(s, 2);
         s.press(K_Z);
         s.passes(25);
     },
     "other"},
    {"a reboot",
     [](shell_session &s) {
         pstate.REQUEST = REQUEST_REBOOT;
         s.pass();
     },
     ""},
    {"a runtime error",
     [](shell_session &s) {
         zorva_runtime_error("stopped by the test");
         s.pass();
     },
     ""},
};

class FinalizerPaths : public ::testing::Test {
  protected:
    std::unique_ptr<shell_session> s;
    std::string fin_path;

    // Runs fin.zv, a cart kept outside the carts folder (so that the
    // browser lists only other.zv), whose finalizer calls what it is given.
    void run_fin(const std::string &call) {
        reset_run_chain();
        last_quick_load = 0;
        s = std::make_unique<shell_session>();
        fs::remove_all(pstate.root_path);
        fs::create_directories(pstate.root_path);
        write_file(std::string(pstate.root_path) + "other.zv",
                   "zorva cartridge\nversion 11\n__lua__\nwho = 'other'\nfunction _update() end\n");
        fin_path = test_home() + "/fin.zv";
        write_file(fin_path, "zorva cartridge\nversion 11\n__lua__\nwho = 'fin'\n"
                             "keep = setmetatable({}, {__gc = function() " + call + " end})\n"
                             "function _update() end\n");
        s->to_console();
        ASSERT_EQ(load_working_cart(fin_path.c_str()), 0);
        pstate.REQUEST = REQUEST_RUN;
        s->passes(3);
        ASSERT_EQ(pstate.MODE, MODE_RUNNING);
        ASSERT_EQ(cart_global("who"), "fin");
    }

    void TearDown() override {
        s.reset();
        reset_run_chain();
        pstate.OVERLAY = OVERLAY_NONE;
    }
};

TEST_F(FinalizerPaths, EachWayOfLettingTheStateGoLeavesTheFinalizersNothing) {
    for (const let_go_path &path : paths) {
        for (const finalizer_call &call : finalizer_calls) {
            SCOPED_TRACE(std::string(path.name) + ": " + call.code);
            run_fin(call.code);
            std::set<std::string> before = appdata_entries();
            path.let_go(*s);
            EXPECT_EQ(pstate.REQUEST, 0);
            EXPECT_EQ(tamu_quit, 0);
            if (path.runs_next[0]) {
                EXPECT_EQ(pstate.MODE, MODE_RUNNING);
                EXPECT_EQ(cart_global("who"), path.runs_next);
                std::string file = path.runs_next == std::string("fin") ? fin_path
                                                                         : std::string(pstate.root_path) + "other.zv";
                EXPECT_EQ(std::string(pstate.working_file_name), file);
                EXPECT_EQ(overlay_over_cart(), 0);
            } else {
                EXPECT_NE(pstate.MODE, MODE_RUNNING);
            }
            EXPECT_EQ(pstate.OVERLAY, path.overlay);
            EXPECT_EQ(run_chain_items, 0);
            EXPECT_STREQ(pstate.cartdata_id, "");
            for (int i = 1; i <= ZORVA_MENU_ITEMS; i++) EXPECT_STREQ(pstate.menu_labels[i], "") << i;
            EXPECT_EQ(appdata_entries(), before);
            s.reset();
        }
    }
}

// The player's exit: the pause menu's quit (once the player quits no
// finalizer runs), and an exit without it, where they run and reach
// nothing.
TEST_F(FinalizerPaths, ThePlayersExitLeavesTheFinalizersNothing) {
    for (bool quit : {true, false}) {
        for (const finalizer_call &call : finalizer_calls) {
            SCOPED_TRACE(std::string(quit ? "quit: " : "exit: ") + call.code);
            run_fin(call.code);
            std::set<std::string> before = appdata_entries();
            if (quit) {
                open_menu_at(*s, 2);
                s->press(K_Z);
                ASSERT_EQ(tamu_quit, 1);
            }
            s.reset();
            EXPECT_EQ(appdata_entries(), before);
        }
    }
}

}  // namespace
