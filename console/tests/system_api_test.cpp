// The cart's system functions: frame control, time, stat, pause-menu
// items, cart data, sound, and the console commands.
#include "cart_run.h"
#include "zorva_api.h"
#include "zorva_cart.h"
#include "zorva_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// What carts asked of the sound library, one line per call.
std::vector<std::string> sound_calls;

// Gives the index of the record within the live cart's sfx array, found by pointer subtraction, so
// a log line names a sound by number: the record at index 63 prints as "63", and a null record
// prints as "none".
std::string sfx_name(sfx_record *sfx) {
    if (!sfx) return "none";
    return std::to_string(sfx - pstate.live_cart->sfx);
}

// Empties the log, then points each sound hook at a lambda that appends one text line per call, so
// a test can compare the whole sequence of sound requests at once; play_sfx hands back the channel
// it was given.
void install_sound_recorder() {
    sound_calls.clear();
    zorva_sound.stop_all_sounds = [] { sound_calls.push_back("stop all"); };
    zorva_sound.music_stop = [](int fade) { sound_calls.push_back("music stop " + std::to_string(fade)); };
    zorva_sound.play_song = [](zorva_cart *, int pattern, int fade) {
        sound_calls.push_back("song " + std::to_string(pattern) + " " + std::to_string(fade));
    };
    zorva_sound.play_sfx = [](sfx_record *sfx, int offset, int length, zorva_cart *, int channel) {
        sound_calls.push_back("play " + sfx_name(sfx) + " " + std::to_string(offset) + " " + std::to_string(length) +
                              " ch " + std::to_string(channel));
        return channel;
    };
    zorva_sound.stop_sfx = [](sfx_record *sfx) { sound_calls.push_back("stop " + sfx_name(sfx)); };
    zorva_sound.release_looping_channel = [](int channel) {
        sound_calls.push_back("release " + std::to_string(channel));
    };
}

// Each test gets a fresh cart_run; the console state it drives (pstate, the sound and shell hooks,
// L0) is global, so values a test sets stay in place until something resets them.
class SystemApi : public ::testing::Test {
  protected:
    // Starts and steps carts, and collects printed lines as text and colour pairs.
    cart_run cart;

    // Runs a console command to its end.
    void command(const std::string &text) {
        // The command text must be accepted first; then at most 10 slices run while the mode stays
        // running. A command still running after 10 slices fails the check that follows.
        ASSERT_EQ(run_program(text.c_str(), 1), 1) << text;
        for (int i = 0; i < 10 && pstate.MODE == MODE_RUNNING; i++) run_slice();
        EXPECT_EQ(pstate.MODE, MODE_CONSOLE) << text;
    }

    // Runs a cart's top-level code for one frame and returns to the
    // console (or stays in the cart when the code flips).
    void run(const std::string &code) {
        // When starting leaves the console out of running mode, the first printed line is usually
        // the error, so it is shown with the failed assertion.
        cart.start(code);
        ASSERT_EQ(pstate.MODE, MODE_RUNNING) << (cart.output.empty() ? "" : cart.output[0].text);
        cart.frame();
    }
};

TEST_F(SystemApi, FlipHoldframeAndTime) {
    // Trace: the first frame stops at yield with hold_frame set, the second stops at flip, and the
    // third sets b and flips again. So yield and flip each end one frame.
    run("holdframe() yield() flip() b = 1 while true do flip() end");
    EXPECT_EQ(pstate.hold_frame, 1);
    // holdframe lasts one frame only; the next frame clears it.
    cart.frame();
    EXPECT_EQ(pstate.hold_frame, 0);
    EXPECT_EQ(cart.whole("b"), 0);
    cart.frame();
    EXPECT_EQ(cart.whole("b"), 1);

    cart.start("function _update() t = time() end");
    cart.frames(46);   // the first update sees frame 0
    // The last of 46 updates sees frame 45, which at 30 frames a second is 1.5 seconds, or 1.5 ×
    // 65536 = 0x18000 in 16.16.
    EXPECT_EQ(cart.number("t"), 0x18000);   // 45 frames: 1.5 seconds
}

TEST_F(SystemApi, YieldFromACoroutine) {
    // The first coresume stops at the yield and returns true; the second runs the rest of the
    // function, which sets done and ends the coroutine.
    run("co = cocreate(function() yield() done = 1 end)\n"
        "a = coresume(co) b = costatus(co) coresume(co) c = costatus(co)\n");
    EXPECT_TRUE(cart.truthy("a"));
    EXPECT_EQ(cart.string("b"), "suspended");
    EXPECT_EQ(cart.string("c"), "dead");
    EXPECT_EQ(cart.whole("done"), 1);
}

TEST_F(SystemApi, StatValues) {
    // stat(6) reads the parameter handed to the cart, and stat(4) reads the clipboard through the
    // shell hook.
    std::snprintf(pstate.pending_parameter, sizeof pstate.pending_parameter, "abc");
    zorva_shell.clipboard_text = [] { return "clip"; };
    // stat(99) is not a known index and gives 0.
    run("m = stat(0) p = stat(6) v = stat(5) c = stat(4) z = stat(99) d = stat(32)\n");
    EXPECT_EQ(cart.string("p"), "abc");
    EXPECT_EQ(cart.whole("v"), 11);
    EXPECT_EQ(cart.string("c"), "clip");
    EXPECT_EQ(cart.whole("z"), 0);
    EXPECT_EQ(cart.whole("d"), 0);   // no devkit mode
    // Kilobytes in use, the program's tokens included.
    zorva_fixed kb = cart.number("m");
    // memory_baseline × 64 raw fixed units equals memory_baseline / 1024 in 16.16, so the reading
    // must be at least the baseline, in kilobytes, and under 200.
    EXPECT_GE(kb, zorva_fixed(int64_t(pstate.memory_baseline) * 64));
    EXPECT_LT(kb, 200 << 16);
}

TEST_F(SystemApi, StatCpu) {
    // The first frame ends at this flip, so the memset and the stat calls all fall within the
    // second frame.
    run("flip()\n"
        "memset(0x4300, 0, 639)\n"   // 320 units charged
        "a = stat(1) b = stat(2) c = stat()\n"
        "while true do flip() end\n");
    cart.frame();
    // Charged units over the budget of 0x22222, in steps of 1/256; each
    // stat call charges 16 first.
    auto fraction = [](int64_t units) { return zorva_fixed(((units << 8) / 0x22222) << 8); };
    // b's total is 320 for the memset, plus 16 for a's stat call, plus 16 for its own: 352. c adds
    // another 16 to reach 368, and a is at least 320 + 16 = 336.
    EXPECT_EQ(cart.number("b"), fraction(352));
    EXPECT_EQ(cart.number("c"), fraction(368));
    EXPECT_GE(cart.number("a"), fraction(336));
}

TEST_F(SystemApi, StatSound) {
    // The hook returns n × 10, so each of these stat indices reaches the sound library unchanged.
    zorva_sound.stat = [](int n) { return n * 10; };
    cart.start("function _update() s = {stat(16), stat(19), stat(20), stat(23), stat(24), stat(26)} end");
    cart.frame();
    // Reads the six entries of the global table s, keeping only the whole part of each 16.16
    // value.
    auto values = [] {
        lua_getglobal(L0, "s");
        std::vector<int> v;
        for (int i = 1; i <= 6; i++) {
            lua_rawgeti(L0, -1, i);
            v.push_back(int(lua_tonumberx(L0, -1, nullptr) >> 16));
            lua_pop(L0, 1);
        }
        lua_pop(L0, 1);
        return v;
    };
    EXPECT_EQ(values(), (std::vector<int>{160, 190, 200, 230, 240, 260}));
    // Without the sound library nothing plays.
    zorva_reset_sound_hooks();
    cart.frame();
    // With the hooks reset, indices 16 to 23 give -1 and indices 24 and 26 give 0.
    EXPECT_EQ(values(), (std::vector<int>{-1, -1, -1, -1, 0, 0}));
}

TEST_F(SystemApi, DevkitMouse) {
    // The lambda captures nothing, so the log is a static that it can still reach.
    static std::vector<std::string> messages;
    messages.clear();
    zorva_shell.show_message = [](const char *text, int ms) {
        messages.push_back(std::string(text) + " " + std::to_string(ms));
    };
    zorva_shell.started_from_command_line = [] { return 1; };
    // Poking 1 at 0x5f2d, in a cart started from the command line, shows one message for 2000 ms;
    // the stat(32) and stat(33) calls add no message.
    run("poke(0x5f2d, 1) b = stat(34) e = stat(35) stat(32) stat(33)");
    EXPECT_EQ(cart.whole("e"), 0);
    EXPECT_EQ(messages, (std::vector<std::string>{"devkit mouse enabled 2000"}));
}

TEST_F(SystemApi, MenuItemLabels) {
    run("_menuitem(1, 'a very long label for an item')\n"
        "_menuitem(3, 'three') _menuitem(3, nil)\n"
        "_menuitem(6, 'x') _menuitem(0, 'y') _menuitem(-1, nil) _menuitem(100, nil)\n"
        "_menuitem(2, 42)\n");
    // Labels are cut to 16 characters.
    EXPECT_STREQ(pstate.menu_labels[1], "a very long labe");
    // A number is stored as its text.
    EXPECT_STREQ(pstate.menu_labels[2], "42");
    // A nil label clears slot 3, which had been set earlier in the same line.
    EXPECT_STREQ(pstate.menu_labels[3], "");
    // Indices 0, -1, 6 and 100 are ignored without an error, so slot 0 stays empty and nothing is
    // printed.
    EXPECT_STREQ(pstate.menu_labels[0], "");
    EXPECT_TRUE(cart.output.empty());
}

TEST_F(SystemApi, MenuItemSelected) {
    cart.start("a = _get_menu_item_selected(2) b = _get_menu_item_selected(2) c = _get_menu_item_selected(6)\n");
    // Set after the start but before the frame, so the cart's first read sees it. That read
    // returns true and clears the flag, which makes the second read of slot 2 false.
    pstate.menu_selected[2] = 1;
    cart.frame();
    EXPECT_TRUE(cart.truthy("a"));
    EXPECT_FALSE(cart.truthy("b"));
    EXPECT_EQ(cart.string("c"), "(nil)");
}

TEST_F(SystemApi, CartData) {
    static std::string claimed;
    claimed.clear();
    // Records the last id that reached the hook. Success is 0, so cartdata('old') is true and
    // cartdata('new') is false.
    zorva_shell.load_cdata = [](const char *id) {
        claimed = id;
        return std::strcmp(id, "old") == 0 ? 0 : 1;
    };
    run("a = cartdata('old') b = cartdata('new') c = cartdata(5) n = cartdata()\n"
        "dset(3, 1.5) dset(64, 7) dset(-1, 7)\n"
        "x = dget(3) y = dget(64) z = dget(-1)\n");
    EXPECT_TRUE(cart.truthy("a"));
    EXPECT_FALSE(cart.truthy("b"));
    EXPECT_EQ(cart.string("c"), "(nil)");
    // Still "new": neither cartdata(5) nor cartdata() reaches the hook.
    EXPECT_EQ(claimed, "new");
    EXPECT_EQ(cart.number("x"), 0x18000);
    // Indices 64 and -1 are out of range; dset ignores them and dget gives 0.
    EXPECT_EQ(cart.number("y"), 0);
    EXPECT_EQ(cart.number("z"), 0);
    EXPECT_EQ(pstate.cart_data[3], 0x18000);
    EXPECT_EQ(pstate.cart_data_dirty, 1);
    for (int i = 0; i < ZORVA_CART_DATA_VALUES; i++)
        if (i != 3) {
            EXPECT_EQ(pstate.cart_data[i], 0) << i;
        }
    // Memory sees the same value.
    EXPECT_EQ(zorva_peek(&pstate, pstate.live_cart, 0x5E00 + 12 + 2), 1);
}

TEST_F(SystemApi, DirtyCartDataIsSavedOnceASecond) {
    static int saves;
    saves = 0;
    zorva_shell.save_cdata = [] {
        saves++;
        // The hook clears the dirty flag, so each save counts once.
        pstate.cart_data_dirty = 0;
    };
    cart.start("function _update() dset(0, 1) end");
    EXPECT_EQ(saves, 1);   // a cart's start first saves what the cart before it left
    saves = 0;
    // Marks a save as just done, so three frames with dirty data save nothing.
    pstate.cart_data_saved_at = tamu_get_time();
    cart.frames(3);
    EXPECT_EQ(saves, 0);
    // Puts the last save more than the one-second interval back, so the next frame's dirty data is
    // saved.
    pstate.cart_data_saved_at = tamu_get_time() - 1001;
    cart.frame();
    EXPECT_EQ(saves, 1);
}

TEST_F(SystemApi, Sound) {
    install_sound_recorder();
    // sfx() and the channels 4 and -3 add no calls to the log.
    cart.start("sfx(3, 4) sfx(3, -3)\n"   // channels outside -2..3: nothing
        "sfx() sfx(70) sfx(-5, 2, 40, 8) sfx(-1) sfx(-1, 2) sfx(-2, 1) sfx(9, -2)\n"
        "music(-1, 500) music(70, 100, 3) music(-4)\n"
        "while true do flip() end");
    // Drops the stop calls that the cart's start itself makes.
    sound_calls.clear();
    cart.frame();
    EXPECT_EQ(sound_calls, (std::vector<std::string>{
                               "stop 63", "play 63 0 0 ch -1",     // sfx(70)
                               "stop 0", "play 0 31 8 ch 2",       // sfx(-5, 2, 40, 8)
                               "play none 0 0 ch -1",              // sfx(-1)
                               "play none 0 0 ch 2",               // sfx(-1, 2)
                               "release 1",                        // sfx(-2, 1)
                               "stop 9",                           // sfx(9, -2)
                               "music stop 500", "song 63 100", "song 0 0",
                           }));
    EXPECT_EQ(pstate.music_channel_mask, 0);
}

TEST_F(SystemApi, StartingAndStoppingACartStopsTheSound) {
    install_sound_recorder();
    cart.start("x = 1");
    // Starting a cart stops all sounds and the music with no fade, and the program's end does the
    // same.
    EXPECT_EQ(sound_calls, (std::vector<std::string>{"stop all", "music stop 0"}));
    sound_calls.clear();
    cart.frame();   // the program ends
    EXPECT_EQ(pstate.MODE, MODE_CONSOLE);
    EXPECT_EQ(sound_calls, (std::vector<std::string>{"stop all", "music stop 0"}));
}

TEST_F(SystemApi, PausedDrawsTheBox) {
    run("_paused()");
    // The corners of the box, in colour 1, are at (45, 48) and (82, 56); row 57 is already outside
    // it.
    EXPECT_EQ(pstate.screen->rows[48][45], 1);
    EXPECT_EQ(pstate.screen->rows[56][82], 1);
    EXPECT_EQ(pstate.screen->rows[57][82], 0);
    int ink = 0;
    for (int y = 48; y <= 56; y++)
        for (int x = 45; x <= 82; x++) ink += pstate.screen->rows[y][x] == 7;
    // More than 10 pixels of colour 7 inside the box show that its text was drawn.
    EXPECT_GT(ink, 10);
}

TEST_F(SystemApi, SetPausedFpsAndMainloop) {
    run("_set_paused(1) _set_fps(60) _set_mainloop_exists(1) p = 1");
    EXPECT_EQ(cart.whole("p"), 1);
    // The program ended: the pause clears the paused flags again.
    EXPECT_EQ(pstate.paused, 0);
    EXPECT_EQ(tamu_state.paused, 0);
    // A cart that keeps running keeps both paused flags, and the new fps, after its frame.
    cart.start("_set_paused(1) _set_fps(60) while true do flip() end");
    cart.frame();
    EXPECT_EQ(pstate.paused, 1);
    EXPECT_EQ(tamu_state.paused, 1);
    EXPECT_EQ(pstate.fps, 60);
}

// ---------------------------------------------------------------------------
// Console commands

TEST_F(SystemApi, RunAndStop) {
    run("run('a parameter') stop() after = 1");
    // run() keeps its argument for the next start.
    EXPECT_STREQ(pstate.pending_parameter, "a parameter");
    EXPECT_EQ(pstate.REQUEST, REQUEST_PAUSE);
    EXPECT_EQ(cart.whole("after"), 0);   // stop yields
    cart.frame();
    EXPECT_EQ(pstate.MODE, MODE_CONSOLE);

    // A text is printed as print prints it, with the camera at 0, 0.
    cart.start("camera(-50, -50) stop('bye', 10, 20, 9) after = 1");
    cart.frame();
    // The camera of -50, -50 is ignored: the text lands in the 12 × 6 area at (10, 20) in colour
    // 9.
    EXPECT_EQ(cart.whole("after"), 0);
    int ink = 0;
    for (int y = 20; y < 26; y++)
        for (int x = 10; x < 22; x++) ink += pstate.screen->rows[y][x] == 9;
    EXPECT_GT(ink, 5);
}

TEST_F(SystemApi, StatSixAfterRunWithAParameter) {
    // On the first start p is empty, so the cart asks to be run again with 'abc'. On the second
    // start p is 'abc' and there is no further run.
    cart.start("p = stat(6) if p == '' then run('abc') end while true do flip() end");
    cart.frame();
    ASSERT_EQ(pstate.REQUEST, REQUEST_RUN);
    cart.frame();   // the shell starts the cart again
    EXPECT_EQ(cart.string("p"), "abc");
}

TEST_F(SystemApi, RebootAndShutdownOnlyFromTheConsole) {
    // From a cart these calls do nothing and print nothing, and the code after them still runs.
    run("reboot() shutdown() exit() help() splore() after = 1");
    EXPECT_EQ(pstate.REQUEST, 0);
    EXPECT_EQ(tamu_quit, 0);
    EXPECT_EQ(cart.whole("after"), 1);
    EXPECT_TRUE(cart.output.empty());

    static int cleared;
    cleared = 0;
    zorva_shell.clear_browser_at_start = [] { cleared++; };
    command("reboot()");
    EXPECT_EQ(pstate.REQUEST, REQUEST_REBOOT);
    EXPECT_EQ(cleared, 1);
    // The request and tamu_quit are reset because the next tests share the same globals.
    pstate.REQUEST = 0;
    command("shutdown");
    EXPECT_EQ(tamu_quit, 1);
    tamu_quit = 0;
}

TEST_F(SystemApi, Help) {
    command("help");
    // printed_line pairs a text with its colour; help prints 19 lines.
    ASSERT_EQ(cart.output.size(), 19u);
    EXPECT_EQ(cart.output[1], (printed_line{"commands", 12}));
    EXPECT_EQ(cart.output[3], (printed_line{"load <filename>  save <filename>", 6}));
    EXPECT_EQ(cart.output[10], (printed_line{"splore     to explore cartridges", 14}));
    EXPECT_EQ(cart.output[16], (printed_line{"see README.txt for more info", 12}));
}

TEST_F(SystemApi, LoginAndTheQuietCommands) {
    run("a = login() b, c = scoresub() d = bbsreq() printh('x') logout() extcmd('label')");
    // Only login prints; the other calls are silent. scoresub gives nil and 0.
    EXPECT_EQ(cart_run::texts(), (lines{"login unavailable.", "please update zorva!"}));
    EXPECT_EQ(cart.string("a"), "(nil)");
    EXPECT_EQ(cart.string("b"), "(nil)");
    EXPECT_EQ(cart.whole("c"), 0);
}

// Loading through the shell's hook, with the messages of the console.
struct load_fixture {
    // Static inline, so load, a plain static function stored in the hook, can reach the log and
    // the switch.
    static inline std::vector<std::string> asked;
    static inline bool succeed = true;
    // Returns 1 on failure. On success it names the working file and writes the 9-character code
    // "-- loaded", which gives the "(9 chars)" in the messages, and marks sprite flag 0 with 77 so
    // a test can see memory reloaded.
    static int load(const char *path) {
        asked.push_back(path);
        if (!succeed) return 1;
        std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "%s", path);
        std::snprintf(console_state::working->code, ZORVA_CODE_BUFFER_SIZE, "-- loaded");
        console_state::working->sprite_flags[0] = 77;
        return 0;
    }
    // Resets the log and the switch, installs the hook, and sets the root and the current
    // directory that relative names are joined to.
    load_fixture() {
        asked.clear();
        succeed = true;
        zorva_shell.load_working_cart = load;
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "/root/");
        std::snprintf(pstate.current_directory, sizeof pstate.current_directory, "games/");
    }
};

TEST_F(SystemApi, LoadFromTheConsole) {
    load_fixture loader;
    add_run_chain_item("older", "back", 0);
    command("load('x', nil, 'p') l1 = load('/y.zv') l2 = load('#123') l3 = load('__z')");
    // A relative name is joined to the root and the current directory, and a leading slash is
    // joined to the root alone. Neither '#123' nor '__z' reaches the hook, and between them they
    // print one "could not load".
    EXPECT_EQ(loader.asked, (lines{"/root/games/x", "/root/y.zv"}));
    EXPECT_EQ(cart_run::texts(), (lines{"loaded x.zv (9 chars)", "loaded /y.zv (9 chars)", "could not load"}));
    EXPECT_EQ(run_chain_items, 0);   // reset by a load from the console
    EXPECT_EQ(pstate.live_cart->sprite_flags[0], 77);   // memory reloaded
    EXPECT_EQ(pstate.REQUEST, 0);
    // The parameter given to a load typed at the console is not kept.
    EXPECT_STREQ(pstate.pending_parameter, "");
    lua_getglobal(L0, "l2");
    // Even a successful load from the console gives a false value to the code.
    EXPECT_FALSE(lua_toboolean(L0, -1));
    lua_pop(L0, 1);

    cart.output.clear();
    loader.succeed = false;
    pstate.future_version = 1;
    command("load('a') load('b')");
    // future_version adds a reason to the first failure and is then cleared, so the second failure
    // prints the plain message.
    EXPECT_EQ(cart_run::texts(), (lines{"could not load: future version", "could not load"}));
    EXPECT_EQ(pstate.future_version, 0);
}

TEST_F(SystemApi, LoadFromACartWithABreadcrumb) {
    load_fixture loader;
    std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "/root/games/first.zv");
    cart.start("ok = load('second.zv', 'back to first', 'param') after = 1 while true do flip() end");
    cart.frame();
    // A load from a cart ends the frame, so the code after it does not run in this frame.
    EXPECT_EQ(cart.whole("after"), 0);   // the load's cost ends the frame
    EXPECT_EQ(pstate.REQUEST, REQUEST_RUN);
    EXPECT_EQ(pstate.hold_counter, 30);
    ASSERT_EQ(run_chain_items, 1);
    // The breadcrumb records the file that was loaded before the load, the label and the
    // parameter.
    EXPECT_STREQ(get_run_chain_filename(), "/root/games/first.zv");
    EXPECT_STREQ(get_run_chain_label(), "back to first");
    EXPECT_STREQ(get_run_chain_param_str(), "param");
    EXPECT_EQ(cart_run::texts(), (lines{"loaded second.zv (9 chars)"}));

    // A failing load from a cart is silent; a one-character breadcrumb
    // pushes nothing.
    cart.output.clear();
    loader.succeed = false;
    cart.start("a = load('missing') while true do flip() end");
    cart.frame();
    EXPECT_FALSE(cart.truthy("a"));
    EXPECT_TRUE(cart.output.empty());
    loader.succeed = true;
    cart.start("load('third.zv', 'x') while true do flip() end");
    cart.frame();
    // The label 'x' is one character long, so the count stays at the 1 from the earlier load.
    EXPECT_EQ(run_chain_items, 1);
}

TEST_F(SystemApi, LoadFromTheClipboard) {
    static int clip_loads;
    clip_loads = 0;
    zorva_shell.load_clip_cart = [] {
        clip_loads++;
        std::snprintf(console_state::working->code, ZORVA_CODE_BUFFER_SIZE, "abc");
        return 0;
    };
    std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "/root/a.zv");
    run("r = load('@clip') while true do flip() end");
    // A clipboard load from a running cart never reaches the hook and gives a false value.
    EXPECT_EQ(clip_loads, 0);   // not while a cart runs
    EXPECT_FALSE(cart.truthy("r"));
    command("load('@clip.zv.png')");
    EXPECT_EQ(clip_loads, 1);
    // Loading from the clipboard leaves the cart without a file name; the message carries the 3
    // characters of code that the hook wrote.
    EXPECT_STREQ(pstate.working_file_name, "");
    EXPECT_EQ(cart_run::texts(), (lines{"loaded from clipboard\n(3 chars)"}));
}

TEST_F(SystemApi, Save) {
    static std::vector<std::string> saved;
    saved.clear();
    zorva_shell.save_working_cart = [](const char *path) {
        saved.push_back(path);
        return 0;
    };
    zorva_shell.save_clip_cart = [] { return 1; };
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "/root/");
    // While exec_mode is 0, a cart's save writes nothing.
    run("save('from a cart')");
    EXPECT_TRUE(saved.empty());
    std::string long_name(512, 'n');
    command(("save('" + long_name + "') save() save('') save('game') save('@clip')").c_str());
    // Of all these calls, only 'game' reaches the hook, with the root joined to it.
    EXPECT_EQ(saved, (lines{"/root/game"}));
    EXPECT_EQ(cart_run::texts(), (lines{"filename too long", "please specify filename", "please specify filename",
                                        "saved game.zv", "warning: label is blank", "run cart and use f7 to capture",
                                        "failed to save to clipboard"}));
    // The two label lines are the warning in colour 9 and the hint in colour 10.
    EXPECT_EQ(cart.output[4].colour, 9);
    EXPECT_EQ(cart.output[5].colour, 10);
}

TEST_F(SystemApi, Info) {
    // The hook gives half the length, so the 11 characters of "x = 1\ny = 2" compress to 5.
    zorva_shell.compressed_size = [](const char *code) { return int(std::strlen(code)) / 2; };
    std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "game");
    cart.set_code("x = 1\ny = 2");
    command("info()");
    EXPECT_EQ(cart_run::texts(), (lines{"file: game.zv", "tokens:         6 /  8192", "chars:         11 / 65535",
                                        "compressed:     5 / 15360"}));
    EXPECT_EQ(cart.output[0].colour, 14);
}

TEST_F(SystemApi, CdAndMkdir) {
    char root[1024];
    // Uses ZORVA_TEST_HOME when it is set, otherwise /tmp; the directory is created before it
    // becomes the root.
    std::snprintf(root, sizeof root, "%s/root/", getenv("ZORVA_TEST_HOME") ? getenv("ZORVA_TEST_HOME") : "/tmp");
    tamu_mkdir(root);
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root);
    command("cd() mkdir() mkdir('games') cd('games') cd() cd('nowhere') cd('../..') cd('..') cd()");
    // In order: cd() prints the current directory, mkdir() prints its usage, and mkdir('games')
    // prints nothing. cd('games') prints the new path, and cd('..') at /games/ returns to /. A
    // missing directory and a climb above the root each give their own message.
    EXPECT_EQ(cart_run::texts(), (lines{"directory: /", "mkdir [name]", "/games/", "directory: /games/",
                                        "directory not found", "cd: failed", "/", "directory: /"}));
    std::string games = std::string(root) + "games";
    EXPECT_TRUE(tamu_directory_exists(games.c_str()));
}

TEST_F(SystemApi, LsFromACartListsCstore) {
    char folder[1024];
    tamu_prefix_with_appdata_path("cstore/", folder);
    tamu_mkdir(folder);
    // Of these four files, ls from a cart lists only the .zv and .zv.png files: not the .txt file
    // and not the name with a tilde.
    for (const char *name : {"a.zv", "b.zv.png", "c.txt", "d~.zv"}) {
        std::string path = std::string(folder) + name;
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Collects the listed names as keys of s; ls('*') gives nil.
    run("t = ls() n = #t s = {} for i = 1, n do s[t[i]] = true end x = ls('*')");
    EXPECT_EQ(cart.whole("n"), 2);
    lua_getglobal(L0, "s");
    for (const char *name : {"a.zv", "b.zv.png"}) {
        lua_getfield(L0, -1, name);
        EXPECT_TRUE(lua_toboolean(L0, -1)) << name;
        lua_pop(L0, 1);
    }
    lua_pop(L0, 1);
    EXPECT_EQ(cart.string("x"), "(nil)");
}

TEST_F(SystemApi, ExportImportAndOverlays) {
    static lines calls;
    calls.clear();
    zorva_shell.do_export = [](const char *name) { calls.push_back(std::string("export ") + name); };
    zorva_shell.do_import = [](const char *path) { calls.push_back(std::string("import ") + path); };
    zorva_shell.keyconfig = [] { calls.push_back("keyconfig"); };
    zorva_shell.splore = [] { calls.push_back("splore"); };
    zorva_shell.install_demos = [] { calls.push_back("demos"); };
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "/r/");
    // The loop variable hides the method, so the method is reached through this. "s" runs splore.
    for (const char *command : {"export()", "export('')", "export g.html", "import p.png", "keyconfig", "s", "install_demos"}) {
        this->command(command);
    }
    EXPECT_EQ(calls, (lines{"export g.html", "import /r/p.png", "keyconfig", "splore", "demos"}));
    // Both an empty export() and export('') print the same message and never reach the hook.
    EXPECT_EQ(cart_run::texts(), (lines{"please specify a file", "please specify a file"}));
}

TEST(SystemText, ZvlLogFileName) {
    console_state console;
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "/r/");
    std::snprintf(pstate.current_directory, sizeof pstate.current_directory, "d/");
    char out[64];
    struct {
        const char *name;
        int size;
        int result;
        const char *out;
    } cases[] = {
        {"log", 64, 0, "/r/d/log.zvl"},
        {"sub/log.zvl", 64, 0, "/r/d/sub/log.zvl"},
        {"a b_c.1", 64, 0, "/r/d/a b_c.1.zvl"},
        {"../up", 64, 1, nullptr},
        {"Upper", 64, 1, nullptr},
        {"semi;colon", 64, 1, nullptr},
        {"log", 12, 1, nullptr},   // "/r/d/log" and 4 more do not fit
        {"log", 13, 0, "/r/d/log.zvl"},
        {"log", 1024, 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_zvl_log_file_name(c.name, out, c.size), c.result);
        if (c.out) {
            EXPECT_STREQ(out, c.out);
        }
    }
    // A null name fails like a refused one.
    EXPECT_EQ(get_zvl_log_file_name(nullptr, out, 64), 1);
}

}  // namespace

// Functions that work over the whole code or write whole carts cost in
// proportion: a cart calling them in a loop spends its frames rather than
// holding the player for seconds within one frame, and one call leaves the
// frame going.
TEST_F(SystemApi, WholeCartWorkIsCharged) {
    // Reset at the end, since exec_mode is global.
    pstate.exec_mode = 1;   // save() writes only from -x
    // A comment of 20000 characters makes the code large, so each call over the whole code costs a
    // lot.
    const std::string bulk = "--[[" + std::string(20000, 'x') + "]] ";
    for (const char *call : {"info()", "install_demos()", "install_games()", "save('x.zv')"}) {
        SCOPED_TRACE(call);
        // (A charge is felt at the count hook's next call: within a few
        // hundred instructions.)
        const std::string wait = " for j = 1, 600 do end ";
        cart.start(bulk + call + wait + "once = 1 for i = 1, 20 do " + call + " end" + wait +
                   "after = 1 while true do flip() end");
        cart.frame();
        // One call still lets the next line run in the same frame, while twenty calls use up the
        // frame before after is set.
        EXPECT_EQ(cart.whole("once"), 1);
        EXPECT_EQ(cart.whole("after"), 0);
    }
    pstate.exec_mode = 0;
}
