// Creation and destruction of states and threads.
#include "lstate.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lapi.h"
#include "ldebug.h"
#include "ldo.h"
#include "lfunc.h"
#include "lgc.h"
#include "lmem.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

#define MEMERRMSG "not enough memory"

// A thread made by lua_newthread.
struct LX {
    // lua_newthread allocates exactly sizeof(LX) for each thread, and luaE_freethread frees the
    // same size, so any field added here must come before neither of those changes.
    lua_State l;
};

// The main thread and the global state, in one block.
struct LG {
    // The main thread comes first, so a pointer to it is also a pointer to the whole LG block;
    // fromstate relies on this and close_state frees sizeof(LG) from it.
    LX l;
    global_State g;
};

// Valid only for the main thread, the one lua_State embedded in an LG; a thread from lua_newthread
// is a bare LX.
#define fromstate(L) (reinterpret_cast<LG *>(L))

static bool seed_fixed = false;
static unsigned int fixed_seed = 0;

// The setting is process-wide, not per state: while enabled, every later luai_makeseed call
// returns the given seed instead of a mixed one.
void lua_zorva_fixseed(int enable, unsigned int seed) {
    seed_fixed = enable != 0;
    fixed_seed = seed;
}

// A seed that differs between runs and states: the time and a few
// addresses, hashed together.
unsigned int luai_makeseed(lua_State *L) {
    if (seed_fixed) return fixed_seed;
    // Holds the four addresses below, each widened or narrowed to size_t before it is copied in,
    // so p ends at exactly sizeof(buff).
    char buff[4 * sizeof(size_t)];
    unsigned int h = (unsigned int)std::time(nullptr);
    int local = 0;
    // The state's address and a local's stack address vary per state and per call; the other two
    // addresses can vary with where the program is loaded.
    uintptr_t parts[4] = {(uintptr_t)L, (uintptr_t)&local, (uintptr_t)luaO_nilobject, (uintptr_t)&lua_newstate};
    size_t p = 0;
    for (uintptr_t part : parts) {
        size_t v = (size_t)part;
        std::memcpy(buff + p, &v, sizeof(v));
        p += sizeof(v);
    }
    // The current time serves as the hash's starting value, and the address bytes are mixed into
    // it.
    return luaS_hash(buff, p, h);
}

// Keeps totalbytes + GCdebt unchanged: with totalbytes 1000 and GCdebt 50, a new debt of -200
// makes totalbytes 1000 - (-200 - 50) = 1250, and the sum stays 1050.
void luaE_setdebt(global_State *g, l_mem debt) {
    g->totalbytes = (lu_mem)((l_mem)g->totalbytes - (debt - g->GCdebt));
    g->GCdebt = debt;
}

// Links a new record after the current L->ci and returns it without making it current; nci counts
// these extra records, not base_ci.
CallInfo *luaE_extendCI(lua_State *L) {
    CallInfo *ci = luaM_new(L, CallInfo);
    L->ci->next = ci;
    ci->previous = L->ci;
    ci->next = nullptr;
    L->nci++;
    return ci;
}

// Frees every record after the current one; the current one survives, and its next is cleared
// first so it never points at freed memory.
void luaE_freeCI(lua_State *L) {
    CallInfo *ci = L->ci;
    CallInfo *next = ci->next;
    ci->next = nullptr;
    while ((ci = next) != nullptr) {
        next = ci->next;
        luaM_free(L, ci);
        L->nci--;
    }
}

static void stack_init(lua_State *L1, lua_State *L) {
    // Memory is taken through the creator L, since L1 may still be half built.
    L1->stack = luaM_newvector(L, BASIC_STACK_SIZE, TValue);
    L1->stacksize = BASIC_STACK_SIZE;
    static_assert(BASIC_STACK_SIZE % 8 == 0, "the stack is cleared 8 slots at a time");
    // Clears eight slots per pass; the static_assert above guarantees the last pass ends exactly
    // at the end of the block.
    for (TValue *o = L1->stack, *end = o + BASIC_STACK_SIZE; o < end; o += 8) {
        setnilvalue(o);
        setnilvalue(o + 1);
        setnilvalue(o + 2);
        setnilvalue(o + 3);
        setnilvalue(o + 4);
        setnilvalue(o + 5);
        setnilvalue(o + 6);
        setnilvalue(o + 7);
    }
    L1->top = L1->stack;
    // EXTRA_STACK slots past stack_last stay allocated but are not counted as usable.
    L1->stack_last = L1->stack + L1->stacksize - EXTRA_STACK;
    CallInfo *ci = &L1->base_ci;
    ci->next = ci->previous = nullptr;
    ci->callstatus = 0;
    // The base call's function slot is stack[0], so the first usable slot is stack[1], with
    // LUA_MINSTACK slots guaranteed above it.
    ci->func = L1->top;
    setnilvalue(L1->top++); // the base call's "function"
    ci->top = L1->top + LUA_MINSTACK;
    L1->ci = ci;
}

static void freestack(lua_State *L) {
    // The stack is null when preinit_state ran but stack_init did not, as after an early failure
    // in lua_newstate.
    if (L->stack == nullptr) return; // never finished
    // Pointing ci back at base_ci first makes luaE_freeCI free every extended record.
    L->ci = &L->base_ci;
    luaE_freeCI(L);
    luaM_freearray(L, L->stack, (size_t)L->stacksize);
}

static void init_registry(lua_State *L, global_State *g) {
    Table *registry = luaH_new(L);
    sethvalue(L, &g->l_registry, registry);
    // Sizing the array part to LUA_RIDX_LAST lets the integer keys set below land there.
    luaH_resize(L, registry, LUA_RIDX_LAST, 0);
    TValue mt;
    setthvalue(L, &mt, L);
    luaH_setint(L, registry, LUA_RIDX_MAINTHREAD, &mt);
    sethvalue(L, &mt, luaH_new(L));
    luaH_setint(L, registry, LUA_RIDX_GLOBALS, &mt);
}

// Builds what may fail (runs protected).
static void f_luaopen(lua_State *L, void *) {
    // Run through luaD_rawrunprotected by lua_newstate; if any step raises an error, close_state
    // undoes whatever was built.
    global_State *g = G(L);
    stack_init(L, L);
    init_registry(L, g);
    luaS_resize(L, MINSTRTABSIZE);
    luaT_init(L);
    luaS_initreserved(L);
    g->memerrmsg = luaS_newliteral(L, MEMERRMSG);
    // Fixing the message keeps the collector from freeing it, so an out-of-memory error can be
    // reported without allocating a new string.
    luaS_fix(g->memerrmsg);
    g->errerrmsg = luaS_newliteral(L, "error in error handling");
    luaS_fix(g->errerrmsg);
    // Only now, with everything built, may the collector run.
    g->gcrunning = 1;
    g->version = lua_version(nullptr);
}

// Gives every field an empty value so close_state and freestack can run on a thread that failed
// partway.
static void preinit_state(lua_State *L, global_State *g) {
    G(L) = g;
    L->stack = nullptr;
    L->ci = nullptr;
    L->stacksize = 0;
    L->nci = 0;
    L->errorJmp = nullptr;
    L->nCcalls = 0;
    L->nCresume = 0;
    L->hook = nullptr;
    L->hookmask = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    resethookcount(L);
    L->openupval = nullptr;
    L->nny = 1;
    L->status = LUA_OK;
    L->errfunc = 0;
    L->oldpc = nullptr;
    L->gclist = nullptr;
    L->top = nullptr;
    L->stack_last = nullptr;
}

// Order matters: upvalues open on the stack are closed before all objects are freed, and the LG
// block is released last through the allocator with a new size of 0.
static void close_state(lua_State *L) {
    global_State *g = G(L);
    if (L->stack != nullptr) luaF_close(L, L->stack);
    luaC_freeallobjects(L);
    luaM_freearray(L, g->strt.hash, (size_t)g->strt.size);
    luaZ_freebuffer(L, &g->buff);
    freestack(L);
    g->frealloc(g->ud, fromstate(L), sizeof(LG), 0);
}

lua_State *lua_newthread(lua_State *L) {
    luaC_checkGC(L);
    // Pushing the new thread onto L's stack before building its stack keeps it reachable from L
    // while stack_init allocates.
    lua_State *L1 = reinterpret_cast<lua_State *>(luaC_newobj(L, LUA_TTHREAD, sizeof(LX), nullptr, 0));
    setthvalue(L, L->top, L1);
    api_incr_top(L);
    preinit_state(L1, G(L));
    global_State *g = G(L);
    // While a finalizer runs, the thread inherits the hooks saved in the global state instead of
    // L's current ones.
    if (g->infinalizer > 0) { // the creator's hooks outside the finalizer
        L1->hookmask = g->finhookmask;
        L1->basehookcount = g->finbasehookcount;
        L1->hook = g->finhook;
    } else {
        L1->hookmask = L->hookmask;
        L1->basehookcount = L->basehookcount;
        L1->hook = L->hook;
    }
    resethookcount(L1);
    stack_init(L1, L);
    return L1;
}

// Upvalues pointing into L1's stack are closed before that stack is freed; the LX block itself is
// freed last through L.
void luaE_freethread(lua_State *L, lua_State *L1) {
    luaF_close(L1, L1->stack);
    freestack(L1);
    luaM_freemem(L, L1, sizeof(LX));
}

lua_State *lua_newstate(lua_Alloc f, void *ud) {
    // The first call passes no block, and LUA_TTHREAD rides in the old-size argument as the tag of
    // what is being allocated.
    LG *l = static_cast<LG *>(f(ud, nullptr, LUA_TTHREAD, sizeof(LG)));
    if (l == nullptr) return nullptr;
    lua_State *L = &l->l.l;
    global_State *g = &l->g;
    L->next = nullptr;
    L->tt = LUA_TTHREAD;
    // The fixed bit rides in the current white, so that "other white"
    // never matches a fixed object.
    g->currentwhite = bit2mask(WHITE0BIT, FIXEDBIT);
    L->marked = luaC_white(g);
    g->gckind = KGC_NORMAL;
    preinit_state(L, g);
    g->frealloc = f;
    g->ud = ud;
    g->mainthread = L;
    g->seed = luai_makeseed(L);
    // An empty circular list: the head points at itself both ways.
    g->uvhead.u.l.prev = &g->uvhead;
    g->uvhead.u.l.next = &g->uvhead;
    g->gcrunning = 0; // no collection while the state is built
    g->gcbusy = 0;
    g->gcreport = 0;
    g->GCestimate = 0;
    g->GCmemtrav = 0;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    setnilvalue(&g->l_registry);
    luaZ_initbuffer(L, &g->buff);
    g->panic = nullptr;
    g->version = nullptr;
    g->gcstate = GCSpause;
    g->allgc = nullptr;
    g->finobj = nullptr;
    g->tobefnz = nullptr;
    g->sweepgc = nullptr;
    g->sweepfin = nullptr;
    g->sweepstrgc = 0;
    g->gray = g->grayagain = nullptr;
    g->weak = g->ephemeron = g->allweak = nullptr;
    g->regray = nullptr;
    // Starts by counting the LG block itself, with no debt.
    g->totalbytes = sizeof(LG);
    g->GCdebt = 0;
    g->gcpause = 200;
    g->gcmajorinc = 200;
    g->gcstepmul = 200;
    g->gcerrorf = nullptr;
    g->gcerrorud = nullptr;
    g->finbudget = 1000000;
    g->finspent = 0;
    g->finexpired = 0;
    g->infinalizer = 0;
    g->finguard = nullptr;
    g->finguardud = nullptr;
    g->finhook = nullptr;
    g->finhookmask = 0;
    g->finbasehookcount = 0;
    g->memerrmsg = nullptr;
    g->errerrmsg = nullptr;
    for (int i = 0; i < TM_N; i++) g->tmname[i] = nullptr;
    for (int i = 0; i < LUA_NUMTAGS; i++) g->mt[i] = nullptr;
    // Any failure while building yields nullptr, with the partial state already freed.
    if (luaD_rawrunprotected(L, f_luaopen, nullptr) != LUA_OK) {
        close_state(L);
        L = nullptr;
    }
    return L;
}

void lua_close(lua_State *L) {
    // Any thread of the state may be passed; it is mapped to the main thread, which owns the LG
    // block.
    L = G(L)->mainthread; // only the whole state closes
    // The finalizers that closing runs start from a clean base call.
    if (L->stack != nullptr) {
        L->ci = &L->base_ci;
        L->status = LUA_OK;
        L->errfunc = 0;
        L->nCcalls = 0;
        L->nny = 1;
    }
    close_state(L);
}
