// CPU accounting: the count hook, charging, the soft yield, the error line
// and the reset of a state after a failed run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "script_run.h"
#include "zorva_hooks.h"

namespace {

int hook_calls = 0;
int yield_every = 0; // the hook yields on every n-th call (0: never)

void counting_hook(lua_State *L, lua_Debug *ar) {
    EXPECT_EQ(ar->event, LUA_HOOKCOUNT);
    hook_calls++;
    if (yield_every > 0 && hook_calls % yield_every == 0) lua_yield(L, 0);
}

// A computation whose result changes if any instruction is lost or run
// twice.
const char *const kMixer =
    "local h = 7\n"
    "local t = {}\n"
    "for i = 1, 300 do\n"
    "  h = (h * 3 + i) % 1021\n"
    "  t[i % 17 + 1] = (t[i % 17 + 1] or 0) + h\n"
    "  local s = 'k' .. (h % 5)\n"
    "  t[s] = (t[s] or 0) + 1\n"
    "end\n"
    "local sum = 0\n"
    "for k, v in pairs(t) do if type(k) == 'number' then sum = (sum + v) % 30000 end end\n"
    "out(h, sum, t.k0, t.k1, t.k4)\n";

struct HookRun {
    ScriptResult result;
    int calls;
};

HookRun run_hooked(const char *src, int count, int every) {
    ScriptState s;
    hook_calls = 0;
    yield_every = every;
    lua_sethook(s.L, counting_hook, LUA_MASKCOUNT, count);
    HookRun r{s.run(src), 0};
    r.calls = hook_calls;
    yield_every = 0;
    return r;
}

} // namespace

// With a base count of 1 the hook runs before every instruction; yielding
// from it and resuming must neither skip nor repeat one.
TEST(CpuAccount, HookYieldsLoseNoInstruction) {
    ScriptResult plain = run_script(kMixer);
    ASSERT_EQ(plain.status, LUA_OK) << plain.error;
    HookRun counted = run_hooked(kMixer, 1, 0);
    EXPECT_EQ(counted.result.out, plain.out);
    int instructions = counted.calls;
    EXPECT_GT(instructions, 3000);

    for (int every : {1, 2, 7, 1000}) {
        HookRun r = run_hooked(kMixer, 1, every);
        EXPECT_EQ(r.result.status, LUA_OK) << r.result.error;
        EXPECT_EQ(r.result.out, plain.out) << "yield every " << every;
        // A yielded hook call is not repeated on resume.
        EXPECT_EQ(r.calls, instructions) << "yield every " << every;
        EXPECT_EQ(r.result.yields, instructions / every) << "yield every " << every;
    }
    // Every 1024 instructions, as the console runs carts.
    HookRun r = run_hooked(kMixer, 1024, 1);
    EXPECT_EQ(r.result.out, plain.out);
    EXPECT_EQ(r.calls, instructions / 1024);
    EXPECT_EQ(r.result.yields, r.calls);
}

// Coroutines made by the script inherit the hook and count their own
// instructions; a yield from the hook inside one suspends that coroutine.
TEST(CpuAccount, HookInsideScriptCoroutines) {
    const char *src = "local co = cocreate(function() local x = 0 for i = 1, 200 do x = x + i end return x end)\n"
                      "local ok, v = coresume(co) while costatus(co) ~= 'dead' do ok, v = coresume(co) end out(ok, v)";
    HookRun r = run_hooked(src, 1, 1);
    EXPECT_EQ(r.result.status, LUA_OK) << r.result.error;
    EXPECT_EQ(r.result.out, "true 20100\n");
}

TEST(CpuAccount, SpendAndSoftYield) {
    TestState s;
    lua_State *L = s.L;
    lua_sethook(L, counting_hook, LUA_MASKCOUNT, 1024);
    EXPECT_EQ(lua_get_cpu(L), 1024);
    EXPECT_EQ(lua_spend_cpu(L, 5), 1019);
    EXPECT_EQ(lua_get_cpu(L), 1019);
    EXPECT_EQ(lua_spend_cpu(L, 1016), 3);
    EXPECT_EQ(lua_spend_cpu(L, 5), 1); // never below 1
    EXPECT_EQ(lua_spend_cpu(L, -100), 101);
    EXPECT_EQ(lua_spend_cpu(L, 0x7FFFFFFF), 1);

    // A soft yield saves the count and leaves 1; the next charge restores
    // it first.
    lua_spend_cpu(L, -(700 - 1)); // remaining 700
    lua_zorva_soft_yield(L);
    EXPECT_EQ(lua_get_cpu(L), 1);
    EXPECT_EQ(zorva_soft_yield_count, 700u);
    EXPECT_EQ(lua_spend_cpu(L, 0), 700);
    EXPECT_EQ(zorva_soft_yield_count, 0u);
    lua_zorva_soft_yield(L);
    EXPECT_EQ(lua_spend_cpu(L, 50), 650);
    // A second soft yield before any charge saves the 1 of the first.
    lua_zorva_soft_yield(L);
    lua_zorva_soft_yield(L);
    EXPECT_EQ(zorva_soft_yield_count, 1u);
    EXPECT_EQ(lua_spend_cpu(L, 0), 1);
    lua_sethook(L, nullptr, 0, 0);
}

namespace {
int spend_fn(lua_State *L) {
    lua_spend_cpu(L, (int)lua_tointeger(L, 1));
    return 0;
}
} // namespace

// Charges from host functions bring the next hook call forward.
TEST(CpuAccount, ChargesBringTheHookForward) {
    const char *loop = "for i = 1, 100 do spend(0) end";
    const char *charged = "for i = 1, 100 do spend(30) end";
    int calls[2];
    for (int n = 0; n < 2; n++) {
        ScriptState s;
        lua_register(s.L, "spend", spend_fn);
        hook_calls = 0;
        lua_sethook(s.L, counting_hook, LUA_MASKCOUNT, 100);
        ScriptResult r = s.run(n == 0 ? loop : charged);
        EXPECT_EQ(r.status, LUA_OK) << r.error;
        calls[n] = hook_calls;
    }
    // About 500 instructions: 5 hook calls; 100 charges of 30 add 30 more.
    EXPECT_GE(calls[0], 4);
    EXPECT_LE(calls[0], 6);
    EXPECT_GE(calls[1], calls[0] + 25);
}

namespace {
int fail_fn(lua_State *L) {
    lua_pushstring(L, "host says no");
    lua_zorva_record_error_line(L, 1);
    return lua_error(L);
}
} // namespace

TEST(CpuAccount, RuntimeErrorsRecordTheirLine) {
    ScriptState s;
    zorva_runtime_line = 0;
    std::string src;
    for (int i = 1; i < 12; i++) src += "local v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    src += "local t = nil local x = t.field\n"; // line 12
    ScriptResult r = s.run(src);
    EXPECT_EQ(r.status, LUA_ERRRUN);
    EXPECT_EQ(r.error, "attempt to index local 't' (a nil value)"); // no position prefix
    EXPECT_EQ(zorva_runtime_line, 12);
    lua_reset_call_state_zorva(s.L);

    // An error in a called function records that function's line.
    r = s.run("local function f()\n  return 1 + {}\nend\n\nf()\n");
    EXPECT_EQ(r.error, "attempt to perform arithmetic on a table value");
    EXPECT_EQ(zorva_runtime_line, 2);
    lua_reset_call_state_zorva(s.L);

    // A host function's error records the line of the script that called
    // it, not a stale line from an earlier run.
    lua_register(s.L, "fail", fail_fn);
    r = s.run("local a = 1\nlocal b = 2\nfail()\n");
    EXPECT_EQ(r.error, "host says no");
    EXPECT_EQ(zorva_runtime_line, 3);
    lua_reset_call_state_zorva(s.L);
    r = s.run("\n\n\n\n\nlocal ok = setmetatable({}, 5)\n");
    EXPECT_EQ(r.status, LUA_ERRRUN);
    EXPECT_EQ(zorva_runtime_line, 6);
}

// After a failed run the main thread is made reusable: a new chunk runs,
// and closures kept from the failed run keep their own values instead of
// aliasing the new chunk's locals.
TEST(CpuAccount, ResetCallStateAfterAnError) {
    ScriptState s;
    ScriptResult r = s.run("local x = 42 local y = 'kept' keep = function() return x, y end\n"
                           "local function deep(n) if n == 0 then error_here() end deep(n - 1) end deep(20)");
    ASSERT_EQ(r.status, LUA_ERRRUN);
    EXPECT_EQ(lua_status(s.L), LUA_ERRRUN);
    lua_reset_call_state_zorva(s.L);
    EXPECT_EQ(lua_status(s.L), LUA_OK);
    EXPECT_EQ(lua_gettop(s.L), 0);
    r = s.run("local a, b, c, d = 7, 8, 9, 10 out(keep()) out(a, b)");
    EXPECT_EQ(r.status, LUA_OK) << r.error;
    EXPECT_EQ(r.out, "42 kept\n7 8\n");
    // And again, with a hook installed.
    hook_calls = 0;
    lua_sethook(s.L, counting_hook, LUA_MASKCOUNT, 10);
    r = s.run("local t = nil t.x = 1");
    ASSERT_EQ(r.status, LUA_ERRRUN);
    lua_reset_call_state_zorva(s.L);
    r = s.run("local n = 0 for i = 1, 100 do n = n + i end out(n, keep())");
    EXPECT_EQ(r.out, "5050 42 kept\n");
    EXPECT_GE(hook_calls, 20); // two instructions an iteration
}

// The power charges CPU through the console hook, which the console turns
// into lua_spend_cpu on the running state.
TEST(CpuAccount, PowerChargesThroughTheHook) {
    static int charged = 0;
    zorva_hook_spend_cpu = [](int units) { charged += units; };
    ScriptResult r = run_script("local a, b = 2, 0.5 local c = a ^ b local d = a ^ 3 local e = a * a out(c, d, e)");
    EXPECT_EQ(r.out, "1.4167 8 4\n");
    EXPECT_EQ(charged, 16 + 8);
    zorva_reset_hooks();
}

// A source line as a 16.16 line of its tab: below 65536 shifted, above it
// as it is, and a line past the last tab (-1) as -1.0.
TEST(CpuAccount, SourceLinesAsTabLinesInSixteenSixteen) {
    zorva_hook_find_tab_line = [](int line, int *tab) {
        if (tab) *tab = 0;
        return line < 0 ? -1 : line - 3;
    };
    struct Case {
        int line, expected;
    } cases[] = {
        {3, 0}, {4, 0x10000}, {40003, int(uint32_t(40000) << 16)}, {65538, int(0xFFFF0000u)},
        {65539, 65536}, {100003, 100000}, {-5, -0x10000},
    };
    for (const Case &c : cases) EXPECT_EQ(get_zorva_line(c.line), c.expected) << c.line;
    zorva_reset_hooks();
}

// The count hook against a model that counts instructions one by one: a
// run with the hook on every instruction records where, in each thread's
// instruction count, the script charges CPU (on the main thread, as the
// console does), where an allocation asks for a soft yield and where it
// reads its thread's count; a run with the hook every 37 instructions must
// then fire the hook and read the counts the model works out. The script
// goes through every way out of the interpreter loop: host calls,
// metamethods, allocations of every kind, tail calls, varargs, errors and
// coroutines.
namespace model {

enum Kind { PROBE, SPEND, SOFT };
struct Event {
    Kind kind;
    int thread; // 0 main, else the number the script gave the coroutine
    long at;    // the thread's instructions run when it happened
    int units;  // SPEND: units charged
};

bool one_by_one = false;       // the first run: the hook on every instruction
std::map<lua_State *, long> run; // instructions per thread (first run)
std::map<int, lua_State *> thread_of;
std::map<int, long> totals;    // instructions per numbered thread (first run)
std::vector<Event> events;
std::vector<int> counts_read;  // the second run: what each probe read
long fired = 0;
lua_State *main_thread = nullptr;
bool armed = false;

void hook(lua_State *L, lua_Debug *) {
    if (one_by_one) run[L]++;
    else fired++;
}

void note(lua_State *L, Kind kind, int thread, int units) {
    if (one_by_one) events.push_back({kind, thread, run[L], units});
}

int probe(lua_State *L) {
    int thread = (int)lua_tointeger(L, 1);
    thread_of[thread] = L;
    note(L, PROBE, thread, 0);
    if (!one_by_one) counts_read.push_back(lua_get_cpu(L));
    return 0;
}

int spend(lua_State *L) {
    note(main_thread, SPEND, 0, (int)lua_tointeger(L, 1));
    lua_spend_cpu(main_thread, (int)lua_tointeger(L, 1));
    return 0;
}

int arm(lua_State *) {
    armed = true;
    return 0;
}

// New objects (not stacks, buffers or other vectors) use up an armed soft
// yield, as the console's allocator asks for one when memory runs short.
void *alloc(void *, void *ptr, size_t osize, size_t nsize) {
    if (nsize == 0) return zorva_default_alloc(nullptr, ptr, osize, 0);
    if (ptr == nullptr && osize > 0 && armed) {
        armed = false;
        note(main_thread, SOFT, 0, 0);
        lua_zorva_soft_yield(main_thread);
    }
    return zorva_default_alloc(nullptr, ptr, osize, nsize);
}

// What the second run must show: the hook calls and the counts read.
void expect(int count, long *expected_fired, std::vector<int> *expected_reads) {
    *expected_fired = 0;
    std::map<int, int> reads_at; // event index -> count read
    for (auto &[id, n] : totals) {
        int c = count;
        uint32_t saved = 0;
        size_t e = 0;
        std::vector<size_t> mine;
        for (size_t k = 0; k < events.size(); k++)
            if (events[k].thread == id) mine.push_back(k);
        for (long j = 0; j <= n; j++) {
            if (j > 0 && --c == 0) {
                (*expected_fired)++;
                c = count;
            }
            for (; e < mine.size() && events[mine[e]].at == j; e++) {
                const Event &ev = events[mine[e]];
                if (ev.kind == SOFT) {
                    saved = (uint32_t)c;
                    c = 1;
                } else if (ev.kind == SPEND) {
                    if (saved != 0) c = (int)saved, saved = 0;
                    int rem = (int)((uint32_t)c - (uint32_t)ev.units);
                    c = rem < 1 ? 1 : rem;
                } else {
                    reads_at[(int)mine[e]] = c;
                }
            }
        }
    }
    expected_reads->clear();
    for (auto &[k, c] : reads_at) expected_reads->push_back(c);
}

} // namespace model

TEST(CpuAccount, CountHookFiresWhereAnInstructionCountSays) {
    const char *src =
        "local t = {}\n"
        "local mt = {__index = function(o, k) probe(0) spend(3) return k * 2 end,\n"
        "            __add = function(a, b) probe(0) return 5 end,\n"
        "            __concat = function(a, b) spend(1) return 'c' end}\n"
        "local obj = setmetatable({}, mt)\n"
        "local acc = 0\n"
        "local function tail(n) if n > 0 then return tail(n - 1) end probe(0) return 0 end\n"
        "local function va(...) local a, b = ... return (a or 0) + (b or 0) end\n"
        "for i = 1, 60 do\n"
        "  acc = (acc * 3 + i) % 1021\n"
        "  arm() t[i % 9 + 1] = {i, i + 1, i + 2, x = i}\n"
        "  arm() local f = function() return acc + i end\n"
        "  acc = (acc + f()) % 1021\n"
        "  arm() local s = 'x' .. i .. 'y'\n"
        "  spend(i % 7)\n"
        "  acc = (acc + obj[i] + (obj + 1)) % 1021\n"
        "  probe(0)\n"
        "  acc = (acc + tail(i % 5) + va(i, 2)) % 1021\n"
        "  local c = obj .. 'z'\n"
        "  if i % 10 == 0 then arm() acc = acc + #sub('abcdefgh', 1, i % 8) end\n"
        "end\n"
        "local co = cocreate(function(a)\n"
        "  for j = 1, 30 do probe(1) spend(2) arm() local q = {j} a = yield(a + j) end\n"
        "  return a end)\n"
        "for j = 1, 31 do local ok, v = coresume(co, j) probe(0) end\n"
        "local bad = cocreate(function() probe(2) local x = nil x = x + 1 end)\n"
        "out(acc, coresume(bad))\n";
    std::string outputs[2];
    for (int pass = 0; pass < 2; pass++) {
        model::one_by_one = pass == 0;
        model::fired = 0;
        model::armed = false;
        model::counts_read.clear();
        model::thread_of.clear();
        zorva_soft_yield_count = 0;
        lua_zorva_fixseed(1, 0x5eed);
        lua_State *L = lua_newstate(model::alloc, nullptr);
        model::main_thread = L;
        zorva_testlib::open_cart_functions(L, &outputs[pass]);
        lua_register(L, "probe", model::probe);
        lua_register(L, "spend", model::spend);
        lua_register(L, "arm", model::arm);
        lua_sethook(L, model::hook, LUA_MASKCOUNT, pass == 0 ? 1 : 37);
        ASSERT_EQ(zorva_load_source(L, src, std::strlen(src), "=model"), LUA_OK);
        int status;
        while ((status = lua_resume(L, nullptr, 0)) == LUA_YIELD) lua_settop(L, 0);
        EXPECT_EQ(status, LUA_OK) << lua_tostring(L, -1);
        if (pass == 0) {
            model::thread_of[0] = L;
            for (auto &[id, T] : model::thread_of) model::totals[id] = model::run[T];
            EXPECT_GT(model::totals[0], 3000);
            EXPECT_EQ(model::totals.size(), 3u);
        }
        lua_close(L);
        lua_zorva_fixseed(0, 0);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    long expected_fired;
    std::vector<int> expected_reads;
    model::expect(37, &expected_fired, &expected_reads);
    EXPECT_EQ(model::fired, expected_fired);
    EXPECT_EQ(model::counts_read, expected_reads);
    int softs = 0;
    for (const model::Event &e : model::events) softs += e.kind == model::SOFT;
    EXPECT_GE(softs, 150); // every armed allocation asked for one
    model::run.clear();
    model::totals.clear();
    model::events.clear();
}
