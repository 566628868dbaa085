// Prototypes, closures and upvalues.
#include "lfunc.h"

#include "lgc.h"
#include "lmem.h"
#include "lstate.h"

// Allocates room for n upvalues but fills none of them, and leaves f null, so the caller must set
// both.
CClosure *luaF_newCclosure(lua_State *L, int n) {
    CClosure *c = gco2ccl(luaC_newobj(L, LUA_TCCL, sizeCclosure(n), nullptr, 0));
    c->nupvalues = cast_byte(n);
    c->gclist = nullptr;
    c->f = nullptr;
    return c;
}

UpVal *luaF_newupval(lua_State *L) {
    UpVal *uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), nullptr, 0));
    // A closed upvalue is one whose v points at its own u.value. luaF_freeupval and the collector
    // test exactly that, so this upvalue starts closed, holding nil.
    uv->v = &uv->u.value;
    setnilvalue(uv->v);
    return uv;
}

void luaF_initupvals(lua_State *L, LClosure *cl) {
    for (int i = 0; i < cl->nupvalues; i++) {
        UpVal *uv = luaF_newupval(L);
        cl->upvals[i] = uv;
        // The barrier is needed because cl may already be marked when a fresh white upvalue is
        // stored into it.
        luaC_objbarrier(L, cl, uv);
    }
}

UpVal *luaF_findupval(lua_State *L, StkId level) {
    global_State *g = G(L);
    GCObject **pp = &L->openupval;
    UpVal *p;
    // The open list is ordered from the highest stack slot down, so the search stops at the first
    // upvalue below level. For example, with slots 9, 5, 2, looking for 7 stops at 5, and pp then
    // points at 5's link.
    while (*pp != nullptr && (p = gco2uv(*pp))->v >= level) {
        if (p->v == level) {
            if (isdead(g, p)) changewhite(p); // not yet swept: revive it
            return p;
        }
        pp = &p->next;
    }
    // Not found: a new open upvalue, linked at its place in the thread's
    // list and in the global list of open upvalues.
    UpVal *uv = gco2uv(luaC_newobj(L, LUA_TUPVAL, sizeof(UpVal), pp, 0));
    uv->v = level;
    // It is inserted just after the head of the global ring, which remarkupvals walks.
    uv->u.l.prev = &g->uvhead;
    uv->u.l.next = g->uvhead.u.l.next;
    uv->u.l.next->u.l.prev = uv;
    g->uvhead.u.l.next = uv;
    return uv;
}

static void unlinkupval(UpVal *uv) {
    // Unlinks uv from the global doubly linked list of open upvalues by joining its two
    // neighbours. It must be called only while uv is still open: a closed upvalue's u.l holds its
    // value.
    uv->u.l.next->u.l.prev = uv->u.l.prev;
    uv->u.l.prev->u.l.next = uv->u.l.next;
}

void luaF_freeupval(lua_State *L, UpVal *uv) {
    if (uv->v != &uv->u.value) unlinkupval(uv); // still open
    luaM_free(L, uv);
}

void luaF_close(lua_State *L, StkId level) {
    global_State *g = G(L);
    UpVal *uv;
    // Because of the descending order, the loop closes upvalues from the top down and stops at the
    // first one below level.
    while (L->openupval != nullptr && (uv = gco2uv(L->openupval))->v >= level) {
        L->openupval = uv->next;
        if (isdead(g, uv)) {
            luaF_freeupval(L, uv);
        } else {
            unlinkupval(uv);
            // The stack value is copied into the upvalue's own slot before v is pointed at it,
            // which makes the upvalue closed.
            setobj(L, &uv->u.value, uv->v);
            uv->v = &uv->u.value;
            luaC_checkupvalcolor(g, uv); // joins the list of all objects
        }
    }
}

Proto *luaF_newproto(lua_State *L) {
    Proto *f = gco2p(luaC_newobj(L, LUA_TPROTO, sizeof(Proto), nullptr, 0));
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->cache = nullptr;
    f->sizecode = 0;
    f->lineinfo = nullptr;
    f->sizelineinfo = 0;
    f->upvalues = nullptr;
    f->sizeupvalues = 0;
    f->numparams = 0;
    f->is_vararg = 0;
    f->maxstacksize = 0;
    f->locvars = nullptr;
    f->sizelocvars = 0;
    f->linedefined = 0;
    f->lastlinedefined = 0;
    f->source = nullptr;
    f->gclist = nullptr;
    return f;
}

void luaF_freeproto(lua_State *L, Proto *f) {
    luaM_freearray(L, f->code, (size_t)f->sizecode);
    luaM_freearray(L, f->p, (size_t)f->sizep);
    luaM_freearray(L, f->k, (size_t)f->sizek);
    luaM_freearray(L, f->lineinfo, (size_t)f->sizelineinfo);
    luaM_freearray(L, f->locvars, (size_t)f->sizelocvars);
    luaM_freearray(L, f->upvalues, (size_t)f->sizeupvalues);
    luaM_free(L, f);
}

const char *luaF_getlocalname(const Proto *f, int local_number, int pc) {
    // This relies on locvars being ordered by startpc. Each local active at pc counts down
    // local_number; with local_number 2, the second active local is the one returned.
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) { // active
            local_number--;
            if (local_number == 0) return getstr(f->locvars[i].varname);
        }
    }
    return nullptr;
}
