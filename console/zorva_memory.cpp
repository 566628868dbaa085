// Console memory: the address map, the memory operations, GPIO and the
// user memory blocks.
//
// Draw-state bytes (0x5F00 + n):
//   0x00-0x0F  draw palette entry n         0x10-0x1F  screen palette
//   0x20-0x23  clip x0, y0, x1, y1 (a write sets the screen's clip again)
//   0x25       pen colour                   0x26, 0x27 cursor x, y
//   0x28, 0x29 camera x low, high byte      0x2A, 0x2B camera y
//   0x2C       screen mode
//   0x31-0x33  fill pattern bits 0-7, 8-15, 16-23 (bit 16: transparency)
//   others     mirror only (0x2D devkit mode, 0x2E palette keep flag,
//              0x2F audio pause mode, 0x30 pause-menu suppress)
#include "zorva_memory.h"

#include "cart_text.h"
#include "tamu.h"
#include "zorva_cart.h"
#include "zorva_state.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Backing structures

static bool usable(const cbitmap *b, int w, int h) {
    // A bitmap backs memory only when it is 8-bit and at least w x h; otherwise the row helpers
    // below give null, reads of that range return 0 and writes to it are dropped.
    return b && b->bpp == 8 && b->width >= w && b->height >= h;
}

// Row index comes from a >> 6 at 64 bytes per row, so addresses 0x0000-0x1FFF reach sprite rows
// 0-127.
static uint8_t *gfx_row(zorva_cart *cart, int row) {
    return cart && usable(cart->gfx, 128, 128) ? cart->gfx->rows[row] : nullptr;
}

// Callers pass (a - 0x2000) >> 7 for map rows 0-31, or a >> 7 for the shared range, where 0x1000
// >> 7 = 32 and 0x1FFF >> 7 = 63.
static uint8_t *map_row(zorva_cart *cart, int row) {
    return cart && usable(cart->map, 128, 64) ? cart->map->rows[row] : nullptr;
}

// Does not test state for null; every caller has already returned when state is null.
static uint8_t *screen_row(zorva_state *state, int row) {
    return usable(state->screen, 128, 128) ? state->screen->rows[row] : nullptr;
}

// Two pixels as one byte, the left one in the low nibble.
static int pair_byte(const uint8_t *row, int k) {
    // Pixels 3 and 12 at columns 2k and 2k + 1 give (12 << 4) | 3 = 0xC3.
    return ((row[2 * k + 1] & 15) << 4) | (row[2 * k] & 15);
}

// The high pixel takes byte >> 4 unmasked, so byte must lie in 0-255; zorva_poke passes value &
// 255 and the map side holds bytes.
static void set_pair(uint8_t *row, int k, int byte) {
    row[2 * k] = uint8_t(byte & 15);
    row[2 * k + 1] = uint8_t(byte >> 4);
}

// Packs a note into the 16-bit word of the header's layout; peek_rom returns its low or high byte
// depending on the address.
static int sfx_note_word(const sfx_note &n) {
    return (n.pitch & 63) | (n.waveform & 7) << 6 | (n.volume & 7) << 9 | (n.effect & 7) << 12 |
           (n.custom_instrument ? 1 << 15 : 0);
}

// Ranges are tested in ascending order, so each test needs only an upper bound. The shared range
// 0x1000-0x1FFF is read from the sprite-sheet side.
static int peek_rom(zorva_cart *cart, int a) {
    if (!cart) return 0;
    if (a < ZORVA_ADDR_MAP) {
        const uint8_t *row = gfx_row(cart, a >> 6);
        return row ? pair_byte(row, a & 63) : 0;
    }
    if (a < ZORVA_ADDR_FLAGS) {
        const uint8_t *row = map_row(cart, (a - ZORVA_ADDR_MAP) >> 7);
        return row ? row[a & 127] : 0;
    }
    if (a < ZORVA_ADDR_MUSIC) return cart->sprite_flags[a - ZORVA_ADDR_FLAGS] & 255;
    if (a < ZORVA_ADDR_SFX) {
        // channel = a & 3 works because 0x3100 is a multiple of 4: 0x3105 is pattern 1, channel 1,
        // and bit 7 comes from bit 1 of that pattern's flags.
        int pattern = (a - ZORVA_ADDR_MUSIC) >> 2, channel = a & 3;
        return (cart->music[pattern][channel] & 127) | ((cart->music_flags[pattern] >> channel) & 1) << 7;
    }
    // With 68 bytes per effect, 0x3200 + 70 is effect 1, k = 2, the low byte of note 1; k = 64-67
    // are the four trailing fields.
    const sfx_record &sfx = cart->sfx[(a - ZORVA_ADDR_SFX) / ZORVA_SFX_BYTES];
    int k = (a - ZORVA_ADDR_SFX) % ZORVA_SFX_BYTES;
    switch (k) {
    case 64: return sfx.editor_mode & 255;
    case 65: return sfx.speed & 255;
    case 66: return sfx.loop_start & 255;
    case 67: return sfx.loop_end & 255;
    default: {
        int word = sfx_note_word(sfx.notes[k >> 1]);
        return k & 1 ? word >> 8 : word & 255;
    }
    }
}

// Mirrors peek_rom's dispatch, but a write to 0x1000-0x1FFF lands on both sides of the shared
// area: 0x1080 sets sprite row 66 bytes 0 (pixels 0 and 1) and map row 33 column 0.
static void poke_rom(zorva_cart *cart, int a, int v) {
    if (!cart) return;
    if (a < ZORVA_ADDR_MAP) {
        if (uint8_t *row = gfx_row(cart, a >> 6)) set_pair(row, a & 63, v);
        if (a >= ZORVA_ADDR_SHARED)
            if (uint8_t *row = map_row(cart, a >> 7)) row[a & 127] = uint8_t(v);
        return;
    }
    if (a < ZORVA_ADDR_FLAGS) {
        if (uint8_t *row = map_row(cart, (a - ZORVA_ADDR_MAP) >> 7)) row[a & 127] = uint8_t(v);
        return;
    }
    if (a < ZORVA_ADDR_MUSIC) {
        // v is already 0-255 here, because zorva_poke masks it.
        cart->sprite_flags[a - ZORVA_ADDR_FLAGS] = v;
        return;
    }
    if (a < ZORVA_ADDR_SFX) {
        int pattern = (a - ZORVA_ADDR_MUSIC) >> 2, channel = a & 3;
        cart->music[pattern][channel] = v & 127;
        // Bit 7 goes to bit channel of the pattern's flags; bits 0-6 go to the channel's effect
        // number.
        if (v & 128)
            cart->music_flags[pattern] |= 1 << channel;
        else
            cart->music_flags[pattern] &= ~(1 << channel);
        return;
    }
    sfx_record &sfx = cart->sfx[(a - ZORVA_ADDR_SFX) / ZORVA_SFX_BYTES];
    int k = (a - ZORVA_ADDR_SFX) % ZORVA_SFX_BYTES;
    switch (k) {
    case 64: sfx.editor_mode = v; break;
    case 65: sfx.speed = v; break;
    case 66: sfx.loop_start = v; break;
    case 67: sfx.loop_end = v; break;
    default: {
        sfx_note &n = sfx.notes[k >> 1];
        // The odd byte is word bits 8-15: bit 8 is waveform bit 2, then volume, effect and the
        // custom flag. The even byte holds pitch and waveform bits 0-1. Each half keeps the other
        // half's waveform bits, so two pokes in either order rebuild the whole waveform.
        if (k & 1) {
            n.waveform = (n.waveform & 3) | (v & 1) << 2;
            n.volume = (v >> 1) & 7;
            n.effect = (v >> 4) & 7;
            n.custom_instrument = v & ZORVA_SFX_CUSTOM_INSTRUMENT;
        } else {
            n.pitch = v & 63;
            n.waveform = (n.waveform & 4) | v >> 6;
        }
    }
    }
}

// n is the offset 0x00-0x3F from 0x5F00. Registers are read back from draw_state masked to a byte;
// every other offset reads the mirror.
static int peek_draw_state(zorva_state *state, int n) {
    const zorva_draw_state &d = state->draw_state;
    if (n < 0x10) return d.draw_palette[n] & 255;
    if (n < 0x20) return d.screen_palette[n - 0x10] & 255;
    switch (n) {
    case 0x20: return d.clip_x0 & 255;
    case 0x21: return d.clip_y0 & 255;
    case 0x22: return d.clip_x1 & 255;
    case 0x23: return d.clip_y1 & 255;
    case 0x25: return d.pen_colour & 255;
    case 0x26: return d.cursor_x & 255;
    case 0x27: return d.cursor_y & 255;
    // camera_x = -3 reads 0xFD here and 0xFF at 0x29.
    case 0x28: return d.camera_x & 255;
    case 0x29: return (d.camera_x >> 8) & 255;
    case 0x2A: return d.camera_y & 255;
    case 0x2B: return (d.camera_y >> 8) & 255;
    case 0x2C: return d.screen_mode & 255;
    case 0x31: return d.fill_pattern & 255;
    case 0x32: return (d.fill_pattern >> 8) & 255;
    case 0x33: return (d.fill_pattern >> 16) & 255;
    default: return state->console_memory[ZORVA_ADDR_DRAW_STATE + n];
    }
}

// Bits 0-7 of a register replaced by the byte; bits 8 and up become the
// byte taken as signed (the high byte of a signed 16-bit value).
static int32_t with_low_byte(int32_t value, int v) { return (value & ~0xFF) | v; }
// With value 5 and v = 0xFF the result is -256 + 5 = -251, so a negative camera survives a
// byte-wise write.
static int32_t with_high_byte(int32_t value, int v) { return int32_t(int8_t(v)) * 256 + (value & 255); }

// v is 0-255. Palette entries are stored as written, so bit 4 (transparency) and higher bits are
// kept for drawing.
static void poke_draw_state(zorva_state *state, int n, int v) {
    zorva_draw_state &d = state->draw_state;
    if (n < 0x10) {
        d.draw_palette[n] = v;
        return;
    }
    if (n < 0x20) {
        d.screen_palette[n - 0x10] = v;
        return;
    }
    switch (n) {
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
        if (n == 0x20) d.clip_x0 = v;
        if (n == 0x21) d.clip_y0 = v;
        if (n == 0x22) d.clip_x1 = v;
        if (n == 0x23) d.clip_y1 = v;
        // All four at once, even while the others are still being written.
        if (state->screen) tamu_set_clip(state->screen, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
        break;
    case 0x25: d.pen_colour = v; break;
    case 0x26: d.cursor_x = v; break;
    case 0x27: d.cursor_y = v; break;
    case 0x28: d.camera_x = with_low_byte(d.camera_x, v); break;
    case 0x29: d.camera_x = with_high_byte(d.camera_x, v); break;
    case 0x2A: d.camera_y = with_low_byte(d.camera_y, v); break;
    case 0x2B: d.camera_y = with_high_byte(d.camera_y, v); break;
    case 0x2C: d.screen_mode = v; break;
    // Each fill-pattern byte replaces only its own 8 bits of the register.
    case 0x31: d.fill_pattern = (d.fill_pattern & ~0xFF) | v; break;
    case 0x32: d.fill_pattern = (d.fill_pattern & ~0xFF00) | v << 8; break;
    // The whole byte is replaced, so that it reads back as written.
    case 0x33: d.fill_pattern = (d.fill_pattern & ~0xFF0000) | v << 16; break;
    default: break;   // mirror only
    }
}

// ---------------------------------------------------------------------------
// Peek and poke

int zorva_peek(zorva_state *state, zorva_cart *cart, int addr) {
    // Taken as unsigned, a negative address becomes huge and reads 0 like any address past 0x7FFF.
    uint32_t a = uint32_t(addr);
    if (a >= uint32_t(ZORVA_MEMORY_SIZE)) return 0;
    // ROM reads need only the cart, so they work with a null state; everything above needs the
    // state.
    if (a < uint32_t(ZORVA_ROM_SIZE)) return peek_rom(cart, int(a));
    if (!state) return 0;
    // The screen is the top range; offset >> 6 gives rows 0-127 at 64 bytes per row.
    if (a >= uint32_t(ZORVA_ADDR_SCREEN)) {
        int offset = int(a) - ZORVA_ADDR_SCREEN;
        const uint8_t *row = screen_row(state, offset >> 6);
        return row ? pair_byte(row, offset & 63) : 0;
    }
    if (a >= uint32_t(ZORVA_ADDR_CART_DATA) && a < uint32_t(ZORVA_ADDR_DRAW_STATE)) {
        int offset = int(a) - ZORVA_ADDR_CART_DATA;
        // Offset 5 is value 1, byte 1: the value's 32-bit pattern shifted right by 8 and masked.
        return (uint32_t(state->cart_data[offset >> 2]) >> (8 * (offset & 3))) & 255;
    }
    if (a >= uint32_t(ZORVA_ADDR_DRAW_STATE) && a < uint32_t(ZORVA_ADDR_MIXER))
        return peek_draw_state(state, int(a) - ZORVA_ADDR_DRAW_STATE);
    // user memory, mixer registers (as written), further registers, GPIO
    return state->console_memory[a];
}

void zorva_poke(zorva_state *state, zorva_cart *cart, int addr, int value) {
    uint32_t a = uint32_t(addr);
    if (a >= uint32_t(ZORVA_MEMORY_SIZE)) {
        console_runtime_error("bad memory access");
        return;
    }
    int v = value & 255;
    // The mirror is written before dispatch for every in-range address, ROM included. This is what
    // lets mirror-only ranges and mixer reads return the byte as written.
    if (state) state->console_memory[a] = uint8_t(v);
    if (a < uint32_t(ZORVA_ROM_SIZE)) {
        poke_rom(cart, int(a), v);
        return;
    }
    if (!state) return;
    if (a >= uint32_t(ZORVA_ADDR_SCREEN)) {
        int offset = int(a) - ZORVA_ADDR_SCREEN;
        if (uint8_t *row = screen_row(state, offset >> 6)) set_pair(row, offset & 63, v);
        return;
    }
    if (a >= uint32_t(ZORVA_ADDR_CART_DATA) && a < uint32_t(ZORVA_ADDR_DRAW_STATE)) {
        // While suspend_counter is nonzero, the cart-data value and the dirty flag stay unchanged;
        // the mirror above already holds the byte.
        if (state->suspend_counter != 0) return;
        int offset = int(a) - ZORVA_ADDR_CART_DATA;
        int shift = 8 * (offset & 3);
        uint32_t word = uint32_t(state->cart_data[offset >> 2]);
        // Only the addressed byte of the value's 32-bit pattern is replaced: offset 6 replaces
        // bits 16-23 of value 1.
        word = (word & ~(0xFFu << shift)) | uint32_t(v) << shift;
        state->cart_data[offset >> 2] = zorva_fixed(word);
        state->cart_data_dirty = 1;
        return;
    }
    if (a >= uint32_t(ZORVA_ADDR_DRAW_STATE) && a < uint32_t(ZORVA_ADDR_MIXER)) {
        poke_draw_state(state, int(a) - ZORVA_ADDR_DRAW_STATE, v);
        return;
    }
    // The mixer keeps only the low nibble, while reads come from the mirror, which holds the full
    // byte.
    if (a >= uint32_t(ZORVA_ADDR_MIXER) && a < uint32_t(ZORVA_ADDR_REGISTERS))
        state->mixer_registers[a - ZORVA_ADDR_MIXER] = v & 15;
    // everything else is the mirror alone
}

// ---------------------------------------------------------------------------
// Copies

// Addresses are formed modulo 2^32, as the address is then taken as
// unsigned anyway.
static int offset_address(int base, int i) { return int(uint32_t(base) + uint32_t(i)); }

// Lengths below 1 and above 32767 make the copy and fill operations do nothing.
static bool copy_length_ok(int len) { return len >= 1 && len <= ZORVA_MEMORY_LEN_MAX; }

// Copying backwards when dest >= src keeps unread source bytes from being overwritten. For src
// 0x100, dest 0x101 and len 3, a forward copy would spread the byte at 0x100 over all three
// destinations.
void zorva_memcpy(zorva_state *state, zorva_cart *cart, int dest, int src, int len) {
    if (!copy_length_ok(len)) return;
    if (dest >= src) {
        for (int i = len - 1; i >= 0; i--)
            zorva_poke(state, cart, offset_address(dest, i), zorva_peek(state, cart, offset_address(src, i)));
    } else {
        for (int i = 0; i < len; i++)
            zorva_poke(state, cart, offset_address(dest, i), zorva_peek(state, cart, offset_address(src, i)));
    }
}

void zorva_memset(zorva_state *state, zorva_cart *cart, int dest, int value, int len) {
    if (!copy_length_ok(len)) return;
    for (int i = 0; i < len; i++) zorva_poke(state, cart, offset_address(dest, i), value);
}

// The working cart is read with a null state, so only its ROM contributes and addresses from
// 0x4300 up read 0; the writes go through the live state and cart.
void zorva_reload(zorva_state *state, zorva_cart *cart, int dest, int src, int len) {
    if (!copy_length_ok(len)) return;
    zorva_cart *rom = zorva_shell.working_cart ? zorva_shell.working_cart() : nullptr;
    if (!rom) return;
    for (int i = 0; i < len; i++)
        zorva_poke(state, cart, offset_address(dest, i), zorva_peek(nullptr, rom, offset_address(src, i)));
}

static bool has_png_name(const char *name) { return std::strstr(name, ".png") != nullptr; }

// Reads go through the state and its live cart; writes use a null state, so they reach only cart's
// ROM, and destinations from 0x4300 up to 0x7FFF change nothing.
int zorva_cstore(zorva_state *state, zorva_cart *cart, int dest, int src, int len) {
    if (copy_length_ok(len)) {
        zorva_cart *live = state ? state->live_cart : nullptr;
        for (int i = 0; i < len; i++)
            zorva_poke(nullptr, cart, offset_address(dest, i), zorva_peek(state, live, offset_address(src, i)));
    }
    if (!state) return 0;
    // 10 becomes 40, 30 becomes 60, and 31 or more becomes 60.
    state->hold_counter = state->hold_counter > 30 ? 60 : state->hold_counter + 30;
    const char *name = state->working_file_name;
    // With no cart or an empty name nothing is saved and 0 is returned, even after the bytes were
    // copied.
    if (!cart || !name[0]) return 0;
    int result;
    // ".png" is matched anywhere in the name, not only at its end.
    if (has_png_name(name))
        result = zorva_shell.save_png_cart ? zorva_shell.save_png_cart(cart, name) : 1;
    else
        result = tamu_save_zorva_cart(cart, name);
    return result == 0 ? len : 0;
}

// ---------------------------------------------------------------------------
// The shared area

void sync_shared_gfx_to_map(zorva_cart *cart) {
    // Walks every shared address; a missing bitmap stops the loop at its first address, so either
    // every cell is copied or none is.
    for (int a = ZORVA_ADDR_SHARED; a < ZORVA_ADDR_MAP; a++) {
        uint8_t *gfx = gfx_row(cart, a >> 6);
        uint8_t *map = map_row(cart, a >> 7);
        if (!gfx || !map) return;
        map[a & 127] = uint8_t(pair_byte(gfx, a & 63));
    }
}

void sync_shared_map_to_gfx(zorva_cart *cart) {
    for (int a = ZORVA_ADDR_SHARED; a < ZORVA_ADDR_MAP; a++) {
        uint8_t *gfx = gfx_row(cart, a >> 6);
        uint8_t *map = map_row(cart, a >> 7);
        if (!gfx || !map) return;
        set_pair(gfx, a & 63, map[a & 127]);
    }
}

// The break leaves only the inner loop; the !map_side test then stops the outer one.
void settle_shared_area(zorva_cart *cart) {
    if (!cart || !usable(cart->map, 128, 64)) return;
    bool map_side = false;
    for (int y = 32; y < 64 && !map_side; y++)
        for (int x = 0; x < 128; x++)
            if (cart->map->rows[y][x]) {
                map_side = true;
                break;
            }
    if (map_side)
        sync_shared_map_to_gfx(cart);
    else
        sync_shared_gfx_to_map(cart);
}

// ---------------------------------------------------------------------------
// GPIO

void gpio_open() {}
void gpio_close() {}

// Writes go straight into the global pstate's mirror rather than any state passed in, so
// zorva_peek on that state sees them.
void gpio_write(int index, int value) {
    if (index < 0 || index >= ZORVA_GPIO_SIZE) return;
    pstate.console_memory[ZORVA_ADDR_GPIO + index] = uint8_t(value);
}

int gpio_read(int index) {
    if (index < 0 || index >= ZORVA_GPIO_SIZE) return 0;
    return pstate.console_memory[ZORVA_ADDR_GPIO + index];
}

// ---------------------------------------------------------------------------
// User memory blocks

namespace {
// A table entry: block is the allocation and size its byte count; in_use set means the entry holds
// a live block.
struct user_memblock {
    uint8_t *block;
    int32_t size;
    int32_t in_use;
};
user_memblock user_memblocks[ZORVA_USER_MEMBLOCKS];
uint8_t *super_memblock = nullptr;
}  // namespace

// Returns 0 in every case; a set in_use on the first entry blocks all further allocation.
int allocate_user_memblock(int size) {
    if (size < 1 || user_memblocks[0].in_use) return 0;
    // The last entry falls off the end of the table.
    tamu_free(user_memblocks[ZORVA_USER_MEMBLOCKS - 1].block);
    // The table shifts down one place to make room at the front; the regions overlap, so memmove
    // is needed.
    std::memmove(&user_memblocks[1], &user_memblocks[0], sizeof(user_memblock) * (ZORVA_USER_MEMBLOCKS - 1));
    auto *block = static_cast<uint8_t *>(tamu_malloc(size));
    std::memset(block, 0, size_t(size));
    user_memblocks[0] = {block, size, 1};
    return 0;
}

void generate_super_memblocks() {
    // The buffer is allocated on the first call only; later calls zero and refill it.
    if (!super_memblock) super_memblock = static_cast<uint8_t *>(tamu_malloc(ZORVA_MEMORY_SIZE));
    std::memset(super_memblock, 0, ZORVA_MEMORY_SIZE);
    int used = 0;
    for (const user_memblock &m : user_memblocks) {
        if (!m.block || used >= ZORVA_MEMORY_SIZE) continue;
        // n is the smaller of the block's size and the room left: blocks of 20000 and 20000 bytes
        // copy 20000 and 12768, and later blocks are skipped.
        int n = m.size < ZORVA_MEMORY_SIZE - used ? m.size : ZORVA_MEMORY_SIZE - used;
        std::memcpy(super_memblock + used, m.block, size_t(n));
        used += n;
    }
}

// Any address is folded into 0-0x7FFF. The buffer shows block contents as of the last
// generate_super_memblocks call.
int peek_memblock(int addr) { return super_memblock ? super_memblock[addr & 0x7FFF] : 0; }

void poke_memblock(int addr, int value) {
    const user_memblock &m = user_memblocks[0];
    if (!m.in_use || m.size < 1) return;
    // The address is masked by size - 1: with a size of 256, address 300 writes byte 44. Writes go
    // to the block itself, so peek_memblock sees them only after the buffer is generated again.
    m.block[uint32_t(addr) & uint32_t(m.size - 1)] = uint8_t(value);
}
