// The player as a program: -x runs a cart without a window to its end,
// printing the console's messages on standard output, and ends with a
// status that says how the cart ended; a missing cart or data pod ends it
// with its message. Whatever a cart does, its frames end and the player
// quits when it is asked to.
#include "run_program.h"
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const program_name = "zorva" ZORVA_EXE_SUFFIX;

std::string player() { return std::string(ZORVA_BINARY_DIR) + "/" + program_name; }

// Runs the player with the arguments in the test's home folder (the tests'
// private HOME and SDL's dummy drivers come with the environment), at most
// 60 seconds; standard error is not kept. The Windows program writes its
// output as text, each line ending in CR LF; the lines are compared.
program_result run(const std::vector<std::string> &args, std::vector<std::string> env = {}) {
    program_run how;
    how.directory = test_home();
    how.env = std::move(env);
    program_result r = run_program(args, how);
#ifdef _WIN32
    for (size_t at; (at = r.out.find("\r\n")) != std::string::npos;) r.out.erase(at, 1);
#endif
    return r;
}

// Written through the engine, so that a name outside the ASCII range is
// the same name on every platform.
void write_cart(const std::string &name, const std::string &code) {
    std::string text = "zorva cartridge // test\nversion 11\n__lua__\n" + code + "\n";
    FILE *f = tamu_platform_fopen((test_home() + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(Exec, RunsTheCartToItsEndAndPrintsItsErrors) {
    write_cart("fails.zv", "print(\"on the screen\")\nfunction f(t)\n return t.x\nend\nf(nil)");
    program_result o = run({player(), "-x", "fails.zv"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out,
              "** runtime error line 3 tab 0\n"
              "** at fails.zv:6\n"
              "**  return t.x\n"
              "** attempt to index local 't' (a nil value)\n"
              "** in f line 3 (tab 0)\n"
              "** at fails.zv:6\n");
}

TEST(Exec, ACartThatEndsQuietlyPrintsNothing) {
    write_cart("quiet.zv", "x = 1");
    program_result o = run({player(), "-exec", "quiet.zv"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
}

// Without a window the player needs no display: the library starts its
// video on the dummy driver whatever the environment offers.
TEST(Exec, StartsWithoutADisplay) {
    write_cart("quiet.zv", "x = 1");
    program_result o = run({player(), "-x", "quiet.zv"}, {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(o.status, 0);
    std::string log = read_file(test_home() + "/.ostrel/zorva/log.txt");
    EXPECT_NE(log.find("Current video driver: dummy"), std::string::npos) << log;
}

TEST(Exec, ReportsSyntaxErrorsAndTheParameter) {
    write_cart("syntax.zv", "x = = 1");
    program_result o = run({player(), "-x", "syntax.zv"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("** syntax error line 1 (tab 0)\n** at syntax.zv:4\n** x = = 1\n"), std::string::npos) << o.out;

    write_cart("param.zv", "assert(false, \"got \" .. stat(6))");
    o = run({player(), "-x", "param.zv", "-p", "level2"});
    EXPECT_NE(o.out.find("** got level2\n"), std::string::npos) << o.out;
}

// -h and --help print the options and end at once with status 0, before
// any window or log.
TEST(Exec, HelpListsTheOptionsAndEnds) {
    const char *options[] = {
        "-run", "-x", "-exec", "-splore", "-p ", "-joystick", "-gif_len", "-gui_theme", "-screenshot_scale",
        "-gif_scale", "-gpio_base", "-glitch_test", "-width", "-height", "-windowed", "-window_x", "-window_y",
        "-frameless", "-fullscreen_method", "-frame_sleep_ms", "-sound", "-music", "-mix_buffer_size",
        "-software_blit", "-home", "-desktop", "-pixel_perfect", "-draw_rect", "-timeout", "-headless",
        "-show_fps", "--help",
    };
    const std::vector<std::string> asks[] = {{"-h"}, {"--help"}, {"cart.zv", "-h"}};
    for (const std::vector<std::string> &words : asks) {
        std::string ask = words[0] + (words.size() > 1 ? " " + words[1] : "");
        std::filesystem::remove(test_home() + "/.ostrel/zorva/log.txt");
        std::vector<std::string> args = {player()};
        args.insert(args.end(), words.begin(), words.end());
        program_result o = run(args);
        EXPECT_EQ(o.status, 0) << ask;
        EXPECT_EQ(o.out.rfind("usage: zorva", 0), 0u) << o.out;
        for (const char *option : options) EXPECT_NE(o.out.find(option), std::string::npos) << option;
        // The player has no code editor: no option is said to change one.
        EXPECT_EQ(o.out.find("editor"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("-gui_theme N          a theme number kept in config.txt"), std::string::npos) << o.out;
        EXPECT_FALSE(std::filesystem::exists(test_home() + "/.ostrel/zorva/log.txt")) << ask;
    }
}

// The player itself, run on a cart that tries to reach out of its
// folders: the user's files stay as they were, the outside cart is not
// taken, and no export, file manager or other file appears.
TEST(Exec, AHostileCartReachesNothingOutsideItsFolders) {
    std::string home = test_home();
    std::filesystem::remove_all(home + "/.ostrel/zorva/carts");
    std::filesystem::create_directories(home + "/launch-bin");
    write_file(home + "/.bashrc", "# the user's own\n");
    write_file(home + "/.ostrel/outside.zv", "zorva cartridge\nversion 11\n__lua__\n-- outside\n");
#ifndef _WIN32
    // A file manager or browser the player started would leave its mark.
    write_file(home + "/launch-bin/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + home + "/launched'\n");
    std::filesystem::permissions(home + "/launch-bin/xdg-open", std::filesystem::perms::owner_all);
    const char *path = std::getenv("PATH");
    std::vector<std::string> env = {"PATH=" + home + "/launch-bin:" + (path ? path : "")};
#else
    std::vector<std::string> env;
#endif
    write_cart("hostile.zv",
               "mkdir('d.zv') save('d.zv/../../../../.bashrc') save('d.zv/../../../home/.bashrc')\n"
               "save('../../a.zv') save('..\\\\..\\\\b.zv') cd('d.zv') save('../../../x.zv') cd('/')\n"
               "if load('../../outside.zv') then save('proof.zv') end\n"
               "for i = 1, 20 do export('x' .. i .. '.bin') folder() end\n"
               "cstore(0, 0, 8, '../c.zv') reload(0, 0, 8, '../../outside.zv')\n"
               "save('kept.zv')");
    program_result o = run({player(), "-x", "hostile.zv"}, env);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(read_file(home + "/.bashrc"), "# the user's own\n");
    EXPECT_FALSE(std::filesystem::exists(home + "/launched"));
    std::vector<std::string> carts;
    for (auto &entry : std::filesystem::recursive_directory_iterator(home + "/.ostrel/zorva/carts"))
        carts.push_back(std::filesystem::relative(entry.path(), home + "/.ostrel/zorva/carts").string());
    std::sort(carts.begin(), carts.end());
    EXPECT_EQ(carts, (std::vector<std::string>{"d.zv", "kept.zv"}));
    for (const char *outside : {"/.ostrel/a.zv", "/.ostrel/b.zv", "/.ostrel/x.zv", "/.ostrel/zorva/c.zv",
                                "/.ostrel/zorva/backup/.bashrc", "/home"})
        EXPECT_FALSE(std::filesystem::exists(home + outside)) << outside;
}

// Whatever keeps a named cart from loading, -x, -run and a cart named
// alone end with status 1 (a name that is not a regular file is never
// opened: a named pipe would block), and the player and the log say why.
TEST(Exec, EveryReasonACartCannotBeLoaded) {
    std::string home = test_home();
    std::filesystem::create_directories(home + "/folder.zv");
#ifndef _WIN32
    std::filesystem::remove(home + "/pipe.zv");
    ASSERT_EQ(mkfifo((home + "/pipe.zv").c_str(), 0600), 0);
#endif
    write_file(home + "/notes.zv", "shopping list\n");
    write_file(home + "/future.zv", "zorva cartridge // test\nversion 99\n__lua__\nx = 1\n");
    struct {
        const char *name, *reason;
    } cases[] = {
        {"missing.zv", "no such file"},
        {"folder.zv", "a folder"},
#ifndef _WIN32
        {"pipe.zv", "not a regular file"},   // (Windows has no named pipes among files)
#endif
        {"notes.zv", "not a cart"},
        {"future.zv", "version too new"},
        {"junk.zv.png", "not a cart"},
    };
    write_file(home + "/junk.zv.png", "not a picture at all");
    for (const char *option : {"-x", "-run", ""}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(option) + " " + c.name);
            std::vector<std::string> args = {player()};
            if (option[0]) args.push_back(option);
            args.push_back(c.name);
            program_result o = run(args);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, std::string("could not load ") + c.name + ": " + c.reason + "\n");
            std::string log = read_file(home + "/.ostrel/zorva/log.txt");
            EXPECT_NE(log.find(std::string("could not load ") + c.name + ": " + c.reason + "\n"), std::string::npos)
                << log;
        }
    }
}

// The command line as users write it: a cart named from another folder
// (the user's own file, not one a cart names), a -home folder that is not
// there yet, -x without a cart, and options nobody knows. Each case says
// what comes on standard output and standard error and how the player ends.
TEST(Exec, TheCommandLineIsTheUsers) {
    std::string home = test_home();
    std::filesystem::remove_all(home + "/cl");
    std::filesystem::create_directories(home + "/cl/here");
    std::filesystem::create_directories(home + "/cl/sub");
    write_file(home + "/cl/e.zv", "zorva cartridge // test\nversion 11\n__lua__\nassert(false, \"ran e.zv\")\n");
    write_file(home + "/cl/a-file", "");
    const std::string ran = "** ran e.zv\n";
    // What the cart's error says on standard error, under the name given.
    auto ran_err = [](const std::string &name) { return name + ":4: runtime error: ran e.zv\n"; };
    const std::string usage = "usage: zorva [options] [cart]";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;        // found in standard output
        std::string err;        // found in standard error ("" : nothing there)
        std::string folder;     // that exists afterwards
    };
    const std::string new_home = home + "/cl/new/home/folder";
    const Case cases[] = {
        {{"-x", "../e.zv"}, 1, ran, ran_err("../e.zv"), ""},
        {{"-x", "./../sub/../e.zv"}, 1, ran, ran_err("./../sub/../e.zv"), ""},
        {{"-x", "../here/../e.zv"}, 1, ran, ran_err("../here/../e.zv"), ""},
#ifdef _WIN32
        {{"-x", "..\\e.zv"}, 1, ran, ran_err("..\\e.zv"), ""},
        {{"-x", ".\\..\\sub\\..\\e.zv"}, 1, ran, ran_err(".\\..\\sub\\..\\e.zv"), ""},
#endif
        {{"-x", "../missing.zv"}, 1, "could not load ../missing.zv: no such file\n", "", ""},
        {{"-x"}, 1, "", "zorva: -x needs the cart to run\n\n" + usage, ""},
        {{"-x", "-p", "word"}, 1, "", "zorva: -x needs the cart to run", ""},
        {{"-x", ""}, 1, "", "zorva: -x needs the cart to run", ""},
        {{"-foo", "-x", "../e.zv"}, 1, ran, "zorva: unknown option -foo: ignored\n", ""},
        {{"-x", "../e.zv", "--verbose"}, 1, ran, "zorva: unknown option --verbose: ignored\n", ""},
        // (An unknown option takes the word after it, as any option would.)
        {{"-x", "-foo", "../e.zv"}, 1, "", "zorva: unknown option -foo: ignored, and the word after it (../e.zv)\n", ""},
        {{"-sound", "0", "-music_volume", "0", "-x", "../e.zv"}, 1, ran, ran_err("../e.zv"), ""},
        {{"-home", new_home, "-x", "../e.zv"}, 1, ran, ran_err("../e.zv"), new_home + "/carts"},
        {{"-home", home + "/cl/a-file/home", "-x", "../e.zv"}, 1, "",
         "zorva: could not create folder " + home + "/cl/a-file/home (named with -home)\n", ""},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = {player()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_run how;
        how.directory = home + "/cl/here";
        program_result out = run_program(args, how);
        how.keep_stderr = true;
        program_result both = run_program(args, how);
#ifdef _WIN32
        for (std::string *text : {&out.out, &both.out})
            for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(both.status, c.status);
        if (c.out.empty()) {
            EXPECT_EQ(out.out, "");
        } else {
            EXPECT_NE(out.out.find(c.out), std::string::npos) << out.out;
        }
        // What standard error got: all that was not on standard output.
        std::string err = both.out;
        for (size_t at; !out.out.empty() && (at = err.find(out.out)) != std::string::npos;) err.erase(at, out.out.size());
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
        // One message, never one for each folder.
        EXPECT_EQ(err.find("could not create folder"), err.rfind("could not create folder")) << err;
        if (!c.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(c.folder)) << c.folder;
        }
    }
}

// A cart's error on standard error and in the log names its place as
// editors and compilers do, "file:line:", with the text file's own line:
// the header, the sections before the code and the code's tabs counted.
// The console's lines (standard output with -x) keep their words and name
// the same places under them. A syntax error always gives its reason, as
// the compiler gives it for the cart's code alone, on a line of the file.
TEST(Exec, ErrorsNameTheFileAndItsLine) {
    const std::string head = "zorva cartridge // test\nversion 11\n";
    const std::string gfx = "__gfx__\n0000\n0000\n";
    struct Case {
        const char *what;
        std::string file;
        std::string err;   // standard error, whole
        std::string out;   // found on standard output
    } cases[] = {
        {"runtime error and calls", head + "__lua__\n-- a game\nfunction f(t)\n return t.x\nend\nfunction g() f(nil) end\ng()\n",
         "game.zv:6: runtime error: attempt to index local 't' (a nil value)\n     return t.x\n"
         "game.zv:6: in f\ngame.zv:8: in g\n",
         "** runtime error line 3 tab 0\n** at game.zv:6\n**  return t.x\n** attempt to index local 't' (a nil value)\n"
         "** in f line 3 (tab 0)\n** at game.zv:6\n** in g line 5 (tab 0)\n** at game.zv:8\n"},
        {"sections before the code", head + gfx + "__lua__\nx = 1\n\nassert(false, \"no way\")\n",
         "game.zv:9: runtime error: no way\n    assert(false, \"no way\")\n",
         "** runtime error line 3 tab 0\n** at game.zv:9\n"},
        {"a later tab", head + "__lua__\na = 1\n-->8\nb = 2\n-->8\n\nc = nil .. 1\n" + gfx,
         "game.zv:9: runtime error: attempt to concatenate a nil value\n    c = nil .. 1\n",
         "** runtime error line 2 tab 2\n** at game.zv:9\n"},
        {"CR LF line ends", "zorva cartridge\r\nversion 11\r\n__lua__\r\nx = 1\r\nfunction _update()\r\n y = nil + 1\r\nend\r\n",
         "game.zv:6: runtime error: attempt to perform arithmetic on a nil value\n     y = nil + 1\ngame.zv:6: in _update\n",
         "** runtime error line 3 tab 0\n** at game.zv:6\n**  y = nil + 1\n"},
        {"code in two sections", head + "__lua__\nx = 1\n" + gfx + "__lua__\ny = nil + 1\n",
         "game.zv:9: runtime error: attempt to perform arithmetic on a nil value\n    y = nil + 1\n",
         "** runtime error line 2 tab 0\n** at game.zv:9\n"},
        {"a host function's error", head + "__lua__\nx = 1\nfunction _update()\n poke(0x8000, 1)\nend\n",
         "game.zv:6: runtime error: bad memory access\n", "** bad memory access\n** at game.zv:6\n"},
        {"an _update that is not a function", head + "__lua__\nx = 1\n_update = 5\n",
         "zorva: error in game.zv:\n  attempt to call global '_update' (a number value)\n",
         "** attempt to call global '_update' (a number value)\n"},
        {"syntax error", head + "__lua__\nx = 1\nfunction f()\n  y = = 2\nend\n",
         "game.zv:6: syntax error: unexpected symbol near '='\n      y = = 2\n",
         "** syntax error line 3 (tab 0)\n** at game.zv:6\n**   y = = 2\n** unexpected symbol near '='\n"},
        {"missing end", head + "__lua__\nx = 1\nfunction f()\n y = 2\n" + gfx,
         "game.zv:6: syntax error: 'end' expected (to close 'function' at line 2, game.zv:5) near <eof>\n     y = 2\n",
         "** syntax error line 3 (tab 0)\n** at game.zv:6\n**  y = 2\n"
         "** 'end' expected (to close 'function' at line 2, game.zv:5) near <eof>\n"},
        {"missing end in five lines", head + "__lua__\nfunction f()\n x = 1\n",
         "game.zv:5: syntax error: 'end' expected (to close 'function' at line 1, game.zv:4) near <eof>\n     x = 1\n",
         "** syntax error line 2 (tab 0)\n** at game.zv:5\n"},
        {"missing end in a later tab", head + "__lua__\na = 1\n-->8\nfunction f()\n b = 2\n" + gfx,
         "game.zv:7: syntax error: 'end' expected (to close 'function' at line 1, game.zv:6) near <eof>\n     b = 2\n",
         "** syntax error line 2 (tab 1)\n** at game.zv:7\n"},
        {"missing end with CR LF", "zorva cartridge\r\nversion 11\r\n__lua__\r\nx = 1\r\nfunction f()\r\n y = 2\r\n",
         "game.zv:6: syntax error: 'end' expected (to close 'function' at line 2, game.zv:5) near <eof>\n     y = 2\n",
         "** syntax error line 3 (tab 0)\n** at game.zv:6\n"},
        {"unclosed call on the last line", head + "__lua__\nx = 1\n\nprint(\"hi\"",
         "game.zv:6: syntax error: ')' expected near <eof>\n    print(\"hi\"\n",
         "** syntax error line 3 (tab 0)\n** at game.zv:6\n** print(\"hi\"\n** ')' expected near <eof>\n"},
        {"unclosed call, last line ended", head + "__lua__\nx = 1\n\nprint(\"hi\"\n",
         "game.zv:6: syntax error: ')' expected near <eof>\n    print(\"hi\"\n",
         "** syntax error line 3 (tab 0)\n** at game.zv:6\n"},
        {"unclosed call over lines", head + "__lua__\nprint(1,\n 2\n",
         "game.zv:4: syntax error: ')' expected (to close '(' at line 1, game.zv:4) near <eof>\n    print(1,\n",
         "** syntax error line 1 (tab 0)\n** at game.zv:4\n"},
        {"assignment left open", head + "__lua__\nx = 1\nx=\n",
         "game.zv:5: syntax error: unexpected symbol near <eof>\n    x=\n",
         "** syntax error line 2 (tab 0)\n** at game.zv:5\n** x=\n** unexpected symbol near <eof>\n"},
        {"local left open", head + "__lua__\nx = 1\nlocal",
         "game.zv:5: syntax error: <name> expected near <eof>\n    local\n", "** syntax error line 2 (tab 0)\n"},
        {"long string left open", head + "__lua__\nx = 1\ns = [[\nabc\n",
         "game.zv:5: syntax error: unfinished long string near <eof>\n    s = [[\n", "** at game.zv:5\n"},
        {"string left open", head + "__lua__\ns = \"abc",
         "game.zv:4: syntax error: unfinished string near <eof>\n    s = \"abc\n", "** at game.zv:4\n"},
        {"syntax error in a second section", head + "__lua__\nx = 1\n" + gfx + "__lua__\nfor i = 1,\n",
         "game.zv:9: syntax error: unexpected symbol near <eof>\n    for i = 1,\n",
         "** syntax error line 2 (tab 0)\n** at game.zv:9\n"},
        {"return at the end", head + "__lua__\nx = 1\nreturn x\n",
         "game.zv:5: syntax error: the code cannot end with 'return'\n    return x\n",
         "** at game.zv:5\n** return x\n** the code cannot end with 'return'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(test_home() + "/game.zv", c.file);
        program_run how;
        how.directory = test_home();
        program_result out = run_program({player(), "-x", "game.zv"}, how);
        how.keep_stderr = true;
        program_result both = run_program({player(), "-x", "game.zv"}, how);
#ifdef _WIN32
        for (std::string *text : {&out.out, &both.out})
            for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(out.out.find(c.out), std::string::npos) << out.out;
        std::string err = both.out;
        for (size_t at; !out.out.empty() && (at = err.find(out.out)) != std::string::npos;) err.erase(at, out.out.size());
        EXPECT_EQ(err, c.err);
        std::string log = read_file(test_home() + "/.ostrel/zorva/log.txt");
        EXPECT_NE(log.find(c.err.substr(0, c.err.find('\n') + 1)), std::string::npos) << log;
    }
}

// A PNG cart has no text lines: its report names the lines of its code,
// on the console as ever and on standard error by its code line.
TEST(Exec, APngCartsErrorsNameItsCodeLines) {
    // The text cart saves itself as a PNG cart, then fails as the PNG cart
    // will.
    std::filesystem::remove(test_home() + "/.ostrel/zorva/carts/failing.zv.png");
    write_cart("failing.zv", "save(\"failing.zv.png\")\nfunction f(t)\n return t.x\nend\nfunction _update() f(nil) end");
    run({player(), "-x", "failing.zv"});
    std::string png = test_home() + "/.ostrel/zorva/carts/failing.zv.png";
    ASSERT_TRUE(std::filesystem::exists(png));
    program_run how;
    how.directory = test_home() + "/.ostrel/zorva/carts";
    program_result out = run_program({player(), "-x", "failing.zv.png"}, how);
    how.keep_stderr = true;
    program_result both = run_program({player(), "-x", "failing.zv.png"}, how);
#ifdef _WIN32
    for (std::string *text : {&out.out, &both.out})
        for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out,
              "** runtime error line 3 tab 0\n"
              "**  return t.x\n"
              "** attempt to index local 't' (a nil value)\n"
              "** in f line 3 (tab 0)\n"
              "** in _update line 5 (tab 0)\n");
    std::string err = both.out;
    err.erase(err.find(out.out), out.out.size());
    EXPECT_EQ(err,
              "failing.zv.png (code line 3): runtime error: attempt to index local 't' (a nil value)\n"
              "     return t.x\n"
              "failing.zv.png (code line 3): in f\n"
              "failing.zv.png (code line 5): in _update\n");
}

#ifndef _WIN32
// A start that was to open a window and finds no display says so and ends,
// instead of running unseen; the user's own choice of driver and -x stand.
TEST(Exec, NoDisplayNoWindowNoRun) {
    write_cart("quiet.zv", "x = 1");
    program_run how;
    how.directory = test_home();
    how.keep_stderr = true;
    how.env = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    for (const char *start : {"", "-run", "-splore"}) {
        SCOPED_TRACE(start);
        std::vector<std::string> args = {player()};
        if (start[0]) args.push_back(start);
        args.push_back("quiet.zv");
        program_result o = run_program(args, how);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find("zorva: cannot open a window: no display (DISPLAY is not set)\n"), std::string::npos)
            << o.out;
    }
    // One line says why, whatever the display libraries say on their own
    // (Wayland's about XDG_RUNTIME_DIR when that is not set).
    how.env = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    program_result alone = run_program({player(), "quiet.zv"}, how);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, "zorva: cannot open a window: no display (DISPLAY is not set)\n");
    how.env = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY=wayland-97", "XDG_RUNTIME_DIR"};
    alone = run_program({player(), "quiet.zv"}, how);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out,
              "zorva: cannot open a window: the Wayland display wayland-97 could not be opened (XDG_RUNTIME_DIR is not "
              "set)\n");
    how.env = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "DISPLAY=:97"};   // a display nobody serves
    program_result o = run_program({player(), "quiet.zv"}, how);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("zorva: cannot open a window: the display :97 could not be opened\n"), std::string::npos)
        << o.out;
    how.env = {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"};
    o = run_program({player(), "-x", "quiet.zv"}, how);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
}
#endif

// Standard error under -x holds the cart's report and nothing else, as
// scripts that read it expect: nobody hears a run without a window, so it
// plays on no sound device, and whatever a sound library says (ALSA made
// to fail by a configuration file that is not there; a driver that cannot
// open) stays off standard error. The console's lines on standard output
// ("** ...") are left aside here.
TEST(Exec, StandardErrorHoldsTheReportAlone) {
    write_cart("bad.zv", "print(\"hi\")\nx = nil + 1");
    const std::string report = "bad.zv:5: runtime error: attempt to perform arithmetic on a nil value\n    x = nil + 1\n";
    const std::vector<std::vector<std::string>> environments = {
        {"SDL_AUDIODRIVER", "XDG_RUNTIME_DIR"},   // the player's own choice, as users run it
        {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + test_home() + "/no/such/alsa.conf"},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + test_home() + "/no/such/folder/out.raw"},
    };
    for (const auto &env : environments) {
        SCOPED_TRACE(env[0]);
        program_run how;
        how.directory = test_home();
        how.env = env;
        how.keep_stderr = true;
        program_result o = run_program({player(), "-x", "bad.zv"}, how);
        EXPECT_EQ(o.status, 1);
        std::string err;
        std::istringstream lines(o.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("** ", 0) != 0) err += line + "\n";
        }
        EXPECT_EQ(err, report) << o.out;
    }
}

// With no sound device to play on (none asked for under -x; one named that
// cannot open) the mixer still runs: a sound effect ends when it would,
// and stat(16) says so, instead of the cart waiting for it for ever.
TEST(Exec, SoundEffectsEndWithoutASoundDevice) {
    std::string notes;
    for (int i = 0; i < 32; i++) notes += "24550";
    std::string text = "zorva cartridge // test\nversion 11\n__lua__\n"
                       "sfx(0)\n"
                       "for i = 1, 150 do if stat(16) == -1 then stop() end flip() end\n"
                       "assert(false, \"the sound effect never ended\")\n"
                       "__sfx__\n00010000" + notes + "\n";
    write_file(test_home() + "/beep.zv", text);
    const std::vector<std::vector<std::string>> environments = {
        {"SDL_AUDIODRIVER"},
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + test_home() + "/no/such/folder/out.raw"},
    };
    for (const auto &env : environments) {
        SCOPED_TRACE(env[0]);
        program_result o = run({player(), "-x", "beep.zv"}, env);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(o.out, "");
    }
}

// A run with -x changes no setting: started while another player runs on
// the same folder, it leaves config.txt as that player wrote it meanwhile
// (its keys just saved), instead of putting back what it read at start.
TEST(Exec, ARunThatChangedNoSettingLeavesConfigTxtToTheOtherPlayer) {
    const std::string folder = test_home() + "/.ostrel/zorva/";
    std::filesystem::remove(folder + "config.txt");
    // The cart says it runs (the player read config.txt before), then runs
    // on for two seconds.
    write_cart("long.zv", "cstore(0, 0, 1, 'started.zv') for i = 1, 60 do flip() end");
    // config.txt as the players write it, then as the other player writes
    // it once its keys are saved.
    run({player(), "-x", "long.zv"});
    std::string mine = read_file(folder + "config.txt");
    size_t keys = mine.find("\nbutton_keys ");
    ASSERT_NE(keys, std::string::npos) << mine;
    std::string other = mine;
    other.replace(keys, mine.find('\n', keys + 1) - keys, "\nbutton_keys 30 31 32 33 34 35 36 37 38 39 40 41 42 ");
    size_t sessions = other.find("\nsessions ");
    ASSERT_NE(sessions, std::string::npos) << other;
    other.replace(sessions, std::string("\nsessions 1").size(), "\nsessions 9");
    std::filesystem::remove(folder + "cstore/started.zv");
    std::thread other_player([&] {
        for (int i = 0; i < 3000 && !std::filesystem::exists(folder + "cstore/started.zv"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        write_file(folder + "config.txt", other);
    });
    program_result o = run({player(), "-x", "long.zv"});
    other_player.join();
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(read_file(folder + "config.txt"), other);

    // Alone, the run counts its session.
    run({player(), "-x", "long.zv"});
    std::string after = read_file(folder + "config.txt");
    EXPECT_NE(after.find("\nsessions 10 //"), std::string::npos) << after;
    EXPECT_NE(after.find("\nbutton_keys 30 31 32 33 34 35 36 37 38 39 40 41 42 \n"), std::string::npos) << after;
}

// The status of -x: 0 when the cart ends or stops, 1 after any cart error
// or limit, the error raised in the cart's last slice included.
TEST(Exec, TheStatusSaysHowTheCartEnded) {
    std::string many_tokens, long_code;
    for (int i = 0; i < 3000; i++) many_tokens += "x=1\n";
    while (long_code.size() <= 65536) long_code += "x = 1 -- " + std::string(90, 'a') + "\n";
    struct {
        const char *what;
        std::string code;
        int status;
        const char *printed;
    } cases[] = {
        {"ends", "x = 1", 0, ""},
        {"stops", "function _update() n = (n or 0) + 1 if n == 3 then stop() end end", 0, ""},
        {"runtime error", "x = nil + 1", 1, "** attempt to perform arithmetic on a nil value\n"},
        {"syntax error", "x = = 1", 1, "** unexpected symbol near '='\n"},
        {"failed assert", "assert(false, \"no\")", 1, "** no\n"},
        // (A chain, not a list: a list's length stops at the largest number,
        // and on 32-bit Windows that many small tables fit in the limit.)
        {"out of memory", "x = {} while true do x = {x} end", 1, "** out of memory\n"},
        {"failed allocation", "s = \"x\" for i = 1, 40 do s = s .. s end", 1, "** out of memory\n"},
        {"too many tokens", many_tokens, 1, "** 9000 / 8192 tokens\n"},
        {"too many characters", long_code, 1, "** program exceeds char limit\n"},
        {"bad poke last", "flip() poke(0x8000, 1)", 1, "** bad memory access\n"},
        {"bad memcpy last", "flip() memcpy(0x7000, 0, 0x2000)", 1, "** bad memory access\n"},
        {"bad cart data id last", "flip() cartdata(\"A\")", 1, "** cart data id: bad char\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_cart("cart.zv", c.code);
        program_result o = run({player(), "-x", "cart.zv"});
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.printed), std::string::npos) << o.out;
        if (c.status == 0) {
            EXPECT_EQ(o.out, "");
        }
    }
}

// ---------------------------------------------------------------------------
// Carts that never give up the frame

// Each spins where it would keep a frame from ending. The spin lasts while
// SPIN holds: time() < 0.2 shows that frames went on ending meanwhile (the
// cart then fails an assert on purpose), true spins for good. A callback
// of a host function cannot yield: it is stopped instead.
struct spinning_cart {
    const char *what;
    const char *code;
    const char *ended;
};
const spinning_cart spinning_carts[] = {
    {"top level", "while SPIN do end assert(false, 'frames ended')", "** frames ended\n"},
    {"_update", "function _update() while SPIN do end assert(false, 'frames ended') end", "** frames ended\n"},
    {"coroutine", "co = cocreate(function() while true do end end) while SPIN do coresume(co) end "
                  "assert(false, 'frames ended')", "** frames ended\n"},
    {"coroutine with flip", "co = cocreate(function() while true do flip() end end) while SPIN do coresume(co) end "
                            "assert(false, 'frames ended')", "** frames ended\n"},
    {"nested coroutines", "inner = cocreate(function() while true do end end) "
                          "outer = cocreate(function() while true do coresume(inner) end end) "
                          "while SPIN do coresume(outer) end assert(false, 'frames ended')", "** frames ended\n"},
    {"finalizer", "mt = {__gc = function() while true do end end} while SPIN do setmetatable({}, mt) end "
                  "assert(false, 'frames ended')", "** frames ended\n"},
    {"host callback", "t = setmetatable({}, {__pairs = function() while SPIN do end return next, {} end}) "
                      "for k in pairs(t) do end", "** attempt to yield across a C-call boundary\n"},
};

std::string spinning(const spinning_cart &c, const char *spin) {
    return std::regex_replace(c.code, std::regex("SPIN"), spin);
}

TEST(ExecSpinning, EveryFrameEnds) {
    for (const spinning_cart &c : spinning_carts) {
        SCOPED_TRACE(c.what);
        write_cart("spin.zv", spinning(c, "time() < 0.2"));
        program_result o = run({player(), "-x", "spin.zv"});
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.out.find(c.ended), std::string::npos) << o.out;
    }
}

#ifndef _WIN32
// (Windows has no SIGTERM: a quit there comes as the window's close.)

// Starts the player with the arguments in the test's home, its output
// thrown away, the signal ignore_signal (when not 0) ignored from the
// start as nohup does; the process id, or -1.
pid_t start_player(const std::vector<std::string> &args, int ignore_signal = 0) {
    std::string binary = player();
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(test_home().c_str()) != 0) _exit(127);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, number == ignore_signal ? SIG_IGN : SIG_DFL);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits up to 20 s for the player to end; false (after killing it and
// saying so) when it does not.
bool wait_for_player(pid_t pid, int *status, rusage *usage) {
    auto asked = std::chrono::steady_clock::now();
    pid_t ended = 0;
    while ((ended = wait4(pid, status, WNOHANG, usage)) == 0 &&
           std::chrono::steady_clock::now() - asked < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended != 0) return true;
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    ADD_FAILURE() << "still running 20 s after it was asked to quit";
    return false;
}

// CPU time the process has used so far (all its threads), from /proc.
std::chrono::milliseconds cpu_time_of(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(')');   // the name may hold blanks
    std::istringstream fields(end == std::string::npos ? "" : stat.substr(end + 1));
    std::string field;
    long ticks = 0;
    for (int n = 3; n <= 15 && fields >> field; n++)   // utime and stime are fields 14 and 15
        if (n >= 14) ticks += std::stol(field);
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

std::chrono::milliseconds cpu_time_of(const rusage &r) {
    auto ms = [](const timeval &t) { return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000); };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// Asked to quit by a signal (SIGTERM, SIGINT: Ctrl+C in its terminal,
// SIGHUP: its terminal closed), the player ends within a second with
// status 2 (the cart did not end) and saves the cart's data and its
// configuration on the way, as on any quit. The second is the CPU time the
// player takes to quit, which the load of the machine does not stretch (a
// sanitizer build is given three).
TEST(ExecSpinning, QuitSignalsEndThePlayerWithinASecond) {
#ifdef ZORVA_SANITIZED
    const auto limit = std::chrono::seconds(3);
#else
    const auto limit = std::chrono::seconds(1);
#endif
    std::string home = test_home(), cstore = home + "/.ostrel/zorva/cstore";
    const std::string config = home + "/.ostrel/zorva/config.txt";
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        for (const spinning_cart &c : spinning_carts) {
            SCOPED_TRACE(std::string(strsignal(number)) + ", " + c.what);
            // Its cstore file says the cart runs.
            write_cart("spin.zv",
                       std::string("cartdata('spin_test') dset(0, 42) cstore(0, 0, 1) ") + spinning(c, "true"));
            std::filesystem::remove(home + "/.ostrel/zorva/cdata/spin_test.zvd.txt");
            std::filesystem::remove(config);
            std::filesystem::remove_all(cstore);
            pid_t pid = start_player({"-x", "spin.zv"});
            ASSERT_GE(pid, 0);
            auto started = std::chrono::steady_clock::now();
            while ((!std::filesystem::exists(cstore) || std::filesystem::is_empty(cstore)) &&
                   std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));   // well into the spin
            std::chrono::milliseconds before = cpu_time_of(pid);
            kill(pid, number);
            int status = 0;
            rusage usage{};
            if (!wait_for_player(pid, &status, &usage)) continue;
            EXPECT_LT(cpu_time_of(usage) - before, limit);
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            // The callback may have been stopped before the signal came.
            int expected = WEXITSTATUS(status) == 1 && std::string(c.what) == "host callback" ? 1 : 2;
            EXPECT_EQ(WEXITSTATUS(status), expected);
            std::string data = read_file(home + "/.ostrel/zorva/cdata/spin_test.zvd.txt");
            EXPECT_EQ(data.substr(0, 8), "002a0000") << data;
            EXPECT_NE(read_file(config).find("sessions"), std::string::npos);
            std::string log = read_file(home + "/.ostrel/zorva/log.txt");
            if (expected == 2) {
                EXPECT_NE(log.find("asked to quit from outside (" + std::to_string(number) + ")\n"), std::string::npos)
                    << log;
            }
            EXPECT_NE(log.find("tamu_config_save"), std::string::npos) << log;
        }
    }
}

// A player started with SIGHUP ignored (nohup) runs on when its terminal
// closes; it still quits when asked another way.
TEST(ExecSpinning, ASignalThePlayerWasStartedWithIgnoredStaysIgnored) {
    std::string home = test_home(), cstore = home + "/.ostrel/zorva/cstore";
    write_cart("spin.zv", "cstore(0, 0, 1) while true do end");
    std::filesystem::remove_all(cstore);
    pid_t pid = start_player({"-x", "spin.zv"}, SIGHUP);
    ASSERT_GE(pid, 0);
    auto started = std::chrono::steady_clock::now();
    while ((!std::filesystem::exists(cstore) || std::filesystem::is_empty(cstore)) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended by SIGHUP";
    kill(pid, SIGTERM);
    rusage usage{};
    if (!wait_for_player(pid, &status, &usage)) return;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A quit that comes while the player starts is heard: a controller mapping
// file of 4 MiB (tens of thousands of mappings, each of which would take
// longer than the last) is read no further, and the player ends as on any
// quit, its configuration saved.
TEST(ExecSpinning, AQuitWhileThePlayerStartsIsHeard) {
    std::string home = test_home(), folder = home + "/.ostrel/zorva/";
    std::filesystem::create_directories(folder);
    std::string mappings;
    for (unsigned i = 0; mappings.size() < (4u << 20) - 100; i++) {
        char line[100];
        std::snprintf(line, sizeof line, "03000000%08x0000%08x0000,Pad %u,a:b0,b:b1,x:b2,y:b3,\n", i * 7919u, i, i);
        mappings += line;
    }
    write_file(folder + "sdl_controllers.txt", mappings);
    write_cart("spin.zv", "cartdata('start_test') dset(0, 7) while true do end");
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        std::filesystem::remove(folder + "config.txt");
        std::filesystem::remove(folder + "log.txt");
        pid_t pid = start_player({"-x", "spin.zv"});
        ASSERT_GE(pid, 0);
        // The signal comes once the player has begun to start (its log is
        // open): before, it ends the player as the system ends programs.
        auto started = std::chrono::steady_clock::now();
        while (read_file(folder + "log.txt").find("tamu_joystick_init") == std::string::npos &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, number);
        int status = 0;
        rusage usage{};
        if (!wait_for_player(pid, &status, &usage)) continue;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(read_file(folder + "config.txt").find("sessions"), std::string::npos);
        std::string log = read_file(folder + "log.txt");
        EXPECT_NE(log.find("tamu_config_save"), std::string::npos) << log;
    }
}

#endif

// Without a quit, such a file holds the player back only while it is
// read: its first 2048 distinct mappings are added, and the log names the
// first few and sums up the rest.
TEST(Exec, ALargeControllerMappingFileAddsItsFirstMappingsOnly) {
    std::string folder = test_home() + "/.ostrel/zorva/";
    std::filesystem::create_directories(folder);
    std::string mappings;
    int lines = 0;
    for (unsigned i = 0; mappings.size() < (4u << 20) - 100; i++, lines++) {
        char line[100];
        std::snprintf(line, sizeof line, "03000000%08x0000%08x0000,Pad %u,a:b0,b:b1,x:b2,y:b3,\n", i * 7919u, i, i);
        mappings += line;
    }
    write_file(folder + "sdl_controllers.txt", mappings);
    write_cart("quick.zv", "print('done')");
    program_result o = run({player(), "-x", "quick.zv"});
    std::filesystem::remove(folder + "sdl_controllers.txt");
    EXPECT_EQ(o.status, 0);
    std::string log = read_file(folder + "log.txt");
    EXPECT_NE(log.find("sdl_controllers.txt: " + std::to_string(lines) + " mapping lines; 2048 added, 0 updated, 0 "
                       "failed; skipped: 0 longer than 1022 characters, 0 for another platform, 0 replaced by a later "
                       "line, " + std::to_string(lines - 2048) + " past the first 2048\n"),
              std::string::npos)
        << log.substr(0, 4000);
    int logged = 0;
    for (size_t at = log.find("controller mapping: "); at != std::string::npos;
         at = log.find("controller mapping: ", at + 1))
        logged++;
    EXPECT_LE(logged, 16);
}

// An application-data folder that takes no file: the player says once,
// on standard error, that settings and saves cannot be written, and runs
// on; the cart data it cannot write is said when it is refused (once,
// though the cart's values are flushed every second and again when it
// stops) and once more at the end, and the run's status stays the
// cart's. (As root every folder takes files: the player then runs as
// nobody, from a folder of its own that nobody can reach, as the build
// folder may lie under one that only root may enter.)
TEST(Exec, AnApplicationFolderThatCannotBeWrittenIsToldOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "a folder's read-only attribute does not stop new files on Windows";
#else
    namespace fs = std::filesystem;
    std::vector<std::string> as_user;
    std::string base = test_home(), program = player();
    struct removed_at_end {
        std::string folder;
        ~removed_at_end() {
            std::error_code ignored;
            if (!folder.empty()) fs::remove_all(folder, ignored);
        }
    } own_folder;
    if (geteuid() == 0) {
        std::string setpriv = fs::exists("/usr/bin/setpriv") ? "/usr/bin/setpriv" : "/bin/setpriv";
        if (std::system((setpriv + " --reuid=65534 --regid=65534 --clear-groups true").c_str()) != 0)
            GTEST_SKIP() << "running as root, and setpriv cannot run the player as another user";
        as_user = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The player, its data pod, the cart and the folders go where the
        // other user may go.
        char folder[] = "/tmp/zorva-ro-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        base = own_folder.folder = folder;
        chmod(base.c_str(), 0755);
        program = base + "/" + program_name;
        fs::copy_file(player(), program);
        fs::copy_file(std::string(ZORVA_BINARY_DIR) + "/data.pod", base + "/data.pod");
    }
    std::string app = base + "/ro/app";
    fs::remove_all(base + "/ro");
    write_cart("ro.zv", "cartdata('ro_test') for i = 1, 75 do dset(0, i) flip() end print('hi')");
    if (base != test_home()) fs::copy_file(test_home() + "/ro.zv", base + "/ro.zv", fs::copy_options::overwrite_existing);
    const std::string told = "cannot be written: settings and saves will not be kept";
    program_run how;
    how.directory = base;
    how.keep_stderr = true;
    program_result r = run_program({program, "-home", app, "-x", "ro.zv"}, how);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(told), std::string::npos) << r.out;
    ASSERT_TRUE(fs::is_directory(app + "/cdata"));

    for (fs::path p = app; p != base; p = p.parent_path()) chmod(p.c_str(), 0755);
    for (const auto &entry : fs::recursive_directory_iterator(app))
        if (entry.is_directory()) chmod(entry.path().c_str(), 0555);
    chmod(app.c_str(), 0555);
    std::vector<std::string> args = as_user;
    for (const std::string &a : {program, std::string("-home"), app, std::string("-x"), std::string("ro.zv")})
        args.push_back(a);
    r = run_program(args, how);
    for (const auto &entry : fs::recursive_directory_iterator(app))
        if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    chmod(app.c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string file = app + "/cdata/ro_test.zvd.txt";
    EXPECT_EQ(r.out, "zorva: " + app + "/ " + told + "\n" +
                         "zorva: cart data not saved: could not write " + file + "\n" +
                         "zorva: the cart data of ro_test was not saved: could not write " + file + "\n");
#endif
}

TEST(Exec, WithoutItsDataPodThePlayerSaysSoAndEnds) {
    std::string folder = test_home() + "/bare";
    std::filesystem::create_directories(folder);
    std::filesystem::remove(folder + "/" + program_name);
    std::filesystem::copy_file(player(), folder + "/" + program_name);
    program_result o = run({folder + "/" + program_name, "-x", "whatever.zv"});
    EXPECT_EQ(o.status, 1);
#ifdef _WIN32
    // The folder as the system names it (wine: with its drive letter).
    const std::string tail = folder + "/data.pod\n";
    ASSERT_GT(o.out.size(), tail.size()) << o.out;
    EXPECT_EQ(o.out.rfind("couldn't load ", 0), 0u) << o.out;
    EXPECT_EQ(o.out.substr(o.out.size() - tail.size()), tail);
#else
    EXPECT_EQ(o.out, "couldn't load " + folder + "/data.pod\n");
#endif
}

// A cart in a folder and of a name outside the ASCII range (and outside
// any one Windows code page) loads from the command line and runs.
TEST(Exec, CartNamesInAnyScriptRun) {
    ASSERT_EQ(tamu_mkdir((test_home() + "/Юрий").c_str()), 0);
    write_cart("Юрий/игра 遊戲.zv", "assert(false, \"ran \" .. stat(6))");
    program_result o = run({player(), "-x", "Юрий/игра 遊戲.zv", "-p", "ключ"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("** ran ключ\n"), std::string::npos) << o.out;

    o = run({player(), "-x", "Юрий/нет.zv"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "could not load Юрий/нет.zv: no such file\n");
}

// ---------------------------------------------------------------------------
// Carts against the compiler and the memory limit

// The compiler keeps every name and string it reads alive through the
// collections it runs: the token after a function's end (here a name too
// long to be interned) outlives that function's cache of strings.
TEST(ExecCompiler, LongNamesAfterFunctionsKeepTheirText) {
    const std::string calls =
        "seen = 0 setmetatable(_ENV, {__index = function(_, k) if sub(k, 1, 1) == 'T' then return function(s) "
        "assert(k == 'T' .. sub('00000000000000000000000000000000000000000000' .. seen, -44) and s == 's' .. seen, k) "
        "seen += 1 end end end})\n";
    struct {
        const char *what;
        std::string code;
    } carts[] = {
        {"calls", ""},
        {"assignments after nested functions", ""},
        {"string literals", ""},
    };
    char line[200];
    for (int i = 0; i < 150; i++) {
        std::snprintf(line, sizeof line, "function f() end T%044d \"s%d\"\n", i, i);
        carts[0].code += line;
        std::snprintf(line, sizeof line, "function f() local function g() return function() end end end T%044d = %d\n", i, i);
        carts[1].code += line;
        std::snprintf(line, sizeof line, "local t = {function() end, \"%044d\"} x = [[s%d]] T%044d(x)\n", i, i, i);
        carts[2].code += line;
    }
    carts[0].code = calls + carts[0].code + "assert(seen == 150)";
    carts[1].code += "for i = 0, 149 do assert(_ENV['T' .. sub('00000000000000000000000000000000000000000000' .. i, -44)] == i) end";
    carts[2].code = calls + carts[2].code + "assert(seen == 150)";
    for (const auto &c : carts) {
        SCOPED_TRACE(c.what);
        write_cart("names.zv", c.code);
        program_result o = run({player(), "-x", "names.zv"});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
    }
    // The cart as it was found: calls of names nothing defines.
    std::string found;
    for (int i = 0; i < 50; i++) {
        std::snprintf(line, sizeof line, "function f() end T%044d \"s%d\"\n", i, i);
        found += line;
    }
    write_cart("found.zv", found);
    program_result o = run({player(), "-x", "found.zv"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("** attempt to call global 'T00000000000000000000000000000000000000000000' (a nil value)\n"),
              std::string::npos)
        << o.out;
}

// Carts that take memory as fast as they can, on the main thread and in
// coroutines: each ends as it says (the console dropping the cart for
// "out of memory", or the cart shown its allocation refused), never in an
// error of the player, and the player's peak resident memory stays well
// below what the cart asked for.
#ifndef _WIN32
struct hungry_cart {
    const char *what;
    const char *code;
    const char *ends;
};
const char *const dropped = "** out of memory\n";
const hungry_cart hungry_carts[] = {
    {"doubling", "s = 'x' for i = 1, 40 do s = s .. s end", dropped},
    {"doubling in a coroutine", "co = cocreate(function() s = 'x' for i = 1, 40 do s = s .. s end end) report(co)",
     dropped},
    {"a long concatenation in a coroutine",
     "co = cocreate(function() local s = 'x' for i = 1, 25 do s = s .. s end "
     "local t = s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s"
     "..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s..s end) report(co)",
     dropped},
    {"nested coroutines",
     "inner = cocreate(function() s = 'x' for i = 1, 40 do s = s .. s end end) "
     "outer = cocreate(function() report(inner) end) coresume(outer) assert(false, 'went on')",
     dropped},
    // (Collected along the way, as on the main thread.)
    {"garbage in a coroutine",
     "co = cocreate(function() local big = 'x' for i = 1, 17 do big = big .. big end "
     "for i = 1, 2000 do local t = big .. i end end) "
     "while costatus(co) != 'dead' do assert(coresume(co)) end assert(false, 'done')",
     "** done\n"},
    {"tables kept in a coroutine",
     "co = cocreate(function() t = {} while true do add(t, {1, 2, 3, 4, 5, 6, 7, 8}) end end) report(co)", dropped},
    {"doubling where nothing can yield",
     "t = setmetatable({}, {__pairs = function() s = 'x' for i = 1, 40 do s = s .. s end return next, {} end}) "
     "for k in pairs(t) do end",
     dropped},
    {"a coroutine resumed where nothing can yield",
     "t = setmetatable({}, {__pairs = function() report(cocreate(function() s = 'x' for i = 1, 40 do s = s .. s end end)) "
     "end}) for k in pairs(t) do end",
     "** false not enough memory\n"},
};
// What a coroutine's resume gave, as the cart's error.
const char *const report_resume =
    "function report(co) local ok, e repeat ok, e = coresume(co) until not ok or costatus(co) == 'dead' "
    "assert(false, tostr(ok) .. ' ' .. tostr(e)) end\n";

struct measured_run {
    int status = -1;
    long peak_kb = 0;   // the player's peak resident memory
    std::string out;
};

// Runs the player on a cart (its output into a file), with an address
// space limit in bytes when one is given, and reads its peak resident
// memory from its resource usage.
measured_run run_measured(const std::string &cart, rlim_t address_space = 0) {
    measured_run r;
    std::string binary = player(), out_path = test_home() + "/measured.out";
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(test_home().c_str()) != 0 || !freopen(out_path.c_str(), "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(127);
        // The sanitizer keeps freed blocks back to find late uses: few.
        setenv("ASAN_OPTIONS", "quarantine_size_mb=16:detect_leaks=0", 1);
        if (address_space) {
            rlimit limit{address_space, address_space};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        execl(binary.c_str(), binary.c_str(), "-x", cart.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peak_kb = usage.ru_maxrss;
    r.out = read_file(out_path);
    return r;
}

TEST(ExecMemory, NoCartTakesMoreThanTheConsoleGives) {
#ifdef ZORVA_SANITIZED
    // The sanitizer's own records of the blocks come on top.
    const long limit_kb = 300 * 1024;
#else
    const long limit_kb = 200 * 1024;
#endif
    for (const hungry_cart &c : hungry_carts) {
        SCOPED_TRACE(c.what);
        write_cart("hungry.zv", report_resume + std::string(c.code));
        measured_run r = run_measured("hungry.zv");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.ends), std::string::npos) << r.out;
        EXPECT_LT(r.peak_kb, limit_kb) << r.out;
    }
}

// Carts that only make garbage, in blocks of one size after another: the
// player's peak memory is about what the same work at one size takes,
// however many sizes came before (what the script heap held of a size
// stayed with it while the cart went on to the next). Strings of rising,
// falling and every length; tables and closures of many sizes; blocks of
// small sizes and large ones in turn.
const char *const one_size_garbage =
    "base = '' for i = 1, 1000 do base = base .. 'x' end\n"
    "for len = 41, 1000, 16 do for k = 1, 200 do for i = 1, flr(5000 / len) do local s = sub(base, 1, 500) end end end\n"
    "assert(false, 'done')";

TEST(ExecMemory, GarbageOfManySizesTakesNoMoreThanOneSize) {
    struct garbage_cart {
        const char *what;
        const char *code;
    };
    const garbage_cart carts[] = {
        {"strings of rising lengths",
         "base = '' for i = 1, 1000 do base = base .. 'x' end\n"
         "for len = 41, 1000, 16 do for k = 1, 200 do for i = 1, flr(5000 / len) do local s = sub(base, 1, len) end "
         "end end"},
        {"strings of falling lengths",
         "base = '' for i = 1, 1000 do base = base .. 'x' end\n"
         "for len = 1000, 41, -16 do for k = 1, 200 do for i = 1, flr(5000 / len) do local s = sub(base, 1, len) end "
         "end end"},
        {"strings of every length",
         "base = '' for i = 1, 1000 do base = base .. 'x' end\n"
         "for len = 1, 1000 do for k = 1, 8 do for i = 1, flr(5000 / len) + 1 do local s = sub(base, 1, len) end "
         "end end"},
        {"tables of many sizes",
         "for n = 1, 120 do for k = 1, 1000 do local t = {} for i = 1, n do t[i] = i end "
         "for i = 1, n % 7 do t['k' .. i] = i end end end"},
        {"closures of many sizes",
         "function make(n) local a, b, c, d, e, f, g, h = 1, 2, 3, 4, 5, 6, 7, 8\n"
         " if n == 1 then return function() return a end end\n"
         " if n == 2 then return function() return a + b end end\n"
         " if n == 3 then return function() return a + b + c end end\n"
         " if n == 4 then return function() return a + b + c + d end end\n"
         " if n == 5 then return function() return a + b + c + d + e end end\n"
         " if n == 6 then return function() return a + b + c + d + e + f end end\n"
         " if n == 7 then return function() return a + b + c + d + e + f + g end end\n"
         " return function() return a + b + c + d + e + f + g + h end end\n"
         "for n = 1, 8 do for k = 1, 30000 do local f = make(n) end end"},
        {"small and large blocks in turn",
         "base = '' for i = 1, 14 do base = base .. base .. 'x' end\n"
         "for len = 41, 1000, 16 do for k = 1, 100 do for i = 1, flr(5000 / len) do local s = sub(base, 1, len) end "
         "local l = sub(base, 1, len * 12) end end"},
    };
    write_cart("garbage.zv", one_size_garbage);
    measured_run one = run_measured("garbage.zv");
    ASSERT_EQ(one.status, 1);
    ASSERT_NE(one.out.find("** done\n"), std::string::npos) << one.out;
    for (const garbage_cart &c : carts) {
        SCOPED_TRACE(c.what);
        write_cart("garbage.zv", std::string(c.code) + "\nassert(false, 'done')");
        measured_run r = run_measured("garbage.zv");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("** done\n"), std::string::npos) << r.out;
#ifdef ZORVA_SANITIZED
        // The sanitizer's allocator keeps what the heap gives back (and
        // every large block) in caches of its own, as much as it sees fit.
        EXPECT_LT(r.peak_kb, 300 * 1024) << "one size: " << one.peak_kb << " KB";
#else
        EXPECT_LT(r.peak_kb, one.peak_kb + 16 * 1024) << "one size: " << one.peak_kb << " KB";
#endif
    }
}

// A cart that keeps a little of its garbage of each size, so that the
// blocks it keeps lie apart in many chunks of the script heap: each chunk
// counts whole against the console's limit, so that the player stays
// below what the console gives a cart, and the cart's garbage is made in
// what its chunks have free.
TEST(ExecMemory, GarbageKeptApartTakesNoMoreThanTheConsoleGives) {
#ifdef ZORVA_SANITIZED
    const long limit_kb = 300 * 1024;
#else
    const long limit_kb = 200 * 1024;
#endif
    write_cart("kept.zv",
               "base = '' for i = 1, 1000 do base = base .. 'x' end keep = {}\n"
               "for len = 41, 1000, 8 do for k = 1, 400 do for i = 1, flr(5000 / len) do local s = sub(base, 1, len) end "
               "if k % 20 == 0 then add(keep, sub(base, 1, len - 1)) end end end\n"
               "assert(false, 'done ' .. #keep)");
    measured_run r = run_measured("kept.zv");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.find("** done 2400\n") != std::string::npos ||
                r.out.find("** out of memory\n") != std::string::npos)
        << r.out;
    EXPECT_LT(r.peak_kb, limit_kb) << r.out;
}

#ifndef ZORVA_SANITIZED
// (The sanitizer needs far more address space than this.)

// With less address space than the console's limits need (the player
// itself takes about 50 MB of it), a block the system refuses is the cart's
// memory error: the player goes on to report it.
TEST(ExecMemory, MemoryTheSystemRefusesIsTheCartsError) {
    for (rlim_t limit_kb : {1500000, 120000}) {
        for (const hungry_cart &c : hungry_carts) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(limit_kb) + " KB");
            write_cart("hungry.zv", report_resume + std::string(c.code));
            measured_run r = run_measured("hungry.zv", limit_kb * 1024);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(c.ends), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
        }
    }
}
#endif
#endif

}  // namespace
