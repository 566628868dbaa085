// The collector: counts, weak tables, ephemerons, finalizers written as
// host functions, and the generational mode.
#include <gtest/gtest.h>

#include <vector>

#include "base_script.h"
#include "ldo.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "lua_test_util.h"

// Number of entries of the table at idx.
static int entries(lua_State *L, int idx) {
    int n = 0;
    idx = lua_absindex(L, idx);
    lua_pushnil(L);
    while (lua_next(L, idx)) n++, lua_pop(L, 1);
    return n;
}

static void setmode(lua_State *L, int idx, const char *mode) {
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, idx);
}

class GcModes : public ::testing::TestWithParam<int> {};

TEST_P(GcModes, WeakTablesAndEphemerons) {
    TestState s;
    lua_State *L = s.L;
    lua_gc(L, GetParam(), 0);
    lua_newtable(L); // 1: weak values
    setmode(L, 1, "v");
    lua_newtable(L); // 2: weak keys (ephemeron)
    setmode(L, 2, "k");
    lua_newtable(L); // 3: a kept object
    // weak values: a collectable value goes, a kept one and a string stay
    lua_newtable(L);
    lua_setfield(L, 1, "gone");
    lua_pushvalue(L, 3);
    lua_setfield(L, 1, "kept");
    lua_pushstring(L, "strings are values");
    lua_setfield(L, 1, "str");
    lua_newtable(L);
    lua_rawseti(L, 1, 1); // array part too
    // ephemeron: an entry whose value refers to its own key goes; an
    // entry with a kept key stays, and keeps its value alive.
    lua_newtable(L);          // key k
    lua_newtable(L);          // value v = {k}
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 1);
    lua_rawset(L, 2);         // eph[k] = v
    lua_pushvalue(L, 3);
    lua_newtable(L);
    lua_rawset(L, 2);         // eph[kept] = {}
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(entries(L, 1), 2);
    lua_getfield(L, 1, "kept");
    EXPECT_TRUE(lua_rawequal(L, -1, 3));
    lua_pop(L, 1);
    lua_getfield(L, 1, "gone");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(entries(L, 2), 1);
    lua_pushvalue(L, 3);
    lua_rawget(L, 2);
    EXPECT_TRUE(lua_istable(L, -1));
}

INSTANTIATE_TEST_SUITE_P(GcIncrementalAndGenerational, GcModes, ::testing::Values(LUA_GCINC, LUA_GCGEN));

TEST(GcCounts, CountsAreBytesAndKilobytes) {
    TestState s;
    lua_State *L = s.L;
    int kb = lua_gc(L, LUA_GCCOUNT, 0);
    int b = lua_gc(L, LUA_GCCOUNTB, 0);
    EXPECT_EQ((size_t)kb * 1024 + (size_t)b, s.alloc.live);
    lua_gc(L, LUA_GCSTOP, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    ASSERT_TRUE(lua_checkstack(L, 2000));
    for (int i = 0; i < 2000; i++) lua_newtable(L);
    int grown = lua_gc(L, LUA_GCCOUNT, 0);
    EXPECT_GT(grown, kb + 50);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCRESTART, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0), kb + 40); // the stack keeps the room it was given
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
}

TEST(GcIncremental, StepsFinishCyclesAndKeepLiveData) {
    TestState s;
    lua_State *L = s.L;
    lua_newtable(L); // live data, changed while the collector runs
    for (int i = 1; i <= 20000; i++) {
        lua_newtable(L);
        lua_pushnumber(L, fx(i & 0x3FFF));
        lua_setfield(L, -2, "v");
        lua_rawseti(L, 1, (i % 500) + 1); // replaces older entries
        lua_pushfstring(L, "garbage %d", i);
        lua_pop(L, 1);
        if (i % 50 == 0) lua_gc(L, LUA_GCSTEP, 1);
    }
    for (int i = 1; i <= 500; i++) {
        lua_rawgeti(L, 1, i);
        ASSERT_TRUE(lua_istable(L, -1)) << i;
        lua_getfield(L, -1, "v");
        EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
        lua_pop(L, 2);
    }
}

// lua_tolstring turns a number into a string where it stands, an upvalue
// included: a closure already traversed (black) must not be left pointing
// to the new, unmarked string.
static int upvalue_text(lua_State *L) {
    lua_pushstring(L, lua_tostring(L, lua_upvalueindex(1)));
    return 1;
}

TEST(GcIncremental, NumberUpvalueConvertedToTextStaysMarked) {
    TestState s;
    lua_State *L = s.L;
    lua_pushnumber(L, fx(42));
    lua_pushcclosure(L, upvalue_text, 1);
    GCObject *closure = gcvalue(L->top - 1);
    lua_gc(L, LUA_GCSTOP, 0); // no steps of its own: the cycle stays where it is
    luaC_runtilstate(L, bitmask(GCSpropagate)); // a cycle under way...
    l_setbit(closure->marked, BLACKBIT);       // ...that has traversed the closure
    resetbits(closure->marked, WHITEBITS);
    lua_call(L, 0, 1);
    EXPECT_STREQ(lua_tostring(L, -1), "42");
    const TValue *up = &gco2ccl(closure)->upvalue[0];
    ASSERT_TRUE(ttisstring(up));
    EXPECT_FALSE(iswhite(gcvalue(up)));
}

static int finalized = 0;
static int count_gc(lua_State *L) {
    finalized++;
    lua_getfield(L, 1, "id"); // the object is whole again inside
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    return 0;
}

static void newfinalizable(lua_State *L, lua_CFunction gc, int id) {
    lua_newtable(L);
    lua_pushnumber(L, fx(id));
    lua_setfield(L, -2, "id");
    lua_newtable(L);
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
}

TEST(GcFinalizers, RunOnceForUnreachableObjects) {
    TestState s;
    lua_State *L = s.L;
    finalized = 0;
    newfinalizable(L, count_gc, 1); // kept
    for (int i = 2; i <= 10; i++) {
        newfinalizable(L, count_gc, i);
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(finalized, 9);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(finalized, 9);
    lua_close(s.L); // closing runs the rest
    s.L = nullptr;
    EXPECT_EQ(finalized, 10);
}

// The host's guard is asked before each finalizer, in collections and at
// close; a refused one is never called and its object goes all the same.
TEST(GcFinalizers, AGuardMayLetObjectsGoUncalled) {
    TestState s;
    lua_State *L = s.L;
    finalized = 0;
    static int asked;
    asked = 0;
    lua_setfinalizerguard(L, [](void *, lua_State *) { return ++asked % 2; }, nullptr);
    for (int i = 1; i <= 10; i++) {
        newfinalizable(L, count_gc, i);
        lua_pop(L, 1);
    }
    newfinalizable(L, count_gc, 11); // kept until the close
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(asked, 10);
    EXPECT_EQ(finalized, 5);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(asked, 10);   // the refused ones are gone
    lua_setfinalizerguard(L, [](void *, lua_State *) { return ++asked, 0; }, nullptr);
    lua_close(s.L);
    s.L = nullptr;
    EXPECT_EQ(asked, 11);
    EXPECT_EQ(finalized, 5);
}

TEST(GcFinalizers, ResurrectedObjectsLeaveWeakValuesButStayAsKeys) {
    TestState s;
    lua_State *L = s.L;
    finalized = 0;
    lua_newtable(L);
    setmode(L, 1, "v");
    lua_newtable(L);
    setmode(L, 2, "k");
    newfinalizable(L, count_gc, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, 1, "obj"); // weak value
    lua_pushboolean(L, 1);
    lua_rawset(L, 2); // weak key
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(entries(L, 1), 0); // cleared before resurrection
    lua_gc(L, LUA_GCCOLLECT, 0);
    int after2 = entries(L, 2);
    lua_gc(L, LUA_GCCOLLECT, 0);
    int after3 = entries(L, 2);
    EXPECT_EQ(after2, 0) << after3; // gone once finalized and collected
}

struct GcReport {
    std::vector<std::string> messages;
    static void fn(void *ud, lua_State *, const char *msg) { static_cast<GcReport *>(ud)->messages.push_back(msg); }
};

static int failing_gc(lua_State *L) {
    lua_pushstring(L, "oops");
    return lua_error(L);
}
static int failing_gc_table(lua_State *L) {
    lua_newtable(L);
    return lua_error(L);
}

TEST(GcFinalizers, ErrorsAreReportedOutsideProtectedCalls) {
    TestState s;
    lua_State *L = s.L;
    GcReport report;
    lua_setgcerrorf(L, GcReport::fn, &report);
    newfinalizable(L, failing_gc, 1);
    newfinalizable(L, failing_gc_table, 2);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0); // as the console does between frames
    ASSERT_EQ(report.messages.size(), 2u);
    std::sort(report.messages.begin(), report.messages.end());
    EXPECT_EQ(report.messages[0], "error in __gc metamethod (no message)");
    EXPECT_EQ(report.messages[1], "error in __gc metamethod (oops)");
    EXPECT_EQ(lua_gettop(L), 0);
    // The state goes on working.
    lua_pushstring(L, "fine");
    EXPECT_STREQ(lua_tostring(L, -1), "fine");
}

// Failing finalizers run by lua_close print nothing; a handler, when there
// is one, still hears of them.
TEST(GcFinalizers, ErrorsAtCloseAreQuiet) {
    for (bool handler : {false, true}) {
        GcReport report;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            TestState s;
            if (handler) lua_setgcerrorf(s.L, GcReport::fn, &report);
            newfinalizable(s.L, failing_gc, 1);
            newfinalizable(s.L, failing_gc_table, 2);
            lua_setglobal(s.L, "kept");
        } // closes the state
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(report.messages.size(), handler ? 2u : 0u);
    }
}

TEST(GcFinalizers, ErrorsPropagateInsideProtectedCalls) {
    TestState s;
    lua_State *L = s.L;
    GcReport report;
    lua_setgcerrorf(L, GcReport::fn, &report);
    newfinalizable(L, failing_gc, 1);
    lua_pop(L, 1);
    std::string msg;
    auto collect = [](lua_State *L) -> int {
        lua_gc(L, LUA_GCCOLLECT, 0);
        return 0;
    };
    EXPECT_EQ(pcall_cfunc(L, collect, &msg), LUA_ERRGCMM);
    EXPECT_EQ(msg, "error in __gc metamethod (oops)");
    EXPECT_TRUE(report.messages.empty());
}

static lua_Hook seen_hook;
static int seen_mask, seen_count;
static int inspect_gc(lua_State *L) {
    seen_hook = lua_gethook(L);
    seen_mask = lua_gethookmask(L);
    seen_count = lua_gethookcount(L);
    return 0;
}
// Stands for a finalizer whose instructions use up the budget: the
// interpreter calls the count hook when the count runs out.
static int endless_gc(lua_State *L) {
    for (;;) luaD_hook(L, LUA_HOOKCOUNT, -1);
}

TEST(GcFinalizers, RunWithoutHostHooksUnderABudget) {
    TestState s;
    lua_State *L = s.L;
    lua_Hook host_hook = [](lua_State *, lua_Debug *) { ADD_FAILURE() << "host hook ran in a finalizer"; };
    lua_sethook(L, host_hook, LUA_MASKCOUNT | LUA_MASKCALL, 1024);
    EXPECT_EQ(lua_setfinalizerbudget(L, 5000), 1000000);
    newfinalizable(L, inspect_gc, 1);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_NE(seen_hook, host_hook);
    EXPECT_NE(seen_hook, nullptr);
    EXPECT_EQ(seen_mask, LUA_MASKCOUNT);
    EXPECT_GT(seen_count, 0);
    EXPECT_LE(seen_count, 5000);
    // Restored afterwards.
    EXPECT_EQ(lua_gethook(L), host_hook);
    EXPECT_EQ(lua_gethookmask(L), LUA_MASKCOUNT | LUA_MASKCALL);
    EXPECT_EQ(lua_gethookcount(L), 1024);

    GcReport report;
    lua_setgcerrorf(L, GcReport::fn, &report);
    newfinalizable(L, endless_gc, 2);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0); // returns instead of hanging
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0], "error in __gc metamethod (finalizer ran past its instruction budget)");
    lua_sethook(L, nullptr, 0, 0);
}

// The console collects between the slices of a cart, while the cart's
// coroutine is suspended: by a yielding count hook, or in a host function.
// Its finalizers run on that thread and call host functions; the thread
// must resume afterwards as if nothing had happened.
static void yield_every_slice(lua_State *L, lua_Debug *) { lua_yield(L, 0); }

TEST(GcFinalizers, RunOnASuspendedCart) {
    BaseState s(false);
    lua_State *L = s.L;
    GcReport report;
    lua_setgcerrorf(L, GcReport::fn, &report);
    const std::string source =
        "count = 0\n"
        "local function fin(o) count = count + 1 assert(type(o) == 'table') end\n"
        "for i = 1, 3000 do setmetatable({}, {__gc = fin}) end\n"
        "setmetatable({}, {__gc = function() assert(false, 'boom') end})\n"
        "local got = yield(7)\n"
        "out('resumed with', got)\n";
    ASSERT_EQ(zorva_load_source(L, source.data(), source.size(), "=cart"), LUA_OK);
    lua_sethook(L, yield_every_slice, LUA_MASKCOUNT, 1000);
    int status, slices = 0;
    while ((status = lua_resume(L, nullptr, 0)) == LUA_YIELD) {
        slices++;
        int top = lua_gettop(L);
        lua_gc(L, LUA_GCCOLLECT, 0);
        ASSERT_EQ(lua_gettop(L), top);
        if (top == 1) { // yielded by the script: answer it
            ASSERT_EQ(lua_tonumber(L, 1), fx(7));
            lua_settop(L, 0);
            lua_pushnumber(L, fx(9));
            lua_sethook(L, nullptr, 0, 0);
            status = lua_resume(L, nullptr, 1);
            break;
        }
    }
    ASSERT_EQ(status, LUA_OK) << lua_tostring(L, -1);
    EXPECT_GT(slices, 2);
    EXPECT_EQ(s.out, "resumed with 9\n");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getglobal(L, "count");
    EXPECT_EQ(lua_tonumber(L, -1), fx(3000));
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0], "error in __gc metamethod (boom)");
}

// A finalizer's budget covers everything it runs: catching the error that
// stops it, or spending it in coroutines, gets it no further.
TEST(GcFinalizers, BudgetCoversCatchingAndCoroutines) {
    struct Case {
        const char *name, *finalizer;
    } cases[] = {
        {"loop", "spin()"},
        {"pcall", "while n < 5000 do n = n + 1 pcall(spin) end"},
        {"coroutines", "while n < 5000 do n = n + 1 coresume(cocreate(spin)) end"},
        {"nested", "coresume(cocreate(function() while n < 5000 do n = n + 1 "
                   "coresume(cocreate(spin)) end end)) while n < 5000 do n = n + 1 end"},
        {"handler", "while n < 5000 do n = n + 1 xpcall(spin, spin) end"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BaseState s;
        GcReport report;
        lua_setgcerrorf(s.L, GcReport::fn, &report);
        lua_setfinalizerbudget(s.L, 20000);
        std::string source = std::string("n = 0 function spin() while true do end end "
                                         "setmetatable({}, {__gc = function() ") +
                             c.finalizer + " end})";
        ASSERT_EQ(s.run(source), "");
        lua_gc(s.L, LUA_GCCOLLECT, 0);
        lua_getglobal(s.L, "n");
        zorva_fixed n = lua_tonumber(s.L, -1);
        // Each turn of the loops costs the whole budget, or stops at once.
        EXPECT_LT(n, fx(1000));
        ASSERT_EQ(report.messages.size(), 1u);
        EXPECT_EQ(report.messages[0], "error in __gc metamethod (finalizer ran past its instruction budget)");
        // The next finalizer has a whole budget of its own.
        EXPECT_EQ(s.run("setmetatable({}, {__gc = function() for i = 1, 1000 do n = i end end}) n = 0"), "");
        lua_gc(s.L, LUA_GCCOLLECT, 0);
        lua_getglobal(s.L, "n");
        EXPECT_EQ(lua_tonumber(s.L, -1), fx(1000));
        EXPECT_EQ(report.messages.size(), 1u);
    }
}

static int host_hook_calls = 0;
static void count_host_hook(lua_State *, lua_Debug *) { host_hook_calls++; }

// A coroutine made inside a finalizer belongs to the cart: outside the
// finalizer it runs under the host's hooks, not the finalizer's budget.
TEST(GcFinalizers, CoroutinesMadeInsideKeepTheHostHooks) {
    BaseState s(false);
    lua_State *L = s.L;
    lua_setfinalizerbudget(L, 10000);
    lua_sethook(L, count_host_hook, LUA_MASKCOUNT, 100);
    ASSERT_EQ(s.run("setmetatable({}, {__gc = function() saved = cocreate(function() "
                    "local n = 0 for i = 1, 30000 do n = n + 1 end out(n) end) end})"),
              "");
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getglobal(L, "saved");
    lua_State *co = lua_tothread(L, -1);
    ASSERT_NE(co, nullptr);
    EXPECT_EQ(lua_gethook(co), count_host_hook);
    EXPECT_EQ(lua_gethookmask(co), LUA_MASKCOUNT);
    EXPECT_EQ(lua_gethookcount(co), 100);
    lua_settop(L, 0);
    host_hook_calls = 0;
    EXPECT_EQ(s.run("out(coresume(saved))"), "30000\ntrue\n");
    EXPECT_GT(host_hook_calls, 30000 / 100);
    lua_sethook(L, nullptr, 0, 0);
}

TEST(GcFinalizers, YieldingInsideIsRefused) {
    TestState s;
    lua_State *L = s.L;
    GcReport report;
    lua_setgcerrorf(L, GcReport::fn, &report);
    newfinalizable(L, [](lua_State *L) -> int { return lua_yield(L, 0); }, 1);
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(report.messages.size(), 1u);
    EXPECT_EQ(report.messages[0], "error in __gc metamethod (attempt to yield from outside a coroutine)");
}

TEST(GcGenerational, OldObjectsKeepNewOnes) {
    TestState s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCGEN, 0);
    lua_newtable(L); // becomes old
    lua_gc(L, LUA_GCSTEP, 0);
    lua_gc(L, LUA_GCSTEP, 0);
    for (int round = 0; round < 50; round++) {
        // New objects reachable only from the old table (through the
        // barrier) and from an old userdata's user value.
        lua_newtable(L);
        lua_pushnumber(L, fx(round));
        lua_setfield(L, -2, "round");
        lua_rawseti(L, 1, round + 1);
        for (int i = 0; i < 200; i++) lua_newtable(L), lua_pop(L, 1);
        lua_gc(L, LUA_GCSTEP, 0);
    }
    for (int round = 0; round < 50; round++) {
        lua_rawgeti(L, 1, round + 1);
        ASSERT_TRUE(lua_istable(L, -1));
        lua_getfield(L, -1, "round");
        EXPECT_EQ(lua_tonumber(L, -1), fx(round));
        lua_pop(L, 2);
    }
    lua_gc(L, LUA_GCINC, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_rawgeti(L, 1, 50);
    EXPECT_TRUE(lua_istable(L, -1));
}

// The collector's pace against Lua 5.2's with the same settings (pause 200,
// step multiplier 200): each program measures the heap as it runs, and
// lua5.2 gave the figures in the comments for the same text (run with
// "out = print"). Within 10% of them.

// The figures are lua5.2's on 64-bit Linux: where objects are of other
// sizes (32-bit builds), the same program makes other heaps.
static const bool objects_as_lua_measured = sizeof(void *) == 8;
static const char *const other_object_sizes = "the bounds are lua5.2's heap sizes on 64-bit, whose objects are larger";

// The numbers that source prints, run on a fresh state.
static std::vector<double> numbers_printed(const std::string &source) {
    BaseState s;
    std::string text = s.run(source);
    std::vector<double> v;
    const char *p = text.c_str();
    char *end;
    for (double d = std::strtod(p, &end); end != p; d = std::strtod(p, &end)) {
        v.push_back(d);
        p = end;
    }
    if (v.empty()) ADD_FAILURE() << text;
    return v;
}

// A steady live set of about 250 KB and a stream of short-lived tables.
TEST(GcPacing, PeakWithASteadyLiveSet) {
    if (!objects_as_lua_measured) GTEST_SKIP() << other_object_sizes;
    std::vector<double> v = numbers_printed("local live = {}\n"
                            "for i = 1, 2000 do live[i] = {i, i, i} end\n"
                            "collectgarbage()\n"
                            "local peak = 0\n"
                            "for r = 1, 20 do\n"
                            "  for j = 1, 10000 do\n"
                            "    local junk = {j, j}\n"
                            "    live[j % 2000 + 1] = {j, j, j}\n"
                            "    local kb = collectgarbage('count')\n"
                            "    if kb > peak then peak = kb end\n"
                            "  end\n"
                            "end\n"
                            "out(peak)\n");
    ASSERT_EQ(v.size(), 1u);
    const double lua_peak = 980.8; // KB
    EXPECT_NEAR(v[0], lua_peak, lua_peak * 0.10);
}

// Lua 5.2's own test of the pace: with the collector stopped the heap grows
// to three times the live set; restarted, the collector must bring it back
// under twice the live set while the program goes on allocating.
TEST(GcPacing, RestartedCollectorCatchesUp) {
    if (!objects_as_lua_measured) GTEST_SKIP() << other_object_sizes;
    std::vector<double> v = numbers_printed("local live = {}\n"
                            "for i = 1, 3000 do live[i] = {i} end\n"
                            "collectgarbage()\n"
                            "collectgarbage()\n"
                            "local x = collectgarbage('count')\n"
                            "collectgarbage('stop')\n"
                            "repeat local a = {} until collectgarbage('count') > 3 * x\n"
                            "collectgarbage('restart')\n"
                            "local rounds, peak, kb = 0, 0, 0\n"
                            "repeat\n"
                            "  local a = {}\n"
                            "  rounds = rounds + 1\n"
                            "  kb = collectgarbage('count')\n"
                            "  if kb > peak then peak = kb end\n"
                            "until kb <= 2 * x or rounds == 30000\n"
                            "out(x, rounds, peak)\n");
    ASSERT_EQ(v.size(), 3u);
    const double lua_rounds = 8480, lua_peak = 1273.5; // with a live set of 298 KB
    EXPECT_LE(v[1], lua_rounds * 1.10) << "live set " << v[0] << " KB";
    EXPECT_NEAR(v[2], lua_peak, lua_peak * 0.10);
}

// A collection started by an allocation sees only the live registers of the
// running function: a value left in a register above them by a finished
// statement is garbage, as in Lua 5.2.
TEST(GcIncremental, DeadRegistersKeepNothing) {
    BaseState s;
    EXPECT_EQ(s.run("local weak = setmetatable({}, {__mode = 'v'})\n"
                    "local function run()\n"
                    "  do\n"
                    "    local a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12\n"
                    "    weak[1] = {} -- made in a register above the twelve\n"
                    "  end\n"
                    "  for i = 1, 20000 do local t = {} end\n"
                    "  return weak[1] == nil\n"
                    "end\n"
                    "out(run())\n"),
              "true\n");
}

// The call records of a deep recursion are memory that the thread keeps
// alive: counted as such, the collector's cycles grow with the logarithm of
// the depth instead of coming at every call. A weak key, put back whenever a
// cycle has cleared it, counts the cycles.
TEST(GcPacing, DeepRecursionCollectsRarely) {
    std::vector<double> v = numbers_printed("local weak = setmetatable({}, {__mode = 'k'})\n"
                            "local cycles, depth = 0, 0\n"
                            "local function f()\n"
                            "  depth = depth + 1\n"
                            "  if next(weak) == nil then cycles = cycles + 1 weak[{}] = true end\n"
                            "  if depth < 30000 then f() end\n"
                            "end\n"
                            "f()\n"
                            "out(depth, cycles)\n");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], 30000);
    EXPECT_LE(v[1], 20); // lua5.2: 6
}

// The string table's buckets after it grows or shrinks hold their strings
// in the order that taking the old buckets one by one, and each chain from
// its head onto the heads of the new buckets, gives: a sweep frees dead
// strings in that order, so the allocator sees its calls in that order.
TEST(GcStrings, TableResizesKeepTheOrderOfEveryBucket) {
    TestState s;
    lua_State *L = s.L;
    stringtable *tb = &G(L)->strt;
    lua_newtable(L);
    for (int i = 0; i < 3000; i++) {
        lua_pushfstring(L, "s%d", i * 7919);
        lua_rawseti(L, 1, i + 1);
    }
    auto buckets = [&] {
        std::vector<std::vector<GCObject *>> b(tb->size);
        for (int i = 0; i < tb->size; i++)
            for (GCObject *o = tb->hash[i]; o != nullptr; o = o->next) b[i].push_back(o);
        return b;
    };
    auto resized = [](const std::vector<std::vector<GCObject *>> &old, int newsize) {
        std::vector<std::vector<GCObject *>> b(newsize);
        for (const auto &chain : old)
            for (GCObject *o : chain) {
                auto &into = b[lmod(gco2ts(o)->hash, newsize)];
                into.insert(into.begin(), o);
            }
        return b;
    };
    lua_gc(L, LUA_GCCOLLECT, 0); // no sweep under way, nothing dead
    lua_gc(L, LUA_GCSTOP, 0);
    int start = tb->size;
    for (int newsize : {start * 2, start * 4, start * 2, start, start * 2, start / 2, start * 2}) {
        auto expected = resized(buckets(), newsize);
        luaS_resize(L, newsize);
        ASSERT_EQ(tb->size, newsize);
        EXPECT_TRUE(buckets() == expected) << newsize;
    }
}
