// Strings: short ones (up to LUAI_MAXSHORTLEN bytes) are interned in the
// string table, so that equal short strings are the same object; long ones
// are separate objects hashed on first use.
#pragma once

#include <cstdint>
#include <cstring>

#include "lgc.h"
#include "lobject.h"
#include "lstate.h"

#define LUAI_MAXSHORTLEN 40
#define MINSTRTABSIZE 32

#define sizestring(s) (sizeof(TString) + ((s)->len + 1) * sizeof(char))
#define sizeudata(u) (sizeof(Udata) + (u)->len)

#define luaS_newliteral(L, s) (luaS_newlstr(L, "" s, (sizeof(s) / sizeof(char)) - 1))
// Keeps a string from ever being collected.
#define luaS_fix(s) l_setbit((s)->marked, FIXEDBIT)
// A reserved word of the language?
#define isreserved(s) ((s)->tt == LUA_TSHRSTR && (s)->extra > 0)
#define eqshrstr(a, b) ((a) == (b))

// Copies l bytes, inline for the short pieces that strings are mostly
// built from (the shortest tested first): up to 32 bytes take two
// overlapping blocks, or three single bytes. The two places must not
// overlap.
inline void luaS_copy(char *dst, const char *src, size_t l) {
    if (l <= 3) {
        if (l > 0) {
            dst[0] = src[0];
            dst[l / 2] = src[l / 2];
            dst[l - 1] = src[l - 1];
        }
    } else if (l <= 8) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + l - 4, src + l - 4, 4);
    } else if (l <= 16) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + l - 8, src + l - 8, 8);
    } else if (l <= 32) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + l - 16, src + l - 16, 16);
    } else {
        std::memcpy(dst, src, l);
    }
}

// The reserved words, in token order (index + 1 is the word's mark).
#define NUM_RESERVED 22
extern const char *const luaS_reserved[NUM_RESERVED];

unsigned int luaS_hash(const char *str, size_t l, unsigned int seed);
int luaS_eqlngstr(TString *a, TString *b);
int luaS_eqstr(TString *a, TString *b);
// Hash of a long string, computed on first use from the seed that the
// string was made with.
unsigned int luaS_hashlongstr(TString *s);
void luaS_resize(lua_State *L, int newsize);
Udata *luaS_newudata(lua_State *L, size_t s, Table *e);
TString *luaS_newlstr(lua_State *L, const char *str, size_t l);

// A new string object of l bytes, its text still to be written but for
// the closing zero.
inline TString *luaS_newstrobj(lua_State *L, size_t l, int tag, unsigned int h, GCObject **list) {
    size_t totalsize = sizeof(TString) + (l + 1) * sizeof(char);
    TString *ts = gco2ts(luaC_newobj(L, tag, totalsize, list, 0));
    ts->len = l;
    ts->hash = h;
    ts->extra = 0;
    getstr(ts)[l] = '\0';
    return ts;
}

// A new long string (over LUAI_MAXSHORTLEN bytes) of l bytes, for the
// caller to write its text into (the closing zero is there).
inline TString *luaS_newlngstr(lua_State *L, size_t l) {
    if (l + 1 > (MAX_SIZET - sizeof(TString)) / sizeof(char)) luaM_toobig(L);
    return luaS_newstrobj(L, l, LUA_TLNGSTR, G(L)->seed, nullptr);
}
TString *luaS_new(lua_State *L, const char *str);
// Interns the reserved words, fixes them and marks each with its index.
void luaS_initreserved(lua_State *L);
