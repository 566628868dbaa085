// The compiler's input stream and token buffer.
#include "lzio.h"

#include <cstring>

#include "lstate.h"

int luaZ_fill(ZIO *z) {
    size_t size;
    const char *buff = z->reader(z->L, z->data, &size);
    if (buff == nullptr || size == 0) return EOZ;
    z->n = size - 1; // the byte returned now is consumed
    z->p = buff;
    return (int)(unsigned char)(*(z->p++));
}

void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data) {
    z->L = L;
    z->reader = reader;
    z->data = data;
    z->n = 0;
    z->p = nullptr;
}

size_t luaZ_read(ZIO *z, void *b, size_t n) {
    while (n) {
        if (z->n == 0) {
            if (luaZ_fill(z) == EOZ) return n;
            z->n++; // luaZ_fill consumed the first byte: put it back
            z->p--;
        }
        size_t m = n <= z->n ? n : z->n;
        std::memcpy(b, z->p, m);
        z->n -= m;
        z->p += m;
        b = (char *)b + m;
        n -= m;
    }
    return 0;
}
