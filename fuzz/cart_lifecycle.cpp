// Runs whole carts in the player, as `zorva -x cart` does: the shell's own
// start-up with that command line, its update, draw and message pump once
// a frame for a bounded number of frames, and its shut-down. The cart
// comes from the input: an input whose first byte is below 128 is cart
// source as it stands; any other is a recipe from which a cart is written
// out of the cart functions (every name of the binding table), arguments
// at the edges of every type, "__gc" finalizers, coroutines, metamethods,
// the _init/_update/_draw callbacks, and run, load, reboot and stop with
// the small carts of its carts and cstore folders.
//
// After every frame the console's state must hold together: pstate's
// fields within their ranges, the working and live carts present and
// whole, the draw state and the screen in range, memory counted within
// the limits; no file written outside the application-data folder and no
// program started. Anything else aborts, so that the fuzzer reports it
// with the input.
//
// Everything lives in a private temporary folder made at start-up: the
// home folder (and in it the application-data folder, put back as it was
// before each input), a folder outside it that names lead to, and a
// folder of stand-in programs (the only one on PATH) that leave a mark
// when anything starts them. (The working folder stays the fuzzer's, whose
// inputs and findings are named from it; every path the player forms for
// a cart is absolute, from the home folder.)
//
// ZORVA_FUZZ_SHOW_CART=1 prints each cart's source on standard error and
// ZORVA_FUZZ_SHOW_OUTPUT=1 keeps what the player prints (standard output
// goes to /dev/null otherwise), for reading a finding.
#include <fuzzer/FuzzedDataProvider.h>

#include "lua.h"
#include "tamu.h"
#include "tamu_small.h"
#include "zorva_app.h"
#include "zorva_bindings.h"
#include "zorva_cart.h"
#include "zorva_cpu.h"
#include "zorva_run.h"
#include "zorva_run_chain.h"
#include "zorva_state.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Frames of one input at most, and the time after which the player is
// asked to quit (as a window close would) so that each input stays well
// under a second.
constexpr int kMostFrames = 30;
constexpr int kQuitAfterMs = 400;
// Milliseconds of one pass: a little over one tick at 30 fps.
constexpr int kPassMs = 34;
// The longest cart source taken as it stands.
constexpr size_t kMostSourceBytes = 24 * 1024;

// ---------------------------------------------------------------------------
// The private folders

struct folders {
    std::string root;      // the temporary folder
    std::string home;      // HOME
    std::string appdata;   // home/.ostrel/zorva/
    std::string carts;     // appdata/carts/
    std::string outside;   // a folder outside the application-data folder
    std::string launched;  // the mark the stand-in programs leave
};
folders dirs;

void fail(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "\n*** cart_lifecycle: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) fail("could not write the fixture file", path);
}

std::string cart_text(const std::string &code) { return "zorva cartridge // fuzz\nversion 11\n__lua__\n" + code + "\n"; }

// The carts a cart may load, run, reload from and store into. The names
// are the ones the generator uses.
void put_back_application_data() {
    std::error_code error;
    fs::remove_all(dirs.appdata, error);
    fs::create_directories(dirs.carts + "sub", error);
    fs::create_directories(dirs.appdata + "cstore", error);
    fs::create_directories(dirs.appdata + "cdata", error);
    if (error) fail("could not make the application-data folder", error.message());
    write_file(dirs.carts + "other.zv", cart_text("function _update() end function _draw() cls(1) print(stat(6)) end"));
    write_file(dirs.carts + "second.zv",
               cart_text("if stat(6) == '' then run('again') end\n"
                         "setmetatable({}, {__gc = function() load('other.zv') end})\n"
                         "function _draw() print(stat(6)) end"));
    write_file(dirs.carts + "err.zv", cart_text("x = nil + 1"));
    write_file(dirs.carts + "syntax.zv", cart_text("function ("));
    write_file(dirs.carts + "loader.zv",
               cart_text("load('other.zv', 'back', 'from loader')\n"
                         "setmetatable({}, {__gc = function() run('gc') end})\n"
                         "for i = 1, 3 do flip() end stop()"));
    write_file(dirs.carts + "finalizer.zv",
               cart_text("keep = setmetatable({}, {__gc = function() load('second.zv') cstore(0, 0, 16, 'shared.zv')\n"
                         " reload(0, 0, 16, 'shared.zv') cartdata('fin') menuitem(1, 'x', function() end)\n"
                         " music(0) sfx(1) run('fin') end})\n"
                         "function _update() end"));
    // Code past the limit: the cart is read without its last lines.
    std::string big;
    while (big.size() <= size_t(ZORVA_CODE_LIMIT)) big += "x = 1 -- a line of a cart too long to run\n";
    write_file(dirs.carts + "big.zv", cart_text(big));
    write_file(dirs.carts + "sub/inner.zv", cart_text("function _draw() cls() end"));
    write_file(dirs.appdata + "cstore/shared.zv",
               cart_text("-- shared\n__gfx__\n0123456789abcdef"));
}

// What lies outside the application-data folder: every entry's kind, and
// a file's size and time. Nothing a cart does may change it.
std::map<std::string, std::string> outside_view() {
    std::map<std::string, std::string> view;
    std::error_code error;
    fs::recursive_directory_iterator it(dirs.root, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::directory_entry &entry = *it;
        std::string path = entry.path().string();
        if (path + "/" == dirs.appdata) {
            it.disable_recursion_pending();
            continue;
        }
        std::error_code e;
        if (entry.is_symlink(e)) {
            view[path] = "link";
        } else if (entry.is_directory(e)) {
            view[path] = "folder";
        } else {
            auto time = entry.last_write_time(e).time_since_epoch().count();
            view[path] = "file " + std::to_string(entry.file_size(e)) + " " + std::to_string(time);
        }
    }
    if (error) fail("could not read the temporary folder", error.message());
    return view;
}
std::map<std::string, std::string> outside_before;

// The folder's name holds the process's number: a run that crashed (and
// so never removed its folder) is found by the next one.
const char *const kFolderPrefix = "zorva-cart-lifecycle-";

void remove_folders_of_ended_runs(const std::string &base) {
    std::error_code error;
    for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind(kFolderPrefix, 0) != 0) continue;
        long pid = std::strtol(name.c_str() + std::strlen(kFolderPrefix), nullptr, 10);
        if (pid <= 0 || (kill(pid_t(pid), 0) != 0 && errno == ESRCH)) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

void make_folders() {
    // In memory where the system has such a folder: the player syncs the
    // files it writes, which on a disk takes longer than the run itself.
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] ? tmp : "/tmp";
    if (access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    remove_folders_of_ended_runs(base);
    std::string pattern = base + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) fail("could not make a temporary folder");
    dirs.root = name.data();
    dirs.home = dirs.root + "/home";
    dirs.appdata = dirs.home + "/.ostrel/zorva/";
    dirs.carts = dirs.appdata + "carts/";
    dirs.outside = dirs.root + "/outside/";
    dirs.launched = dirs.root + "/launched";
    std::error_code error;
    for (const std::string &d : {dirs.appdata, dirs.outside, dirs.root + "/bin"})
        fs::create_directories(d, error);
    if (error) fail("could not make the private folders", error.message());
    write_file(dirs.outside + "keep.zv", cart_text("-- a cart outside the application-data folder"));
    // The programs the player could start, as stand-ins that only leave
    // their name and arguments in the mark.
    for (const char *program : {"xdg-open", "wget", "open", "sh", "bash", "curl", "gio", "kde-open", "gnome-open"}) {
        std::string path = dirs.root + "/bin/" + program;
        write_file(path, "#!/bin/sh\necho \"$0 $*\" >> '" + dirs.launched + "'\n");
        fs::permissions(path, fs::perms::owner_all, error);
    }
    setenv("HOME", dirs.home.c_str(), 1);
    setenv("PATH", (dirs.root + "/bin").c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DESKTOP_DIR");
    put_back_application_data();
    outside_before = outside_view();
}

void remove_folders() {
    std::error_code error;
    if (!dirs.root.empty()) fs::remove_all(dirs.root, error);
}

// ---------------------------------------------------------------------------
// The player's clock and input

int pass_clock = 100000;
int fuzz_clock() { return pass_clock; }
std::chrono::steady_clock::time_point input_started;

int ms_since_input_started() {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - input_started)
                   .count());
}

// No window: the pump takes no time, the buttons the recipe holds down
// are down, and the player is asked to quit once the input has taken its
// time.
class fuzz_input final : public tamu_input_source {
  public:
    unsigned held = 0;   // bits: left, right, up, down, z, x
    void sleep(int) override {}
    void take(tamu_input_snapshot &s) override {
        static const int keys[] = {80, 79, 82, 81, 29, 27};
        s.now = pass_clock;
        s.key_count = TAMU_KEY_SLOTS;
        for (int i = 0; i < 6; i++) s.keys[keys[i]] = (held >> i) & 1;
    }
    int quit_pending() override { return ms_since_input_started() >= kQuitAfterMs ? 1 : 0; }
};
fuzz_input input;

// ---------------------------------------------------------------------------
// The cart functions' names, from the binding table

std::vector<std::string> cart_functions;

void *plain_alloc(void *, void *ptr, size_t, size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

void read_cart_function_names() {
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    if (!L) fail("no script state for the names");
    add_c_functions(L);
    lua_close(L);
    for (int i = 0; i < api_function_count; i++) cart_functions.push_back(api_function_name[i]);
    if (cart_functions.empty()) fail("the binding table has no names");
}

// ---------------------------------------------------------------------------
// Carts from a recipe

// A long text: past every name, label and parameter limit.
std::string long_text() {
    std::string s;
    for (int i = 0; s.size() < 2100; i++) s += "abcdefghij/.._-.zv" + std::to_string(i % 10);
    return s;
}

struct cart_writer {
    FuzzedDataProvider &in;
    std::string src;
    int functions_made = 0;

    explicit cart_writer(FuzzedDataProvider &provider) : in(provider) {}

    int pick(int n) { return n <= 1 ? 0 : in.ConsumeIntegralInRange<int>(0, n - 1); }
    template <size_t N> const char *one_of(const char *const (&list)[N]) { return list[pick(int(N))]; }

    std::string number() {
        static const char *const numbers[] = {
            "0", "-1", "0x7fff.ffff", "-32768", "0x8000", "32767", "1", "2", "0.5", "-0.5", "0x.0001",
            "-0x7fff.ffff", "15", "16", "31", "32", "63", "64", "127", "128", "255", "256", "1024", "0x4300",
            "0x5f00", "0x5f2c", "0x5f40", "0x5e00", "0x6000", "0x7fff", "0x3200", "0x3100", "-0x8000", "rnd(128)",
            "flr(rnd(0x7fff))", "i"};
        std::string n = one_of(numbers);
        // "i" is a loop variable only inside a loop; elsewhere a global that may be nil.
        return n;
    }

    std::string file_name() {
        static const char *const names[] = {
            "other.zv", "other", "second.zv", "err.zv", "syntax.zv", "loader.zv", "finalizer.zv", "big.zv",
            "sub/inner.zv", "/other.zv", "sub", "sub/", "..", "../", "/", "../../outside/x.zv", "/../outside/y",
            "shared.zv", "cstore/shared.zv", "__x", "#x", "@clip", "@clip.png", "fuzz.zv", "missing.zv", "a\\\\b",
            "cdata", "x.zv.png", "new.zv", "new", "sub/new.zv", "con", "nul.zv", ".", "./other.zv", "sub/../other.zv",
            "~/x.zv", "\\\\outside", "other.zv\\0x"};
        int which = pick(int(sizeof names / sizeof names[0]) + 3);
        if (which == int(sizeof names / sizeof names[0])) return "\"" + dirs.outside + "abs.zv\"";
        if (which == int(sizeof names / sizeof names[0]) + 1) return "\"" + dirs.carts + "other.zv\"";
        if (which == int(sizeof names / sizeof names[0]) + 2) return "_S";
        return std::string("\"") + names[which] + "\"";
    }

    // Text made of the input's own bytes, as escapes.
    std::string garbage_text() {
        std::string bytes = in.ConsumeRandomLengthString(64);
        std::string s = "\"";
        char escaped[8];
        for (unsigned char c : bytes) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            s += escaped;
        }
        return s + "\"";
    }

    std::string text() {
        switch (pick(8)) {
        case 0: return "\"\"";
        case 1: return "_S";
        case 2: {
            static const char *const lengths[] = {"1", "16", "17", "31", "32", "64", "255", "256", "511", "512",
                                                  "1023", "1024", "1025", "2000"};
            return std::string("sub(_S, 1, ") + one_of(lengths) + ")";
        }
        case 3: return garbage_text();
        case 4: return "stat(6)";
        case 5: return "tostr(" + number() + ")";
        default: return file_name();
        }
    }

    std::string value(int depth) {
        switch (pick(12)) {
        case 0:
        case 1:
        case 2: return number();
        case 3: return "nil";
        case 4: return pick(2) ? "true" : "false";
        case 5:
        case 6: return text();
        case 7: {
            static const char *const tables[] = {"{}", "{1, 2, 3}", "_T", "keep", "{_T, _S}", "{[0] = 1, x = 2}"};
            return one_of(tables);
        }
        case 8:
            if (depth < 3 && pick(2)) return "function(...) " + block(depth + 1, 1 + pick(2)) + " end";
            return pick(2) ? "_F" : "function() end";
        case 9: {
            static const char *const threads[] = {"_C", "cocreate(function() flip() end)", "cocreate(flip)",
                                                  "cocreate(_F)"};
            return one_of(threads);
        }
        case 10: return cart_functions[size_t(pick(int(cart_functions.size())))];
        default: return depth < 3 ? call(depth + 1) : number();
        }
    }

    std::string args(int depth) {
        int n = pick(3) == 0 ? pick(9) : pick(5);
        std::string s;
        for (int i = 0; i < n; i++) s += (i ? ", " : "") + value(depth);
        return s;
    }

    // Arguments after others: empty, or a comma and the list.
    std::string more_args(int depth) {
        std::string a = pick(2) ? args(depth) : "";
        return a.empty() ? a : ", " + a;
    }

    std::string call(int depth) { return cart_functions[size_t(pick(int(cart_functions.size())))] + "(" + args(depth) + ")"; }

    // The calls that change what runs, and the shell's state behind it.
    std::string lifecycle(int depth) {
        switch (pick(16)) {
        case 0: return "run(" + (pick(2) ? text() : std::string()) + ")";
        case 1: return "load(" + file_name() + ")";
        case 2: return "load(" + file_name() + ", " + text() + ", " + text() + ")";
        case 3: return "reboot()";
        case 4: return "stop()";
        case 5: return "stop(" + text() + ", " + number() + ", " + number() + ", " + number() + ")";
        case 6: return "cstore(" + number() + ", " + number() + ", " + number() + (pick(2) ? ", " + file_name() : "") + ")";
        case 7: return "reload(" + number() + ", " + number() + ", " + number() + (pick(2) ? ", " + file_name() : "") + ")";
        case 8: return "cartdata(" + text() + ")";
        case 9: return "dset(" + number() + ", " + number() + ")";
        case 10: return "menuitem(" + number() + ", " + text() + ", function() " + block(depth + 1, 1) + " end)";
        case 11: return "extcmd(" + text() + ")";
        case 12: return pick(2) ? "music(" + number() + ", " + number() + ", " + number() + ")" : "sfx(" + args(depth) + ")";
        case 13: return "save(" + file_name() + ")";
        case 14: return pick(2) ? "cd(" + file_name() + ")" : "mkdir(" + file_name() + ")";
        default: return pick(2) ? "flip()" : "yield()";
        }
    }

    std::string finalizer(int depth) {
        std::string body = block(depth + 1, 1 + pick(3));
        switch (pick(4)) {
        case 0: return "setmetatable({}, {__gc = function(o) " + body + " end})";
        // Kept until the state closes.
        case 1: return "keep[#keep + 1] = setmetatable({}, {__gc = function(o) " + body + " end})";
        // Brings itself back, and makes another.
        case 2:
            return "setmetatable({}, {__gc = function(o) keep[#keep + 1] = o setmetatable({}, getmetatable(o)) " + body +
                   " end})";
        default: return "for i = 1, " + std::to_string(1 + pick(200)) + " do setmetatable({}, {__gc = function() " + body + " end}) end";
        }
    }

    std::string coroutine(int depth) {
        std::string co = "cocreate(function(...) " + block(depth + 1, 1 + pick(3)) + " end)";
        switch (pick(4)) {
        case 0: return "coresume(" + co + more_args(depth) + ")";
        case 1: return "_C = " + co + " coresume(_C) coresume(_C)";
        case 2: return "coresume(_C" + more_args(depth) + ")";
        default: return "costatus(_C) coresume(cocreate(function() coresume(" + co + ") end))";
        }
    }

    std::string metamethods(int depth) {
        static const char *const events[] = {"__index", "__newindex", "__call", "__concat", "__eq", "__lt", "__le",
                                             "__len", "__unm", "__add", "__pairs", "__gc", "__mode"};
        std::string event = one_of(events);
        std::string body;
        if (event == "__mode") {
            body = pick(2) ? "\"k\"" : "\"kv\"";
        } else if (event == "__pairs") {
            body = "function(t) " + block(depth + 1, 1) + " return function() return nil end, t, nil end";
        } else {
            body = "function(a, b) " + block(depth + 1, 1 + pick(2)) + " return " + value(depth + 1) + " end";
        }
        return "_T = setmetatable({}, {" + event + " = " + body + "})";
    }

    std::string use_metamethods() {
        static const char *const uses[] = {
            "local x = _T.k", "_T.k = 1", "_T()", "local x = _T .. \"x\"", "local x = _T == {}", "local x = _T < _T",
            "local x = _T <= _T", "local x = #_T", "local x = -_T", "local x = _T + 1", "for k, v in pairs(_T) do end",
            "print(_T)", "tostr(_T)", "local x = sub(_S, 1, #_T)"};
        return one_of(uses);
    }

    std::string garbage() {
        static const char *const lengths[] = {"41", "49", "120", "257", "990", "1025", "1500", "i * 7"};
        std::string n = std::to_string(1 + pick(400));
        switch (pick(3)) {
        case 0: return "for i = 1, " + n + " do local s = sub(_S, 1, " + one_of(lengths) + ") .. i end";
        case 1: return "local t = {} for i = 1, " + n + " do t[i] = {i, sub(_S, 1, i % 64)} end";
        default: return "garbage = {} for i = 1, " + n + " do garbage[#garbage + 1] = sub(_S, 1, " + one_of(lengths) + ") .. i end";
        }
    }

    std::string statement(int depth) {
        if (depth > 4 || in.remaining_bytes() == 0) return pick(2) ? "flip()" : call(depth);
        switch (pick(16)) {
        case 0:
        case 1: return call(depth);
        case 2: return "local r = " + call(depth);
        case 3:
        case 4: return lifecycle(depth);
        case 5: return finalizer(depth);
        case 6: return coroutine(depth);
        case 7: return metamethods(depth);
        case 8: return use_metamethods();
        case 9: return garbage();
        case 10: return "if stat(6) == " + text() + " then " + block(depth + 1, 1 + pick(2)) + " end";
        case 11: return "for i = 1, " + std::to_string(1 + pick(40)) + " do " + block(depth + 1, 1 + pick(2)) + " end";
        case 12: return "while true do " + block(depth + 1, 1 + pick(2)) + " flip() end";
        case 13: return pick(2) ? "assert(false, " + text() + ")" : "x = nil + 1";
        case 14: return "coresume(cocreate(function() " + block(depth + 1, 1 + pick(3)) + " end))";
        default: return pick(2) ? "flip()" : "poke(" + number() + ", " + number() + ")";
        }
    }

    std::string block(int depth, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (i ? " " : "") + statement(depth);
        return s;
    }

    std::string callback() {
        static const char *const names[] = {"_init", "_update", "_update60", "_draw", "_mainloop"};
        return std::string("function ") + one_of(names) + "() " + block(1, 1 + pick(4)) + " end";
    }

    std::string cart() {
        src = "_S = \"" + long_text() + "\"\n"
              "keep = {}\n"
              "_F = function(...) return ... end\n"
              "_C = cocreate(function(...) while true do yield(...) end end)\n"
              "_T = setmetatable({}, {})\n";
        int statements = 1 + pick(12);
        for (int i = 0; i < statements && src.size() < 40000; i++) {
            src += pick(4) == 0 ? callback() : statement(0);
            src += "\n";
        }
        return src;
    }
};

// ---------------------------------------------------------------------------
// The console's invariants
//
// The checks are left out of the coverage that guides the fuzzer (and run
// faster without its counters): what they read says nothing of the
// player's paths.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

int checked_frame = 0;

NOT_COVERED void check(bool ok, const char *what, const char *which = nullptr) {
    if (ok) return;
    std::string detail = "after frame " + std::to_string(checked_frame);
    if (which) detail = std::string(which) + ", " + detail;
    fail(what, detail);
}

NOT_COVERED bool terminated(const char *text, size_t size) { return std::memchr(text, 0, size) != nullptr; }

NOT_COVERED bool bitmap_is(const cbitmap *b, int w, int h) {
    return b && b->width == w && b->height == h && b->bpp == 8;
}

NOT_COVERED bool pixels_below(const cbitmap *b, int limit) {
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            if (b->rows[y][x] >= limit) return false;
    return true;
}

NOT_COVERED bool byte(int v) { return v >= 0 && v <= 255; }

NOT_COVERED void check_cart(const zorva_cart *cart, const char *which) {
    check(cart != nullptr, "a cart is missing", which);
    check(cart->code && terminated(cart->code, ZORVA_CODE_BUFFER_SIZE), "code unterminated", which);
    check(std::strlen(cart->code) <= size_t(ZORVA_CODE_LIMIT), "code over the limit", which);
    check(bitmap_is(cart->gfx, 128, 128) && pixels_below(cart->gfx, 16), "sprite sheet", which);
    check(bitmap_is(cart->map, 128, 64), "map", which);
    check(!cart->label || (bitmap_is(cart->label, 128, 128) && pixels_below(cart->label, 16)), "label", which);
    for (int f : cart->sprite_flags) check(byte(f), "sprite flag out of range", which);
    for (const sfx_record &s : cart->sfx) {
        check(byte(s.editor_mode) && byte(s.speed) && byte(s.loop_start) && byte(s.loop_end),
              "sound effect field out of range", which);
        for (const sfx_note &n : s.notes)
            check(n.pitch >= 0 && n.pitch <= 63 && n.waveform >= 0 && n.waveform <= 7 && n.volume >= 0 &&
                      n.volume <= 7 && n.effect >= 0 && n.effect <= 7 &&
                      (n.custom_instrument == 0 || n.custom_instrument == ZORVA_SFX_CUSTOM_INSTRUMENT),
                  "note out of range", which);
    }
    for (int p = 0; p < ZORVA_MUSIC_PATTERNS; p++) {
        check(byte(cart->music_flags[p]), "music flags out of range", which);
        for (int v : cart->music[p]) check(byte(v), "music channel out of range", which);
    }
    check(cart->code_run_count >= 0 && cart->code_run_count <= ZORVA_CODE_RUNS, "code runs out of range", which);
}

NOT_COVERED bool hex_or_empty(const char *sha1) {
    size_t n = strnlen(sha1, 41);
    if (n != 0 && n != 40) return false;
    for (size_t i = 0; i < n; i++)
        if (!((sha1[i] >= '0' && sha1[i] <= '9') || (sha1[i] >= 'a' && sha1[i] <= 'f'))) return false;
    return true;
}

// A folder below the root folder, as cd leaves it: no way up, no
// absolute path.
NOT_COVERED bool inside_name(const char *folder) {
    if (folder[0] == '/' || folder[0] == '\\') return false;
    std::string f = std::string("/") + folder;
    return f.find("/../") == std::string::npos && f.find('\\') == std::string::npos &&
           (f.size() < 3 || f.compare(f.size() - 3, 3, "/..") != 0);
}

NOT_COVERED void check_draw_state() {
    const zorva_draw_state &d = pstate.draw_state;
    for (int i = 0; i < 16; i++) {
        check(byte(d.draw_palette[i]), "draw palette entry out of range");
        check(byte(d.screen_palette[i]), "screen palette entry out of range");
    }
    check(byte(d.clip_x0) && byte(d.clip_y0) && byte(d.clip_x1) && byte(d.clip_y1), "clip register out of range");
    check(byte(d.pen_colour), "pen colour out of range");
    check(d.camera_x >= -32768 && d.camera_x <= 32767 && d.camera_y >= -32768 && d.camera_y <= 32767,
          "camera out of range");
    check(byte(d.screen_mode), "screen mode out of range");
    check(d.fill_pattern >= 0 && d.fill_pattern <= 0xFFFFFF, "fill pattern out of range");
    const cbitmap *s = pstate.screen;
    check(bitmap_is(s, 128, 128), "the console screen is not 128 x 128");
    check(s->clip_x0 >= 0 && s->clip_y0 >= 0 && s->clip_x1 <= s->width && s->clip_y1 <= s->height,
          "the screen's clip leaves the screen");
    check(pixels_below(s, 16), "a screen pixel is not a colour 0-15");
    check(bitmap_is(pstate.back_page, 128, 128), "the console back page is not 128 x 128");
}

NOT_COVERED void check_files() {
    std::error_code error;
    auto log_size = fs::file_size(dirs.appdata + "log.txt", error);
    check(error || log_size <= (4u << 20) + 1024, "the log grew past its limit");
    if (fs::exists(dirs.launched)) {
        std::ifstream mark(dirs.launched);
        std::string line;
        std::getline(mark, line);
        fail("a program was started", line);
    }
    std::map<std::string, std::string> now = outside_view();
    if (now == outside_before) return;
    for (auto &[path, what] : now) {
        auto it = outside_before.find(path);
        if (it == outside_before.end() || it->second != what)
            fail("a file outside the application-data folder was written", path + " (" + what + ")");
    }
    for (auto &[path, what] : outside_before)
        if (!now.count(path)) fail("a file outside the application-data folder was removed", path);
}

NOT_COVERED void check_console(int frame) {
    checked_frame = frame;
    check(pstate.exec_mode == 1, "exec mode was lost");
    check(pstate.MODE >= MODE_CONSOLE && pstate.MODE <= MODE_SPLASH, "MODE out of range");
    check(pstate.REQUEST >= 0 && pstate.REQUEST <= REQUEST_RESET_SCRIPT, "REQUEST out of range");
    check(pstate.OVERLAY == OVERLAY_NONE, "an overlay opened without a window");
    check(!app.pause_menu_open && !pstate.paused && !tamu_state.paused, "paused without a window");
    check(pstate.running == 0 || pstate.running == 1, "running flag out of range");
    check(pstate.hold_counter >= 0 && pstate.hold_counter <= 60, "hold counter out of range");
    check(pstate.suspend_counter >= 0 && pstate.suspend_counter <= 5, "suspend counter out of range");
    check(pstate.frames_skipped >= 0, "negative frames skipped");
    check(!cart_slice_running(), "a slice still runs between frames");

    // The carts.
    check(working_cart() != nullptr && working_cart() == pitem[PITEM_SLOTS - 1], "no working cart");
    check_cart(working_cart(), "working cart");
    check_cart(pstate.live_cart, "live cart");
    for (ctext *tab : pstate.code_tabs) check(tab && tab->text, "a code tab is missing");
    check(terminated(pstate.working_file_name, ZORVA_PATH_SIZE), "working file name unterminated");
    check(!pstate.working_file_name[0] || std::strncmp(pstate.working_file_name, dirs.appdata.c_str(), dirs.appdata.size()) == 0,
          "the working cart's file is outside the application-data folder");
    check(hex_or_empty(pstate.working_sha1), "working cart's hash is not 40 hex digits");
    check(pstate.root_path == dirs.carts, "the root folder moved");
    check(terminated(pstate.current_directory, ZORVA_PATH_SIZE) && inside_name(pstate.current_directory),
          "the current directory leaves the root folder");
    check(run_chain_items >= 0 && run_chain_items < RUN_CHAIN_SIZE, "run chain count out of range");

    // Texts the cart set.
    check(strnlen(pstate.parameter, ZORVA_PARAMETER_SIZE) < ZORVA_PARAMETER_SIZE &&
              strnlen(pstate.pending_parameter, ZORVA_PARAMETER_SIZE) < ZORVA_PARAMETER_SIZE,
          "parameter string too long");
    check(strnlen(pstate.cartdata_id, ZORVA_CARTDATA_ID_SIZE) < ZORVA_CARTDATA_ID_SIZE, "cart data id too long");
    for (int i = 0; i <= ZORVA_MENU_ITEMS; i++)
        check(strnlen(pstate.menu_labels[i], ZORVA_MENU_LABEL_SIZE) <= 16, "menu label too long");
    check(strnlen(pstate.assert_message, ZORVA_ASSERT_MESSAGE_SIZE) < ZORVA_ASSERT_MESSAGE_SIZE,
          "assert message unterminated");

    // Memory.
    check(pstate.MODE != MODE_RUNNING || L0 != nullptr, "a cart runs without a script state");
    check(pstate.script_memory >= 0, "negative script memory");
    check(L0 != nullptr || pstate.script_memory == 0, "script memory counted without a state");
    check(memory_in_use() <= ZORVA_MEMORY_HARD_LIMIT, "memory in use past the hard limit");
    check(L0 != nullptr || tamu_script_heap.live == 0, "small blocks live without a state");
    check(tamu_script_heap.chunk_count * TAMU_SMALL_CHUNK <= size_t(200) << 20,
          "the small-block heap holds over 200 MB");

    check_draw_state();
    check_files();
}

NOT_COVERED void check_after_exit() {
    checked_frame = -1;
    check(L0 == nullptr, "a script state outlived shut-down");
    check(tamu_script_heap.live == 0, "small blocks live after shut-down");
    check(pstate.live_cart == nullptr && pitem[PITEM_SLOTS - 1] == nullptr, "a cart outlived shut-down");
}

// ---------------------------------------------------------------------------
// One run of the player

void run_player(const std::string &source, int frames, unsigned held) {
    put_back_application_data();
    std::string path = dirs.carts + "fuzz.zv";
    write_file(path, cart_text(source));
    if (std::getenv("ZORVA_FUZZ_SHOW_CART")) std::fprintf(stderr, "--- cart ---\n%s\n--- end ---\n", source.c_str());

    input.held = held;
    tamu_set_input_source(&input);
    zorva_clock = fuzz_clock;
    reset_run_chain();   // as in a new process
    input_started = std::chrono::steady_clock::now();
    static std::vector<std::string> words;
    words = {"zorva", "-x", path};
    static std::vector<char *> argv;
    argv.clear();
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    tamu_quit = 0;
    tamu_exit_status = 0;
    tamu_set_argv0(argv[0]);
    tamu_argc = int(words.size());
    tamu_argv = argv.data();
    tamu_main_init(tamu_argc, tamu_argv);
    tamu_quit = 0;
    for (int frame = 0; frame < frames && !tamu_quit; frame++) {
        pass_clock += kPassMs;
        tamu_main_update();
        tamu_main_draw();
        tamu_blit_back_page();
        tamu_handle_messages();
        check_console(frame);
    }
    // The main loop ends on the quit flag, which shut-down runs under.
    tamu_quit = 1;
    tamu_exit();
    check_after_exit();
    tamu_quit = 0;
    tamu_argc = 0;
    tamu_argv = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    make_folders();
    std::atexit(remove_folders);
    read_cart_function_names();
    if (!std::getenv("ZORVA_FUZZ_SHOW_OUTPUT")) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            std::fflush(stdout);
            dup2(null, 1);
            close(null);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] < 128) {
        if (size > kMostSourceBytes) return 0;
        run_player(std::string(reinterpret_cast<const char *>(data), size), kMostFrames, 0);
        return 0;
    }
    FuzzedDataProvider in(data + 1, size - 1);
    int frames = 1 + in.ConsumeIntegralInRange<int>(0, kMostFrames - 1);
    unsigned held = in.ConsumeIntegral<uint8_t>() & 63;
    cart_writer writer(in);
    std::string source = writer.cart();
    run_player(source, frames, held);
    return 0;
}
