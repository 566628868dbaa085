// The coroutine library: cocreate, coresume and costatus as carts see them
// (the "corolib: " messages are theirs), and the Lua 5.2 coroutine table
// for the host's own use.
#include "lauxlib.h"
#include "lstate.h"
#include "lualib.h"

namespace {

lua_State *check_coroutine(lua_State *L, int narg) {
    lua_State *co = lua_tothread(L, narg);
    luaL_argcheck(L, co != nullptr, narg, "coroutine expected");
    return co;
}

// The stack of L has room for n more values and its call record's top
// covers them: lua_checkstack(L, n) would change nothing.
inline bool has_room(lua_State *L, int n) { return L->stack_last - L->top > n && L->ci->top >= L->top + n; }

// Moves the top n values of from to the top of to (both have room).
inline void move_values(lua_State *from, lua_State *to, int n) {
    from->top -= n;
    for (int i = 0; i < n; i++) setobj2s(to, to->top++, from->top + i);
}

// Resumes co with the top narg values of L. Returns the number of values
// that it yielded or returned, moved to L after a true when status is set;
// or -1 with the error value on the top of L.
int resume_with(lua_State *L, lua_State *co, int narg, bool status) {
    if (!has_room(co, narg) && !lua_checkstack(co, narg)) {
        lua_pushliteral(L, "corolib: too many arguments to resume");
        return -1;
    }
    if (co->status == LUA_OK && co->top == co->ci->func + 1) { // finished, or never had a function
        lua_pushliteral(L, "corolib: cannot resume dead coroutine");
        return -1;
    }
    if (co != L) move_values(L, co, narg);
    int st = lua_resume(co, L, narg);
    if (st != LUA_OK && st != LUA_YIELD) {
        lua_xmove(co, L, 1); // the error value
        return -1;
    }
    int nres = cast_int(co->top - (co->ci->func + 1));
    if (!has_room(L, nres + 1) && !lua_checkstack(L, nres + 1)) {
        co->top -= nres; // the results are lost
        lua_pushliteral(L, "corolib: too many results to resume");
        return -1;
    }
    if (status) {
        setbvalue(L->top, 1);
        L->top++;
    }
    if (co != L) move_values(co, L, nres);
    return nres;
}

int wrap_step(lua_State *L) {
    lua_State *co = lua_tothread(L, lua_upvalueindex(1));
    int r = resume_with(L, co, lua_gettop(L), false);
    if (r < 0) return lua_error(L); // the coroutine's error, as it was raised
    return r;
}

int luaB_cowrap(lua_State *L) {
    luaB_cocreate(L);
    lua_pushcclosure(L, wrap_step, 1);
    return 1;
}

int luaB_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

int luaB_corunning(lua_State *L) {
    int ismain = lua_pushthread(L);
    lua_pushboolean(L, ismain);
    return 2;
}

const luaL_Reg co_funcs[] = {
    {"create", luaB_cocreate},
    {"resume", luaB_coresume},
    {"running", luaB_corunning},
    {"status", luaB_costatus},
    {"wrap", luaB_cowrap},
    {"yield", luaB_yield},
    {nullptr, nullptr},
};

} // namespace

int luaB_cocreate(lua_State *L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State *co = lua_newthread(L); // with the hook settings of L
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

int luaB_coresume(lua_State *L) {
    // The coroutine is the first argument: read straight from the stack.
    StkId first = L->ci->func + 1;
    lua_State *co = (first < L->top && ttisthread(first)) ? thvalue(first) : check_coroutine(L, 1);
    int r = resume_with(L, co, cast_int(L->top - first) - 1, true);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2; // false, the error value
    }
    return r + 1; // true, the values
}

int luaB_costatus(lua_State *L) {
    lua_State *co = check_coroutine(L, 1);
    const char *status;
    if (co == L) {
        status = "running";
    } else if (lua_status(co) == LUA_YIELD) {
        status = "suspended";
    } else if (lua_status(co) == LUA_OK) {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar)) status = "normal"; // it resumed another one
        else if (lua_gettop(co) == 0) status = "dead";
        else status = "suspended"; // not started yet
    } else {
        status = "dead"; // ended with an error
    }
    lua_pushstring(L, status);
    return 1;
}

int luaopen_coroutine(lua_State *L) {
    luaL_newlib(L, co_funcs);
    return 1;
}
