// The string table and string objects.
#include "lstring.h"

#include <cstring>

#include "lmem.h"
#include "lstate.h"

const char *const luaS_reserved[NUM_RESERVED] = {
    "and", "break", "do",  "else",  "elseif", "end",    "false", "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",   "or",     "repeat", "return", "then", "true",    "until", "while"};

// Hashes every step-th byte from the end, step growing with the length so
// that long texts cost a bounded time. A short text takes every byte: an
// odd one and a pair at the end first, then four at a time.
[[gnu::always_inline]] static inline unsigned int hash_text(const char *str, size_t l, unsigned int seed) {
    unsigned int h = seed ^ (unsigned int)l;
#define mix(c) (h ^= ((h << 5) + (h >> 2) + (unsigned char)(c)))
    if (l < 32) {
        size_t i = l;
        if (i & 1) mix(str[--i]);
        if (i & 2) {
            mix(str[i - 1]);
            mix(str[i - 2]);
            i -= 2;
        }
        for (; i > 0; i -= 4) {
            mix(str[i - 1]);
            mix(str[i - 2]);
            mix(str[i - 3]);
            mix(str[i - 4]);
        }
        return h;
    }
    size_t step = (l >> 5) + 1;
    for (size_t i = l; i >= step; i -= step) mix(str[i - 1]);
#undef mix
    return h;
}

unsigned int luaS_hash(const char *str, size_t l, unsigned int seed) { return hash_text(str, l, seed); }

unsigned int luaS_hashlongstr(TString *s) {
    if (!s->extra) {
        s->hash = luaS_hash(getstr(s), s->len, s->hash);
        s->extra = 1;
    }
    return s->hash;
}

int luaS_eqlngstr(TString *a, TString *b) {
    return a == b || (a->len == b->len && std::memcmp(getstr(a), getstr(b), a->len) == 0);
}

int luaS_eqstr(TString *a, TString *b) {
    return a->tt == b->tt && (a->tt == LUA_TSHRSTR ? eqshrstr(a, b) : luaS_eqlngstr(a, b));
}

void luaS_resize(lua_State *L, int newsize) {
    global_State *g = G(L);
    stringtable *tb = &g->strt;
    // The string sweep walks the buckets: finish it before they move.
    if (g->gcstate == GCSsweepstring) luaC_runtilstate(L, ~bitmask(GCSsweepstring));
    GCObject **newhash;
    if (newsize > tb->size) {
        newhash = luaM_newvector(L, newsize, GCObject *);
    } else {
        // Shrinking is an economy made by the collector: when the block
        // cannot be had, keep the table as it is rather than fail.
        newhash = static_cast<GCObject **>(g->frealloc(g->ud, nullptr, 0, (size_t)newsize * sizeof(GCObject *)));
        if (newhash == nullptr) return;
        g->GCdebt += (l_mem)((size_t)newsize * sizeof(GCObject *));
    }
    if (newsize == tb->size * 2) {
        // Doubled, as a full table grows: old bucket i splits into buckets
        // i and i + its size by one bit of the hash, each in the order the
        // general way below makes, and without clearing the new block.
        int oldsize = tb->size;
        for (int i = 0; i < oldsize; i++) {
            GCObject *heads[2] = {nullptr, nullptr}; // low and high
            GCObject *p = tb->hash[i];
            while (p) {
                GCObject *next = p->next;
                GCObject **head = &heads[(gco2ts(p)->hash & (unsigned int)oldsize) != 0];
                p->next = *head;
                *head = p;
                p = next;
            }
            newhash[i] = heads[0];
            newhash[i + oldsize] = heads[1];
        }
    } else if (newsize * 2 == tb->size) {
        // Halved, as the collector shrinks it: bucket i takes old buckets i
        // and i + newsize, in that order, as the general way below would.
        for (int i = 0; i < newsize; i++) {
            GCObject *head = nullptr;
            for (int half = 0; half < 2; half++) {
                GCObject *p = tb->hash[i + half * newsize];
                while (p) {
                    GCObject *next = p->next;
                    p->next = head;
                    head = p;
                    p = next;
                }
            }
            newhash[i] = head;
        }
    } else {
        for (int i = 0; i < newsize; i++) newhash[i] = nullptr;
        for (int i = 0; i < tb->size; i++) {
            GCObject *p = tb->hash[i];
            while (p) {
                GCObject *next = p->next;
                unsigned int h = lmod(gco2ts(p)->hash, newsize);
                p->next = newhash[h];
                newhash[h] = p;
                p = next;
            }
        }
    }
    luaM_freearray(L, tb->hash, (size_t)tb->size);
    tb->hash = newhash;
    tb->size = newsize;
}

// Equality of two texts of the same short length l, without a call (the
// shortest tested first, as in luaS_copy).
static inline bool same_short_text(const char *a, const char *b, size_t l) {
    if (l <= 3) return l == 0 || (a[0] == b[0] && a[l / 2] == b[l / 2] && a[l - 1] == b[l - 1]);
    if (l <= 8) {
        uint32_t p, q, r, s;
        std::memcpy(&p, a, 4);
        std::memcpy(&q, b, 4);
        std::memcpy(&r, a + l - 4, 4);
        std::memcpy(&s, b + l - 4, 4);
        return p == q && r == s;
    }
    uint64_t x, y;
    for (size_t i = 0; i + 8 < l; i += 8) {
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    std::memcpy(&x, a + l - 8, 8);
    std::memcpy(&y, b + l - 8, 8);
    return x == y;
}

// A short string not in the table, of hash h; out of line, so that a
// string found there costs no saved registers.
[[gnu::noinline]] static TString *newshrstr(lua_State *L, const char *str, size_t l, unsigned int h) {
    stringtable *tb = &G(L)->strt;
    if (tb->nuse >= (uint32_t)tb->size && tb->size <= MAX_INT / 2) luaS_resize(L, tb->size * 2);
    TString *ts = luaS_newstrobj(L, l, LUA_TSHRSTR, h, &tb->hash[lmod(h, tb->size)]);
    tb->nuse++;
    luaS_copy(getstr(ts), str, l);
    return ts;
}

[[gnu::noinline]] static TString *newlngstr(lua_State *L, const char *str, size_t l) {
    TString *ts = luaS_newlngstr(L, l);
    std::memcpy(getstr(ts), str, l);
    return ts;
}

TString *luaS_newlstr(lua_State *L, const char *str, size_t l) {
    if (l > LUAI_MAXSHORTLEN) return newlngstr(L, str, l);
    global_State *g = G(L);
    unsigned int h = hash_text(str, l, g->seed);
    for (GCObject *o = g->strt.hash[lmod(h, g->strt.size)]; o != nullptr; o = o->next) {
        TString *ts = gco2ts(o);
        if (h == ts->hash && l == ts->len && same_short_text(str, getstr(ts), l)) {
            if (isdead(g, o)) changewhite(o); // not yet swept: revive it
            return ts;
        }
    }
    return newshrstr(L, str, l, h);
}

TString *luaS_new(lua_State *L, const char *str) { return luaS_newlstr(L, str, std::strlen(str)); }

Udata *luaS_newudata(lua_State *L, size_t s, Table *e) {
    if (s > MAX_SIZET - sizeof(Udata)) luaM_toobig(L);
    Udata *u = gco2u(luaC_newobj(L, LUA_TUSERDATA, sizeof(Udata) + s, nullptr, 0));
    u->len = s;
    u->metatable = nullptr;
    u->env = e;
    return u;
}

void luaS_initreserved(lua_State *L) {
    for (int i = 0; i < NUM_RESERVED; i++) {
        TString *ts = luaS_new(L, luaS_reserved[i]);
        luaS_fix(ts);
        ts->extra = cast_byte(i + 1);
    }
}
