// The player as a program, against carts whose "__gc" finalizers call the
// console's functions. While a cart's script state is let go (the cart is
// run again, another takes its place, it stops on an error or runs out of
// memory, the player quits) its finalizers reach nothing: the run ends as
// the cart's own code says and nothing is written. Between frames, and
// when the cart's memory passes the limit in a coroutine, a finalizer is
// the cart's code like any other: whatever it calls, the run ends. In the
// sanitizer build a sanitizer's report ends a run with a status of its
// own, which no case expects.
#include "finalizer_calls.h"
#include "run_program.h"
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const program_name = "zorva" ZORVA_EXE_SUFFIX;

std::string player() { return std::string(ZORVA_BINARY_DIR) + "/" + program_name; }

std::string appdata(const std::string &name) { return test_home() + "/.ostrel/zorva/" + name; }

constexpr int SANITIZER_STATUS = 86;

// The sanitizers' options as the tests were given them, with a status of
// their own for any report.
std::vector<std::string> sanitizer_env() {
    std::vector<std::string> env;
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *given = std::getenv(name);
        std::string options = given && given[0] ? std::string(given) + ":" : "";
        env.push_back(std::string(name) + "=" + options + "halt_on_error=1:exitcode=" +
                      std::to_string(SANITIZER_STATUS));
    }
    return env;
}

program_result run_exec(const std::string &cart) {
    program_run how;
    how.directory = test_home();
    how.env = sanitizer_env();
    program_result r = run_program({player(), "-x", cart}, how);
#ifdef _WIN32
    for (size_t at; (at = r.out.find("\r\n")) != std::string::npos;) r.out.erase(at, 1);
#endif
    return r;
}

void write_cart(const std::string &path, const std::string &code) {
    write_file(path, "zorva cartridge // test\nversion 11\n__lua__\n" + code + "\n");
}

std::string replaced(std::string text, const std::string &word, const std::string &by) {
    for (size_t at; (at = text.find(word)) != std::string::npos;) text.replace(at, word.size(), by);
    return text;
}

std::set<std::string> appdata_entries() { return entries_but_log_and_settings(appdata("")); }

// A cart that makes an object with CALL in its finalizer, the other cart
// it may load in the carts folder, and the player's own files made by a
// first run.
class ExecFinalizers : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(appdata("carts"));
        write_cart(appdata("carts/other.zv"), "x = 1");
        write_cart(test_home() + "/quiet.zv", "x = 1");
        ASSERT_EQ(run_exec("quiet.zv").status, 0);
    }

    // Runs the cart made from the shape once for each call: the run ends
    // with the status and the lines given, and leaves the entries given (and
    // nothing else) in the application-data folder.
    void each_call_lets_go(const std::string &shape, int status, const std::string &printed,
                           const std::set<std::string> &made = {}) {
        for (const finalizer_call &call : finalizer_calls) {
            std::string code = replaced(shape, "CALL", call.code);
            SCOPED_TRACE(code);
            write_cart(test_home() + "/fin.zv", code);
            std::set<std::string> before = appdata_entries();
            program_result o = run_exec("fin.zv");
            EXPECT_EQ(o.status, status);
            EXPECT_EQ(o.out, printed);
            std::set<std::string> after = appdata_entries(), new_entries;
            for (const std::string &entry : after)
                if (!before.count(entry)) new_entries.insert(entry);
            EXPECT_EQ(new_entries, made);
            for (const std::string &entry : new_entries) fs::remove_all(appdata(entry));
        }
    }

    // Runs the cart made from the shape once for each call, which the cart
    // makes as its own code would: the run ends as that call says.
    void each_call_acts(const std::string &shape) {
        for (const finalizer_call &call : finalizer_calls) {
            std::string code = replaced(shape, "CALL", call.code);
            SCOPED_TRACE(code);
            write_cart(test_home() + "/fin.zv", code);
            program_result o = run_exec("fin.zv");
            EXPECT_EQ(o.status, call.stops_with[0] ? 1 : 0);
            EXPECT_EQ(o.out, call.stops_with);
        }
    }
};

// The three lines that freed the working cart under the run that was
// starting it.
TEST_F(ExecFinalizers, ALoadInAFinalizerOfTheRunBeforeLoadsNothing) {
    write_cart(test_home() + "/again.zv", "if stat(6) == \"second\" then stop() end\n"
                                          "setmetatable({}, {__gc = function() load(\"other.zv\") end})\n"
                                          "run(\"second\")");
    program_result o = run_exec("again.zv");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
}

// The cart runs itself again: the old state goes as the new run starts.
TEST_F(ExecFinalizers, RunLetsTheOldStateGo) {
    each_call_lets_go("if stat(6) == '' then keep = setmetatable({}, {__gc = function() CALL end}) run('again') end",
                      0, "");
}

// Another cart takes its place.
TEST_F(ExecFinalizers, LoadAndRunLetTheOldStateGo) {
    each_call_lets_go("keep = setmetatable({}, {__gc = function() CALL end}) load('other.zv') run()", 0, "");
}

// An error the shell reports stops the cart and lets its state go; an
// error of the cart's code stops it, and the player quits.
TEST_F(ExecFinalizers, AnErrorLetsTheStateGo) {
    each_call_lets_go("keep = setmetatable({}, {__gc = function() CALL end})\ncartdata('a') cartdata('b') flip()", 1,
                      "** cartdata() can only be called once\n** at fin.zv:5\n", {"cdata/a.zvd.txt"});
    each_call_lets_go("keep = setmetatable({}, {__gc = function() CALL end})\nx = nil + 1", 1,
                      "** runtime error line 2 tab 0\n** at fin.zv:5\n** x = nil + 1\n** attempt to perform arithmetic on a nil value\n");
}

// Memory past the limit after every collection: the cart is dropped.
TEST_F(ExecFinalizers, TheMemoryLimitLetsTheStateGo) {
    each_call_lets_go("keep = setmetatable({}, {__gc = function() CALL end})\n"
                      "t = {} while true do add(t, {1, 2, 3, 4}) end",
                      1, "** out of memory\n");
}

// The cart stops; the player quits.
TEST_F(ExecFinalizers, TheEndLetsTheStateGo) {
    each_call_lets_go("keep = setmetatable({}, {__gc = function() CALL end}) stop()", 0, "");
}

// A finalizer run between frames.
TEST_F(ExecFinalizers, BetweenFramesAFinalizerActsAsTheCart) {
    each_call_acts("if stat(6) == '' then setmetatable({}, {__gc = function() CALL end}) for i = 1, 3 do flip() end end");
}

// A finalizer run while the cart's coresume waits for its coroutine: in
// the collection between frames when the coroutine ran past the frame's
// budget, and in the collection for the memory limit that the coroutine
// passed (the cart keeps nearly 2 MB in a list, which never grows by
// much at once; a second finalizer says when the collection came). The
// coroutine goes on after it.
TEST_F(ExecFinalizers, WhileACoroutineWaitsAFinalizerActsAsTheCart) {
    const struct {
        const char *before, *coroutine;
    } waits[] = {
        {"", "local n = 0 for k = 1, 20 do for i = 1, 20000 do n += 1 end end"},
        {"while stat(0) < 1950 do keep = {keep, 1, 2, 3} end flip()",
         "while not collected do local t = {1, 2, 3, 4} end"},
    };
    for (const auto &wait : waits) {
        // (The loop's own variables take the place of the new objects, so
        // that nothing keeps them.)
        std::string shape = "if stat(6) == '' then\n"
                            " BEFORE\n"
                            " co = cocreate(function() COROUTINE done = true end)\n"
                            " setmetatable({}, {__gc = function() CALL end})\n"
                            " setmetatable({}, {__gc = function() collected = true end})\n"
                            " for i = 1, 1 do while costatus(co) ~= 'dead' do coresume(co) end end\n"
                            " assert(done, 'the coroutine did not finish')\n"
                            "end";
        each_call_acts(replaced(replaced(shape, "BEFORE", wait.before), "COROUTINE", wait.coroutine));
    }
}

}  // namespace
