// The machine's operations that the host interface shares: coercions,
// indexing through metamethods, equality and order, concatenation, length
// and arithmetic fallbacks.
#include "lvm.h"

#include <cstring>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lmem.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "ltm.h"

// Returns obj itself when it is already a number. A string that parses as a number is converted
// into the caller's n, and the result then points at n, so n must outlive its use. Any other
// value, or an unparsable string, gives nullptr.
const TValue *luaV_tonumber(const TValue *obj, TValue *n) {
    if (ttisnumber(obj)) return obj;
    zorva_fixed num;
    if (ttisstring(obj) && luaO_str2d(svalue(obj), tsvalue(obj)->len, &num)) {
        setnvalue(n, num);
        return n;
    }
    return nullptr;
}

// Turns a number slot into its text in place and returns 1. Any other value, strings included, is
// left untouched and gives 0.
int luaV_tostring(lua_State *L, StkId obj) {
    if (!ttisnumber(obj)) return 0;
    char buff[ZORVA_FIXED_TEXT_SIZE];
    int l = zorva_fixed_to_string(buff, nvalue(obj));
    setsvalue2s(L, obj, luaS_newlstr(L, buff, (size_t)l));
    return 1;
}

// Calls the metamethod f(p1, p2) with one result stored in p3, or
// f(p1, p2, p3) without results.
// With a result, p3 is a stack slot.
static void callTM(lua_State *L, const TValue *f, const TValue *p1, const TValue *p2, TValue *p3, int hasres) {
    // The call below can reallocate the stack, so the result slot is kept as an offset and turned
    // back into a pointer afterwards.
    ptrdiff_t result = savestack(L, p3);
    // The operands may live in the stack, which making room can move.
    TValue a1, a2, a3;
    setobj(L, &a1, p1);
    setobj(L, &a2, p2);
    if (!hasres) setobj(L, &a3, p3);
    // Room for the function and up to three arguments.
    luaD_checkstack(L, 4);
    setobj2s(L, L->top++, f);
    setobj2s(L, L->top++, &a1);
    setobj2s(L, L->top++, &a2);
    if (!hasres) setobj2s(L, L->top++, &a3);
    // The function sits 4 slots below the top without a result and 3 with one. hasres doubles as
    // the number of results asked for.
    luaD_call(L, L->top - (4 - hasres), hasres, isLua(L->ci));
    if (hasres) {
        p3 = restorestack(L, result);
        setobjs2s(L, p3, --L->top);
    }
}

// Follows the "__index" chain for at most MAXTAGLOOP steps, so a cycle of tables ends in an error
// instead of looping forever.
void luaV_gettable(lua_State *L, const TValue *t, TValue *key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            const TValue *res = luaH_get(h, key);
            // A raw hit, or a miss on a table with no "__index", is final. A miss copies the nil
            // from luaH_get.
            if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
                setobj2s(L, val, res);
                return;
            }
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_INDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 1);
            return;
        }
        t = tm; // index the metamethod's value in turn
    }
    luaG_runerror(L, "loop in gettable");
}

void luaV_settable(lua_State *L, const TValue *t, TValue *key, StkId val) {
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            TValue *oldval = const_cast<TValue *>(luaH_get(h, key));
            // A present key, or an absent one without "__newindex": raw set.
            if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                // luaH_get answers luaO_nilobject for an absent key, and only then is a cell made.
                // A present key whose value is nil keeps and reuses its own cell.
                if (oldval == luaO_nilobject) oldval = luaH_newkey(L, h, key);
                setobj2t(L, oldval, val);
                h->flags = 0; // the metamethod cache may be stale
                // The table may already be marked by the collector, so the stored value must be
                // made known to it.
                luaC_barrierback(L, h, val);
                return;
            }
        } else if (ttisnil(tm = luaT_gettmbyobj(L, t, TM_NEWINDEX))) {
            luaG_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val, 0);
            return;
        }
        t = tm;
    }
    luaG_runerror(L, "loop in settable");
}

// The first operand's metamethod takes precedence over the second's. A 0 result lets the caller
// raise its own error.
static int call_binTM(lua_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event) {
    const TValue *tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm)) return 0;
    callTM(L, tm, p1, p2, res, 1);
    return 1;
}

// The "__eq" of two objects when both have the same one.
static const TValue *get_equalTM(lua_State *L, Table *mt1, Table *mt2, TMS event) {
    const TValue *tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    // One shared metatable needs no second lookup. Different metatables count only when their
    // "__eq" values are raw-equal.
    if (mt1 == mt2) return tm1;
    const TValue *tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (luaV_rawequalobj(tm1, tm2)) return tm1;
    return nullptr;
}

// Gives -1 when neither operand has the metamethod, otherwise the truth of its one result. That
// result is written to the free slot at L->top without being pushed.
static int call_orderTM(lua_State *L, const TValue *p1, const TValue *p2, TMS event) {
    const TValue *tm1 = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm1)) tm1 = luaT_gettmbyobj(L, p2, event);
    if (ttisnil(tm1)) return -1;
    callTM(L, tm1, p1, p2, L->top, 1);
    return !l_isfalse(L->top);
}

// strcoll, piece by piece across embedded zeros.
static int l_strcmp(const TString *ls, const TString *rs) {
    const char *l = getstr(ls);
    size_t ll = ls->len;
    const char *r = getstr(rs);
    size_t lr = rs->len;
    for (;;) {
        // strcoll stops at the first zero byte, so each piece up to an embedded zero is compared
        // on its own.
        int temp = strcoll(l, r);
        if (temp != 0) return temp;
        size_t len = std::strlen(l); // both pieces are equal up to here
        // Example: "a\0b" against "a". The first pieces are equal with len 1, which equals lr,
        // while ll is 3, so the left string is greater and the result is 1.
        if (len == lr) return (len == ll) ? 0 : 1;
        if (len == ll) return -1;
        len++; // past the zero
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

int luaV_lessthan(lua_State *L, const TValue *l, const TValue *r) {
    // Numbers compare by their raw fixed-point values.
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) < nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) < 0;
    int res = call_orderTM(L, l, r, TM_LT);
    if (res < 0) luaG_ordererror(L, l, r);
    return res;
}

int luaV_lessequal(lua_State *L, const TValue *l, const TValue *r) {
    if (ttisnumber(l) && ttisnumber(r)) return nvalue(l) <= nvalue(r);
    if (ttisstring(l) && ttisstring(r)) return l_strcmp(rawtsvalue(l), rawtsvalue(r)) <= 0;
    int res = call_orderTM(L, l, r, TM_LE);
    if (res >= 0) return res;
    // Reached only when neither operand has "__le".
    res = call_orderTM(L, r, l, TM_LT); // a <= b as not (b < a)
    if (res < 0) luaG_ordererror(L, l, r);
    return !res;
}

int luaV_equalobj_(lua_State *L, const TValue *t1, const TValue *t2) {
    const TValue *tm;
    // t2 is read with the accessors of t1's type, so both values must already share a type. With L
    // null, only raw identity counts for tables and userdata, and no metamethod is tried.
    switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TLCF: return fvalue(t1) == fvalue(t2);
    case LUA_TSHRSTR: return eqshrstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TLNGSTR: return luaS_eqlngstr(rawtsvalue(t1), rawtsvalue(t2));
    case LUA_TUSERDATA:
        if (uvalue(t1) == uvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
        break;
    case LUA_TTABLE:
        if (hvalue(t1) == hvalue(t2)) return 1;
        if (L == nullptr) return 0;
        tm = get_equalTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default: return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr) return 0;
    callTM(L, tm, t1, t2, L->top, 1);
    return !l_isfalse(L->top);
}

// Joins the total values at the top of the stack, leaving one value where the lowest of them was.
// Each pass joins n values into one, so total and the top both drop by n - 1. Example: three
// strings are joined in one pass, total goes from 3 to 1, and the top falls by 2.
void luaV_concat(lua_State *L, int total) {
    do {
        StkId top = L->top;
        int n = 2; // values joined in this pass
        // tostring has already turned top - 1 into a string when this test passes. Any value that
        // is neither a string nor a number goes to "__concat".
        if (!(ttisstring(top - 2) || ttisnumber(top - 2)) || !tostring(L, top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_concaterror(L, top - 2, top - 1);
        } else if (tsvalue(top - 1)->len == 0) { // x .. "" is x as a string
            (void)tostring(L, top - 2);
        } else if (ttisstring(top - 2) && tsvalue(top - 2)->len == 0) {
            // Copying x down to top - 2 makes "" .. x give x's string.
            setobjs2s(L, top - 2, top - 1);
        } else {
            // Join as many string or number values as there are in a row
            // below the top; from is the lowest of them.
            StkId from = top - 1;
            StkId bottom = top - total;
            size_t tl = tsvalue(from)->len;
            n = 1;
            // The run stops at the first value below that is neither a string nor a number. It
            // also stops at the bottom of the values being joined.
            while (from > bottom && tostring(L, from - 1)) {
                size_t l = tsvalue(from - 1)->len;
                // Stops the total length from wrapping around size_t.
                if (l >= (MAX_SIZET / sizeof(char)) - tl) luaG_runerror(L, "string length overflow");
                tl += l;
                from--;
                n++;
            }
            Mbuffer *mb = &G(L)->buff;
            char *buffer = luaZ_openspace(L, mb, tl);
            // A short result is looked up from the buffer; a long one is
            // new in any case and takes the pieces straight into its text.
            TString *ts = nullptr;
            char *to = buffer;
            if (tl > LUAI_MAXSHORTLEN) {
                ts = luaS_newlngstr(L, tl);
                to = getstr(ts);
            }
            for (StkId p = from; p < top; p++) {
                const TString *piece = tsvalue(p);
                luaS_copy(to, getstr(piece), piece->len);
                to += piece->len;
            }
            if (ts == nullptr) ts = luaS_newlstr(L, buffer, tl);
            // The joined string replaces the lowest piece. The slots above it are dropped by the
            // top adjustment that follows.
            setsvalue2s(L, from, ts);
        }
        total -= n - 1;
        L->top -= n - 1;
    } while (total > 1);
}

void luaV_objlen(lua_State *L, StkId ra, const TValue *rb) {
    const TValue *tm;
    switch (ttypenv(rb)) {
    case LUA_TTABLE: {
        Table *h = hvalue(rb);
        tm = fasttm(L, h->metatable, TM_LEN);
        if (tm) break;
        // The length becomes a 16.16 number by shifting the whole count up. Example: a length of 3
        // is stored as 0x30000.
        setnvalue(ra, (zorva_fixed)((uint32_t)luaH_getn(h) << 16));
        return;
    }
    case LUA_TSTRING: setnvalue(ra, (zorva_fixed)((uint32_t)tsvalue(rb)->len << 16)); return;
    default:
        tm = luaT_gettmbyobj(L, rb, TM_LEN);
        if (ttisnil(tm)) luaG_typeerror(L, rb, "get length of");
        break;
    }
    // The operand is passed twice as the metamethod's two arguments.
    callTM(L, tm, rb, rb, ra, 1);
}

void luaV_arith(lua_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op) {
    TValue tempb, tempc;
    const TValue *b, *c;
    // Both operands must convert for plain arithmetic, and c is not even computed when b fails.
    // The event is mapped to the arithmetic operator by its offset from TM_ADD, which relies on
    // the two lists sharing one order.
    if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
        setnvalue(ra, luaO_arith(op - TM_ADD + LUA_OPADD, nvalue(b), nvalue(c)));
    } else if (!call_binTM(L, rb, rc, ra, op)) {
        luaG_aritherror(L, rb, rc);
    }
}
