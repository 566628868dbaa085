// The player as a program, against carts and files that would keep it
// busy, make it lie or make it write where it should not: a huge file is
// refused unread; a run without a window ends whatever the cart asks for,
// with a status that tells how; cstore and reload agree on every name;
// cart data files are bounded and never lost to a device name; writes
// never follow a link out of their folder.
#include "cart_text.h"
#include "run_program.h"
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const program_name = "zorva" ZORVA_EXE_SUFFIX;

std::string player() { return std::string(ZORVA_BINARY_DIR) + "/" + program_name; }

std::string appdata(const std::string &name) { return test_home() + "/.ostrel/zorva/" + name; }

// Runs the player with -x on the cart in the test's home folder.
program_result run_exec(const std::string &cart) {
    program_run how;
    how.directory = test_home();
    program_result r = run_program({player(), "-x", cart}, how);
#ifdef _WIN32
    for (size_t at; (at = r.out.find("\r\n")) != std::string::npos;) r.out.erase(at, 1);
#endif
    return r;
}

std::string cart_text(const std::string &code) { return "zorva cartridge // test\nversion 11\n__lua__\n" + code + "\n"; }

void write_cart(const std::string &name, const std::string &code) { write_file(test_home() + "/" + name, cart_text(code)); }

// The last line the player printed: what a failed assert said.
std::string last_line(const std::string &out) {
    size_t end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
    size_t start = out.rfind('\n', end ? end - 1 : 0);
    return out.substr(start == std::string::npos || end == 0 ? 0 : start + 1);
}

std::string replaced(std::string text, const std::string &word, const std::string &by) {
    for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), by);
    return text;
}

// ---------------------------------------------------------------------------
// Files larger than any cart

// A text cart padded far past anything the format holds (a sparse file:
// the disk holds only its header) is refused at once with the reason;
// read through, it would keep the player busy for minutes. A file just
// over the largest text cart is refused the same way.
TEST(ExecHostile, AFileLargerThanAnyCartIsRefusedUnread) {
    struct {
        const char *name;
        uintmax_t size;
    } cases[] = {
        {"huge.zv", uintmax_t(16) << 30},
        {"over.zv", uintmax_t(ZORVA_TEXT_CART_MAX_BYTES) + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = test_home() + "/" + c.name;
        write_cart(c.name, "assert(false, 'ran')");
        std::error_code error;
        fs::resize_file(path, c.size, error);
        if (error) GTEST_SKIP() << "no sparse file of " << c.size << " bytes here: " << error.message();
        program_result o = run_exec(c.name);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, std::string("could not load ") + c.name + ": too large to be a cart\n");
        fs::remove(path);
    }
}

// ---------------------------------------------------------------------------
// Runs without a window end

// Calls that wait for a user do nothing without one, from the cart or
// from a finalizer: the cart goes on to its end (here a failed assert,
// which shows that it did).
TEST(ExecHostile, CallsThatWaitForAUserLetTheRunGoOn) {
    const char *const calls[] = {"splore()", "keyconfig()", "_set_paused(1)"};
    const char *const shapes[] = {
        "CALL flip() flip() assert(false, 'went on')",
        "setmetatable({}, {__gc = function() CALL end}) for i = 1, 5 do flip() end assert(false, 'went on')",
    };
    for (const char *call : calls) {
        for (const char *shape : shapes) {
            std::string code = replaced(shape, "CALL", call);
            SCOPED_TRACE(code);
            write_cart("waits.zv", code);
            program_result o = run_exec("waits.zv");
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(last_line(o.out), "** went on\n");
        }
    }
}

// run() starts the cart again without a window too, and the status says
// how the last run ended; an error ends the run at once, and no later
// request of the same run undoes it. (Each run claims a cart-data id of
// its own, so that its file shows the run took place.)
TEST(ExecHostile, RunStartsTheCartAgainAndTheStatusTellsTheTruth) {
    struct {
        const char *what;
        const char *code;
        int status;
        const char *printed;
        std::vector<std::string> runs;   // the ids the runs claimed
    } cases[] = {
        {"second run fails", "if stat(6) == '' then run('again') else assert(false, 'second run ' .. stat(6)) end", 1,
         "** second run again\n", {}},
        {"three runs end", "n = tonum(stat(6)) or 0 cartdata('run_' .. n) if n < 2 then run(tostr(n + 1)) end", 0, "",
         {"run_0", "run_1", "run_2"}},
        {"run, then flip", "cartdata('run_' .. stat(6)) if stat(6) == '' then run('x') flip() end", 0, "",
         {"run_", "run_x"}},
        {"run, then an error", "cartdata('run_' .. stat(6)) run('x') x = nil + 1", 1,
         "** attempt to perform arithmetic on a nil value\n", {"run_"}},
        {"a bad id, then run", "cartdata('run_' .. stat(6)) cartdata('again') run('x')", 1,
         "** cartdata() can only be called once\n", {"run_"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(appdata("cdata"));
        fs::create_directories(appdata("cdata"));
        write_cart("again.zv", c.code);
        program_result o = run_exec("again.zv");
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.out.find(c.printed), std::string::npos) << o.out;
        if (c.status == 0) {
            EXPECT_EQ(o.out, "");
        }
        std::vector<std::string> runs;
        for (auto &entry : fs::directory_iterator(appdata("cdata"))) runs.push_back(entry.path().stem().stem().string());
        std::sort(runs.begin(), runs.end());
        EXPECT_EQ(runs, c.runs);
    }
}

// ---------------------------------------------------------------------------
// cstore and reload

// What cstore writes under a name, reload reads back byte for byte, in
// the form the name gives: for each name a pattern in the whole of
// 0x0000-0x42ff is stored, memory cleared, and reloaded. (One cart does
// them all: each store to another file holds the cart for a second.)
TEST(ExecHostile, CstoreAndReloadAgreeOnEveryName) {
    struct {
        const char *name;
        const char *begins;   // how the file begins
        size_t size;          // its size, or 0 for a text cart's own
    } cases[] = {
        {"g.bin", "", 0x4300},
        {"g.hex", "", 2 * 0x4300},
        {"g.png", "\x89PNG", 0},
        {"g.zv.png", "\x89PNG", 0},
        {"g.zv", "zorva cartridge", 0},
        {"g", "zorva cartridge", 0},
        {"g.bin.zv", "", 0x4300},    // ".bin" comes first among the forms
        {"g.hex.png", "\x89PNG", 0},
    };
    std::string names, expected;
    for (const auto &c : cases) {
        names += std::string(names.empty() ? "" : ", ") + "'" + c.name + "'";
        expected += std::string(" ") + c.name + " 17152 17152 0";
    }
    fs::remove_all(appdata("cstore"));
    write_cart("store.zv",
               "out = ''\n"
               "for name in all({" + names + "}) do\n"
               " for a = 0, 0x42ff do poke(a, (a * 7 + 3) % 256) end\n"
               " c = cstore(0, 0, 0x4300, name)\n"
               " memset(0, 0, 0x4300)\n"
               " r = reload(0, 0, 0x4300, name)\n"
               " bad = 0 for a = 0, 0x42ff do if peek(a) ~= (a * 7 + 3) % 256 then bad += 1 end end\n"
               " out = out .. ' ' .. name .. ' ' .. c .. ' ' .. r .. ' ' .. bad\n"
               "end\n"
               "assert(false, out)");
    program_result o = run_exec("store.zv");
    EXPECT_EQ(last_line(o.out), "** " + expected + "\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = read_file(appdata(std::string("cstore/") + c.name));
        EXPECT_EQ(file.rfind(c.begins, 0), 0u);
        if (c.size) {
            EXPECT_EQ(file.size(), c.size);
        }
    }

    // A text cart under a ".bin" or ".hex" name (as earlier versions wrote
    // them) reads as one, and cstore keeps its form.
    fs::remove_all(appdata("cstore"));
    fs::create_directories(appdata("cstore"));
    for (const char *name : {"old.bin", "old.hex"})
        write_file(appdata(std::string("cstore/") + name),
                   cart_text("-- old") + "__gff__\n" + std::string(256, '0') + "\n" + "07" + std::string(254, '0') + "\n");
    write_cart("old.zv", "out = ''\n"
                         "for name in all({'old.bin', 'old.hex'}) do\n"
                         " r = reload(0x3000, 0x3080, 1, name) c = cstore(0x3001, 0x3000, 1, name)\n"
                         " memset(0x3000, 0, 2) s = reload(0x3000, 0x3000, 2, name)\n"
                         " out = out .. ' ' .. r .. ' ' .. c .. ' ' .. s .. ' ' .. peek(0x3001)\n"
                         "end\n"
                         "assert(false, out)");
    o = run_exec("old.zv");
    EXPECT_EQ(last_line(o.out), "**  1 1 2 7 1 1 2 7\n");
    for (const char *name : {"old.bin", "old.hex"})
        EXPECT_EQ(read_file(appdata(std::string("cstore/") + name)).rfind("zorva cartridge", 0), 0u) << name;
}

// A name means the same to a cart on every platform: what Windows cannot
// hold is refused on Linux too, and every name accepted is written and
// read back on Windows too. One table, one expected result, run on both.
TEST(ExecHostile, EveryNameMeansTheSameOnEveryPlatform) {
    struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"plain.zv", true},          {"caf\xc3\xa9.zv", true},  {"com10.zv", true},    {"console.zv", true},
        {std::string(250, 'n'), true}, {std::string(255, 'n'), true}, {std::string(256, 'n'), false},
        {"conin$", false},           {"conout$", false},        {"conin$.zv", false},  {"CONOUT$.zv", false},
        {"aux.zv", false},           {"con .zv", false},        {"COM\xc2\xb9.zv", false}, {"LPT\xc2\xb2", false},
        {"com\xc2\xb3.txt", false},  {"a?b.zv", false},         {"a*b.zv", false},     {"a<b.zv", false},
        {"a>b.zv", false},           {"a\"b.zv", false},        {"trailing.", false},
    };
    std::string names, expected;
    for (const auto &c : cases) {
        // (In single quotes: a double quote is one of the names.)
        names += std::string(names.empty() ? "" : ", ") + "'" + c.name + "'";
        expected += c.accepted ? " 64/64/6" : " 0/0/0";
    }
    fs::remove_all(appdata("cstore"));
    write_cart("names.zv", "out = ''\n"
                           "for name in all({" + names + "}) do\n"
                           " for a = 0, 63 do poke(a, a + 1) end\n"
                           " c = cstore(0, 0, 64, name)\n"
                           " memset(0, 0, 64)\n"
                           " r = reload(0, 0, 64, name)\n"
                           " out = out .. ' ' .. c .. '/' .. r .. '/' .. peek(5)\n"
                           "end\n"
                           "assert(false, out)");
    program_result o = run_exec("names.zv");
    EXPECT_EQ(last_line(o.out), "** " + expected + "\n");
    // Each name accepted is a file of that name; nothing else was made.
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(appdata("cstore"))) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, size_t(std::count_if(std::begin(cases), std::end(cases), [](const auto &c) { return c.accepted; })));
}

// A file that is not a cart in the form reload reads (nor a text cart)
// gives 0 and changes nothing.
TEST(ExecHostile, ReloadOfWhatIsNoCartChangesNothing) {
    fs::remove_all(appdata("cstore"));
    fs::create_directories(appdata("cstore"));
    struct {
        const char *name;
        std::string content;
    } cases[] = {
        {"short.bin", std::string(100, '\1')},
        {"long.bin", std::string(0x4301, '\1')},
        {"letters.hex", std::string(2 * 0x4300, 'z')},
        {"notes.zv", "my notes, not a cart\n"},
        {"picture.png", "\x89PNG not really"},
        {"empty.zv", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(appdata(std::string("cstore/") + c.name), c.content);
        write_cart("none.zv", replaced("memset(0, 0x5a, 0x4300) r = reload(0, 0, 0x4300, 'NAME') "
                                       "bad = 0 for a = 0, 0x42ff do if peek(a) ~= 0x5a then bad += 1 end end "
                                       "assert(false, r .. ' ' .. bad)",
                                       "NAME", c.name));
        program_result o = run_exec("none.zv");
        EXPECT_EQ(last_line(o.out), "** 0 0\n");
    }
}

// ---------------------------------------------------------------------------
// Cart data

// An id that names a device holds no file on Windows: it is refused as a
// bad id everywhere, with nothing else on the report but its place.
TEST(ExecHostile, DeviceNamesAreBadCartDataIds) {
    for (const char *id : {"con", "aux", "nul", "prn", "com1", "com9", "lpt1", "lpt9"}) {
        SCOPED_TRACE(id);
        write_cart("device.zv", std::string("cartdata('") + id + "') dset(0, 5)");
        program_result o = run_exec("device.zv");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "** cart data id: bad char\n** at device.zv:4\n");
    }
    // Ids that only begin like one are ids like any other.
    for (const char *id : {"con_1", "comx", "com0", "nul2"}) {
        SCOPED_TRACE(id);
        fs::remove(appdata(std::string("cdata/") + id + ".zvd.txt"));
        write_cart("device.zv", std::string("cartdata('") + id + "') dset(0, 5)");
        program_result o = run_exec("device.zv");
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(read_file(appdata(std::string("cdata/") + id + ".zvd.txt")).substr(0, 8), "00050000");
    }
}

// What a cart's end prints without a window has no empty lines: neither
// the gap the console shows before an error nor a format's own line end.
TEST(ExecHostile, ReportsWithoutAWindowHaveNoEmptyLines) {
    std::string many_tokens, long_code;
    for (int i = 0; i < 3000; i++) many_tokens += "x=1\n";
    while (long_code.size() <= 65536) long_code += "x = 1 -- " + std::string(90, 'a') + "\n";
    struct {
        std::string code;
        const char *printed;
    } cases[] = {
        {"cartdata('A')", "** cart data id: bad char\n** at report.zv:4\n"},
        {"flip() poke(0x8000, 1)", "** bad memory access\n** at report.zv:4\n"},
        {many_tokens, "** program too large\n** 9000 / 8192 tokens\n"},
        {long_code, "** program exceeds char limit\n** 65600 / 65536 chars\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.printed);
        write_cart("report.zv", c.code);
        program_result o = run_exec("report.zv");
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.printed);
    }
}

// A cart that claims a new id each time it runs itself again makes at most
// 256 new files in one run of the player, then stops with an error.
TEST(ExecHostile, NewCartDataFilesAreBounded) {
    fs::remove_all(appdata("cdata"));
    fs::create_directories(appdata("cdata"));
    write_cart("fill.zv", "n = tonum(stat(6)) or 0 cartdata('fill_' .. n) dset(0, n) run(tostr(n + 1))");
    program_result o = run_exec("fill.zv");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "** too many new cart data ids\n** at fill.zv:4\n");
    int files = 0;
    for (auto &entry : fs::directory_iterator(appdata("cdata"))) files += entry.is_regular_file();
    EXPECT_EQ(files, 256);
    EXPECT_TRUE(fs::exists(appdata("cdata/fill_255.zvd.txt")));
    std::string log = read_file(appdata("log.txt"));
    EXPECT_NE(log.find("refused: a cart has made 256 new cart data files in this run"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Links out of the folders

#ifndef _WIN32
// (Making links on Windows needs rights a test does not have.)

// Links put in the player's folders (a folder of carts unpacked from an
// archive may hold them) that lead out: no write of a cart follows them,
// and what they lead to stays as it was. Links that stay inside work.
TEST(ExecHostile, WritesNeverFollowALinkOutOfTheirFolder) {
    std::string outside = test_home() + "/outside";
    fs::remove_all(outside);
    fs::create_directories(outside + "/folder");
    write_file(outside + "/target", "precious\n");
    for (const char *folder : {"carts", "cdata", "cstore", "backup"}) {
        fs::remove_all(appdata(folder));
        fs::create_directories(appdata(folder));
    }
    auto link = [](const std::string &to, const std::string &at) {
        std::error_code error;
        fs::create_symlink(to, appdata(at), error);
        ASSERT_FALSE(error) << at;
    };
    link(outside + "/target", "cdata/victim.zvd.txt");
    link(outside + "/target", "cstore/victim.zv");
    link(outside + "/target", "cstore/victim.bin");
    link(outside + "/target", "carts/victim.zv");
    link(outside + "/folder", "carts/away");
    link(outside + "/nothing", "carts/dangling.zv");
    write_file(appdata("carts/backed.zv"), cart_text("-- backed"));
    link(outside + "/target", "backup/backed.zv");
    // Inside: a cart-data file that is a link to another in the folder.
    write_file(appdata("cdata/real.zvd.txt"), "");
    link(appdata("cdata/real.zvd.txt"), "cdata/inner.zvd.txt");

    struct {
        const char *code;
        const char *result;   // the assert's text: what the calls gave
    } cases[] = {
        {"cartdata('victim') dset(0, 7)", nullptr},
        {"a = cstore(0, 0, 8, 'victim.zv') b = cstore(0, 0, 8, 'victim.bin') assert(false, a .. b)", "** 00\n"},
        {"save('victim') save('victim.zv') save('away/x') save('dangling') save('backed') r = mkdir('away/d') "
         "assert(false, tostr(r))", "** 0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        write_file(appdata("carts/hostile.zv"), cart_text(c.code));
        program_result o = run_exec(appdata("carts/hostile.zv"));
        if (c.result) {
            EXPECT_EQ(last_line(o.out), c.result);
        }
        EXPECT_EQ(read_file(outside + "/target"), "precious\n");
        EXPECT_TRUE(fs::is_empty(outside + "/folder"));
        EXPECT_FALSE(fs::exists(outside + "/nothing"));
        EXPECT_EQ(read_file(appdata("carts/backed.zv")), cart_text("-- backed"));
    }
    for (const char *at : {"cdata/victim.zvd.txt", "cstore/victim.zv", "carts/victim.zv", "carts/away", "backup/backed.zv"})
        EXPECT_TRUE(fs::is_symlink(appdata(at))) << at;

    write_file(appdata("carts/inner.zv"), cart_text("cartdata('inner') dset(0, 9)"));
    program_result o = run_exec(appdata("carts/inner.zv"));
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(read_file(appdata("cdata/real.zvd.txt")).substr(0, 8), "00090000");
}

// Another program swapping a name in the folder between a file and a link
// to a file outside, as fast as it can, while a cart writes under that
// name (cstore in a loop; cart data saved as the cart runs itself again
// and again): no write ever reaches the file outside, and the writes made
// while the name is a file go on.
TEST(ExecHostile, ALinkSwappedInWhileACartWritesLeadsNoWriteOut) {
    std::string outside = test_home() + "/outside_race";
    fs::remove_all(outside);
    fs::create_directories(outside);
    write_file(outside + "/target", "precious\n");
    std::string zero_lines;
    for (int i = 0; i < 8; i++) zero_lines += std::string(64, '0') + "\n";
    struct {
        const char *what;
        const char *name;      // under the application-data folder
        std::string content;   // of the name while it is a file
        const char *code;
        const char *ended;     // how the run ends
    } cases[] = {
        {"cstore", "cstore/race.zv", cart_text("-- race"),
         "t = time() n = 0 ok = 0\n"
         "while time() - t < 3 do if cstore(0, 0, 64, 'race.zv') > 0 then ok += 1 end n += 1 end\n"
         "assert(false, ok > 0 and 'written' or 'never written')",
         "** written\n"},
        {"cart data", "cdata/race.zvd.txt", zero_lines,
         "n = tonum(stat(6)) or 0 cartdata('race') dset(0, n)\n"
         "if n < 100 then run(tostr(n + 1)) else assert(false, 'ran ' .. n) end",
         "** ran 100\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = appdata(c.name), folder = name.substr(0, name.rfind('/'));
        fs::remove_all(folder);
        fs::create_directories(folder);
        pid_t swapper = fork();
        ASSERT_GE(swapper, 0);
        if (swapper == 0) {
            std::string link_at = folder + "/.swap-link", file_at = folder + "/.swap-file";
            for (;;) {
                unlink(link_at.c_str());
                if (symlink((outside + "/target").c_str(), link_at.c_str()) == 0) rename(link_at.c_str(), name.c_str());
                if (FILE *f = std::fopen(file_at.c_str(), "w")) {
                    std::fwrite(c.content.data(), 1, c.content.size(), f);
                    std::fclose(f);
                    rename(file_at.c_str(), name.c_str());
                }
            }
        }
        write_cart("race.zv", c.code);
        program_result o = run_exec("race.zv");
        kill(swapper, SIGKILL);
        waitpid(swapper, nullptr, 0);
        EXPECT_EQ(last_line(o.out), c.ended);
        // (Only its start: what replaced it may be a whole cart.)
        EXPECT_EQ(read_file(outside + "/target").substr(0, 24), "precious\n");
    }
}
#endif

}  // namespace
