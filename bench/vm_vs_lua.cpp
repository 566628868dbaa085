// The script VM against Debian's lua5.2 and LuaJIT's interpreter (`luajit
// -joff`, its compiler off) on the cart-language scripts in bench/scripts/:
// each script runs on every engine in the same run, each as a coroutine with
// a count hook every 1024 instructions (as the console runs carts), best of
// ten (five rounds of two runs each, the engines taking turns); the table
// shows the times and the ratios peer / zorva (1 or more: zorva is at least
// as fast), and the geometric mean of each ratio over the scripts. The scripts' outputs must agree (numbers within 0.001, as the
// peers print doubles). A peer that is not installed is left out.
//
// Allocators: zorva's blocks come from the small-block heap the player's
// scripts use (tamu_small_*: chunks of the system's pages, large blocks
// from the C library's malloc); lua5.2 uses the C library's realloc/free;
// LuaJIT its own allocator.
//
//   vm_vs_lua [SCRIPT-NAME...]
//   vm_vs_lua -once SCRIPT-NAME   runs the script once on zorva alone (for
//                                 a profiler) and prints its time; the
//                                 string hash seed is fixed, so that
//                                 instruction counts repeat
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "lsource_load.h"
#include "ltestlib.h"
#include "lua.h"
#include "tamu_small.h"

namespace fs = std::filesystem;

namespace {

const int kRepeats = 5;
// Runs of each engine in a round: a peer's process makes this many, the
// later ones finding it warmed up, and zorva the same.
const int kRunsPerRound = 2;

// The peers' side: the same names as the cart side, the same hook, the
// best of the repeats reported on standard error.
const char *const kLuaRunner = R"(
local path, reps = arg[1], tonumber(arg[2])
out = function(...)
  local t = {...}
  for i = 1, select('#', ...) do t[i] = tostring(t[i]) end
  io.write(table.concat(t, ' '), '\n')
end
cocreate, coresume, costatus, yield = coroutine.create, coroutine.resume, coroutine.status, coroutine.yield
fullgc = function() collectgarbage('collect') end
heapkb = function() return math.floor(collectgarbage('count')) end
local hooks = 0
local best
for r = 1, reps do
  local f = assert(loadfile(path))
  collectgarbage('collect')
  local co = coroutine.create(f)
  debug.sethook(co, function() hooks = hooks + 1 end, '', 1024)
  local real_out = out
  if r > 1 then out = function() end end
  local t0 = os.clock()
  repeat
    local ok, e = coroutine.resume(co)
    if not ok then error(e) end
  until coroutine.status(co) == 'dead'
  local t = os.clock() - t0
  out = real_out
  if not best or t < best then best = t end
end
io.stderr:write(string.format('TIME %.6f\n', best))
)";

long hook_calls = 0;
void count_hook(lua_State *, lua_Debug *) { hook_calls++; }

void *plain_alloc(void *, void *ptr, size_t osize, size_t nsize) {
    if (nsize == 0) {
        if (ptr) tamu_small_free(&tamu_script_heap, ptr, osize);
        return nullptr;
    }
    return tamu_small_resize(&tamu_script_heap, ptr, ptr ? osize : 0, nsize);
}

int z_fullgc(lua_State *L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

int z_heapkb(lua_State *L) {
    lua_pushunsigned(L, (lua_Unsigned)lua_gc(L, LUA_GCCOUNT, 0));
    return 1;
}

double cpu_seconds() { return (double)std::clock() / CLOCKS_PER_SEC; }

// Runs the script once on a fresh zorva state; returns the seconds it took
// (or a negative value on error) and its output.
double run_zorva(const std::string &source, const std::string &name, std::string *output, std::string *error) {
    lua_State *L = lua_newstate(plain_alloc, nullptr);
    zorva_testlib::open_cart_functions(L, output);
    lua_register(L, "fullgc", z_fullgc);
    lua_register(L, "heapkb", z_heapkb);
    lua_sethook(L, count_hook, LUA_MASKCOUNT, 1024);
    if (zorva_load_source(L, source.data(), source.size(), name.c_str()) != LUA_OK) {
        *error = lua_tostring(L, -1);
        lua_close(L);
        return -1;
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    double t0 = cpu_seconds();
    int status;
    while ((status = lua_resume(L, nullptr, 0)) == LUA_YIELD) lua_settop(L, 0);
    double t = cpu_seconds() - t0;
    if (status != LUA_OK) *error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_close(L);
    return status == LUA_OK ? t : -1;
}

// A peer engine: the command that runs a Lua file with arguments.
struct Peer {
    const char *name;
    const char *command;
    bool present;
};

// Runs the script kRunsPerRound times in a process of the peer; returns the
// best time.
double run_peer(const Peer &peer, const fs::path &runner, const fs::path &script, const fs::path &err,
                std::string *output) {
    std::string cmd = std::string("timeout 60 ") + peer.command + " '" + runner.string() + "' '" + script.string() +
                      "' " + std::to_string(kRunsPerRound) + " 2>'" + err.string() + "'";
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    int st = pclose(p);
    std::ifstream in(err);
    std::string line;
    double t = -1;
    while (std::getline(in, line)) {
        if (line.rfind("TIME ", 0) == 0) t = std::atof(line.c_str() + 5);
        else if (st != 0) std::fprintf(stderr, "%s: %s\n", peer.name, line.c_str());
    }
    fs::remove(err);
    return st == 0 ? t : -1;
}

// Outputs agree when they have the same words, numbers within 0.001; a
// number after a word ending in "-kb" is a measurement (a heap size) and
// is not compared.
bool outputs_agree(const std::string &a, const std::string &b) {
    std::istringstream sa(a), sb(b);
    std::string wa, wb;
    bool measured = false;
    while (true) {
        bool ga = (bool)(sa >> wa), gb = (bool)(sb >> wb);
        if (ga != gb) return false;
        if (!ga) return true;
        bool skip = measured;
        measured = wa.size() > 3 && wa.compare(wa.size() - 3, 3, "-kb") == 0;
        if (wa == wb || skip) continue;
        char *ea, *eb;
        double da = std::strtod(wa.c_str(), &ea), db = std::strtod(wb.c_str(), &eb);
        if (*ea || *eb || std::fabs(da - db) > 0.001) return false;
    }
}

std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }


std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps this process, and the peers' processes it starts, on the processor
// it runs on now: moving between processors costs a run its caches, and
// the times then scatter by a third from one run of the benchmark to the
// next.
void stay_on_one_processor() {
#ifdef __linux__
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
#endif
}

} // namespace

int main(int argc, char **argv) {
    stay_on_one_processor();
    fs::path dir = fs::path(__FILE__).parent_path() / "scripts";
    if (argc == 3 && std::string(argv[1]) == "-once") {
        fs::path script = dir / (std::string(argv[2]) + ".lua");
        std::string out, error;
        lua_zorva_fixseed(1, 0x5eed);
        double t = run_zorva(read_file(script), "@" + script.filename().string(), &out, &error);
        if (t < 0) {
            std::printf("%s: error: %s\n", argv[2], error.c_str());
            return 1;
        }
        std::printf("%s %.2f ms  %s\n", argv[2], t * 1000, first_line(out).c_str());
        return 0;
    }
    std::vector<fs::path> scripts;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".lua") scripts.push_back(e.path());
    std::sort(scripts.begin(), scripts.end());
    if (argc > 1) {
        std::vector<fs::path> chosen;
        for (const auto &s : scripts)
            for (int i = 1; i < argc; i++)
                if (s.stem() == argv[i]) chosen.push_back(s);
        scripts = chosen;
    }
    Peer peers[] = {{"lua5.2", "lua5.2", false}, {"luajit -joff", "luajit -joff", false}};
    const int npeers = (int)(sizeof peers / sizeof peers[0]);
    for (Peer &peer : peers) peer.present = std::system((std::string(peer.command) + " -e '' >/dev/null 2>&1").c_str()) == 0;
    // Files of this run alone: other runs may share the temporary folder.
    std::string tag = std::to_string((long)getpid());
    fs::path runner = fs::temp_directory_path() / ("zorva_vm_vs_lua_runner_" + tag + ".lua");
    fs::path err = fs::temp_directory_path() / ("zorva_vm_vs_lua_" + tag + ".err");
    {
        std::ofstream f(runner);
        f << kLuaRunner;
    }
    std::printf("VM against lua5.2 and luajit -joff (best of %d, count hook every 1024 instructions on all)\n",
                kRepeats * kRunsPerRound);
    std::printf("%-12s %9s %9s %9s %8s %8s  %s\n", "script", "zorva ms", "lua5.2", "luajit", "/lua5.2", "/luajit",
                "output");
    int failures = 0;
    double log_sum[npeers] = {};
    int log_count[npeers] = {};
    for (const fs::path &script : scripts) {
        std::string source = read_file(script);
        std::string zout, error;
        std::string pout[npeers];
        // The engines take turns, so that all meet the same load on the
        // machine; the best run of each counts.
        double tz = -1;
        double tp[npeers];
        for (double &t : tp) t = -1;
        std::string name = script.stem().string();
        for (int r = 0; r < kRepeats && error.empty(); r++) {
            double t = -1;
            std::string o;
            for (int run = 0; run < kRunsPerRound && error.empty(); run++) {
                o.clear();
                t = run_zorva(source, "@" + script.filename().string(), &o, &error);
                if (t < 0) break;
                if (r == 0 && run == 0) zout = o;
                if (tz < 0 || t < tz) tz = t;
            }
            if (t < 0) break;
            for (int p = 0; p < npeers; p++) {
                if (!peers[p].present) continue;
                o.clear();
                t = run_peer(peers[p], runner, script, err, &o);
                if (t < 0) continue;
                if (r == 0 || pout[p].empty()) pout[p] = o;
                if (tp[p] < 0 || t < tp[p]) tp[p] = t;
            }
        }
        if (!error.empty()) {
            std::printf("%-12s error: %s\n", name.c_str(), error.c_str());
            failures++;
            continue;
        }
        std::string line = name;
        line.resize(12, ' ');
        char cell[64];
        std::snprintf(cell, sizeof cell, " %9.2f", tz * 1000);
        line += cell;
        for (int p = 0; p < npeers; p++) {
            if (tp[p] < 0) std::snprintf(cell, sizeof cell, " %9s", "-");
            else std::snprintf(cell, sizeof cell, " %9.2f", tp[p] * 1000);
            line += cell;
        }
        std::string differs;
        for (int p = 0; p < npeers; p++) {
            if (tp[p] < 0 || tz <= 0) {
                std::snprintf(cell, sizeof cell, " %8s", "-");
            } else {
                std::snprintf(cell, sizeof cell, " %8.2f", tp[p] / tz);
                log_sum[p] += std::log(tp[p] / tz);
                log_count[p]++;
            }
            line += cell;
            if (tp[p] >= 0 && !outputs_agree(zout, pout[p])) {
                failures++;
                differs += std::string("  DIFFERS from ") + peers[p].name + ": " + first_line(pout[p]);
            }
        }
        std::printf("%s  %s%s\n", line.c_str(), first_line(zout).c_str(), differs.c_str());
    }
    std::string line = "geomean";
    line.resize(12 + 30, ' ');
    for (int p = 0; p < npeers; p++) {
        char cell[64];
        if (log_count[p] == 0) std::snprintf(cell, sizeof cell, " %8s", "-");
        else std::snprintf(cell, sizeof cell, " %8.2f", std::exp(log_sum[p] / log_count[p]));
        line += cell;
    }
    std::printf("%s\n", line.c_str());
    fs::remove(runner);
    return failures ? 1 : 0;
}
