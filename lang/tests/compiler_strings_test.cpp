// The strings the compiler holds while it reads a source (names, string
// literals, the token just read when a function closes) stay reachable by
// the collector for as long as it holds them. The sources are compiled
// with the collector at its most eager, so that anything left unanchored
// is collected (and its memory used again) before the compiler reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script_run.h"

namespace {

// A name of n characters (n >= 2) that differs from the others by i.
std::string long_name(int n, int i) {
    std::string digits = std::to_string(i);
    return "T" + std::string(n - 1 - digits.size(), '0') + digits;
}

// Runs source with a collection cycle at every point where the compiler
// and the machine may collect.
ScriptResult run_eagerly(const std::string &source) {
    ScriptState s;
    lua_gc(s.L, LUA_GCSETPAUSE, 0);
    lua_gc(s.L, LUA_GCSETSTEPMUL, 1000000);
    return s.run(source);
}

// Calls of names nothing defined print the name and their argument.
const char *const calls_print =
    "setmetatable(_ENV, {__index = function(_, k) return function(s) out(k, s) end end})\n";

struct family {
    const char *what;
    // Line i of the source, with NAME standing for its name.
    std::string (*line)(const std::string &name, int i);
    // What line i prints.
    std::string (*printed)(const std::string &name, int i);
};

const family families[] = {
    // The name after the end of a function is the first token read once
    // its constant cache is gone.
    {"call after a function",
     [](const std::string &name, int i) { return "function f() end " + name + " \"s" + std::to_string(i) + "\"\n"; },
     [](const std::string &name, int i) { return name + " s" + std::to_string(i) + "\n"; }},
    {"assignment after nested functions",
     [](const std::string &name, int i) {
         return "function f() local function g() return function() end end end " + name + " = " + std::to_string(i) +
                " out(" + name + ")\n";
     },
     [](const std::string &, int i) { return std::to_string(i) + "\n"; }},
    {"long string literals",
     [](const std::string &name, int i) {
         return "local t = {function() end, " + name + "}\n" + name + " [[" + name + " literal " +
                std::to_string(i) + "]]\n";
     },
     [](const std::string &name, int i) { return name + " " + name + " literal " + std::to_string(i) + "\n"; }},
    {"method of a long name",
     [](const std::string &name, int i) {
         return "local " + name + " = {} function " + name + ".m() return function() end end out(" +
                name + ".m and " + std::to_string(i) + ")\n";
     },
     [](const std::string &, int i) { return std::to_string(i) + "\n"; }},
    {"upvalues of long names",
     [](const std::string &name, int i) {
         return "do local " + name + " = " + std::to_string(i) + " local function g() return function() return " +
                name + " end end out(g()()) end\n";
     },
     [](const std::string &, int i) { return std::to_string(i) + "\n"; }},
};

TEST(CompilerStrings, SurviveCollectionsWhileTheCompilerHoldsThem) {
    // Around the longest interned name, and well past it.
    for (int length : {8, 40, 41, 45, 70}) {
        for (const family &f : families) {
            SCOPED_TRACE(std::string(f.what) + ", names of " + std::to_string(length));
            std::string source = calls_print, expected;
            for (int i = 0; i < 60; i++) {
                std::string name = long_name(length, i);
                source += f.line(name, i);
                expected += f.printed(name, i);
            }
            ScriptResult r = run_eagerly(source);
            ASSERT_EQ(r.status, LUA_OK) << r.error;
            EXPECT_EQ(r.out, expected);
        }
    }
}

// The source that showed the fault: fifty functions, each followed by a
// call of a new 45-character name with a string.
TEST(CompilerStrings, ACallOfALongNameAfterEachFunction) {
    std::string source = calls_print, expected;
    for (int i = 0; i < 50; i++) {
        char line[128];
        std::snprintf(line, sizeof line, "function f() end T%044d \"s%d\"\n", i, i);
        source += line;
        std::snprintf(line, sizeof line, "T%044d s%d\n", i, i);
        expected += line;
    }
    ScriptResult r = run_eagerly(source);
    ASSERT_EQ(r.status, LUA_OK) << r.error;
    EXPECT_EQ(r.out, expected);
}

// A syntax error right after a function names the token it met.
TEST(CompilerStrings, ErrorsNearTheTokenAfterAFunction) {
    std::string name = long_name(50, 7);
    ScriptResult r = run_eagerly("function f() end " + name + " 1");
    EXPECT_EQ(r.status, LUA_ERRSYNTAX);
    EXPECT_EQ(r.error, "script:1: syntax error near '1'");
    r = run_eagerly("x = function() end \"" + name + "\"");
    EXPECT_EQ(r.status, LUA_ERRSYNTAX);
    EXPECT_EQ(r.error, "script:1: unexpected symbol near '\"" + name + "\"'");
}

} // namespace
