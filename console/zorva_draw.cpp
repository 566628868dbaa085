// Console drawing primitives.
#include "zorva_draw.h"

#include "tamu.h"
#include "zorva_state.h"

#include <algorithm>
#include <cstring>

namespace {

bool drawable(const cbitmap *b) { return b && b != tamu_screen && b->rows && b->bpp == 8; }

// The pattern's bit for pixel (x, y).
inline int pattern_bit(int pattern, int x, int y) { return (pattern >> ((3 - (y & 3)) * 4 + (3 - (x & 3)))) & 1; }

// Writes the pattern's choice of colour nibble at (x, y), which must be
// inside the bitmap.
inline void pattern_pixel(cbitmap *b, int x, int y, int colour, int pattern) {
    if (!pattern_bit(pattern, x, y))
        b->rows[y][x] = uint8_t(colour & 15);
    else if (!(pattern & ZORVA_FILL_TRANSPARENT))
        b->rows[y][x] = uint8_t((colour >> 4) & 15);
}

inline bool inside_clip(const cbitmap *b, int64_t x, int64_t y) {
    return x >= b->clip_x0 && x < b->clip_x1 && y >= b->clip_y0 && y < b->clip_y1;
}

// Eight pixels as a vector of bytes; the compiler uses the processor's
// vector registers where it has them and plain words where not. They are
// handed between functions by reference, which every target passes alike.
typedef uint8_t bytes8 __attribute__((vector_size(8)));

inline void load8(bytes8 &v, const uint8_t *p) { std::memcpy(&v, p, 8); }
inline void store8(uint8_t *p, const bytes8 &v) { std::memcpy(p, &v, 8); }

// The eight source pixels for destination pixels i .. i + 7, the first in
// the lowest byte; a flipped row is read leftwards from src.
template <bool flip>
inline void source8(bytes8 &v, const uint8_t *src, int64_t i) {
    if constexpr (flip) {
        load8(v, src - i - 7);
        v = __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
    } else {
        load8(v, src + i);
    }
}

// d's eight pixels, with v's where keep is 0.
inline void blend8(uint8_t *d, const bytes8 &v, const bytes8 &keep) {
    bytes8 dv;
    load8(dv, d);
    store8(d, (dv & keep) | (v & ~keep));
}

// Draws n pixels of a sprite row: src points at the first source pixel,
// read leftwards when flipped. Eight pixels at a time: their colours (or
// drawn colours) and a mask of the pixels left as they are. key and lut
// are those of a sprite_colours record.
template <int kind, bool flip>
inline void sprite_row(uint8_t *d, const uint8_t *src, int64_t n, const bytes8 &key, const uint8_t *lut) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        bytes8 v;
        source8<flip>(v, src, i);
        v &= 15;
        if constexpr (kind == sprite_colours::OPAQUE) {
            store8(d + i, v);
            continue;
        }
        bytes8 keep;
        if constexpr (kind == sprite_colours::KEYED) {
            keep = bytes8(v == key);
        } else {
            for (int k = 0; k < 8; k++) v[k] = lut[v[k]];
            keep = bytes8((v & 16) != 0);   // 16: not drawn
        }
        blend8(d + i, v, keep);
    }
    for (; i < n; i++) {
        uint8_t v = lut[(flip ? src[-i] : src[i]) & 15];
        if (v < 16) d[i] = v;
    }
}

// Rows of a sprite: destination row j (d_rows[j] + d_col) shows n pixels
// of the source row s_rows[j * s_step] from s_col. width is 8 for rows of
// eight pixels (the usual sprite and every map cell), whose length is then
// known, else 0.
template <int kind, bool flip, int width>
inline void sprite_rows(uint8_t *const *d_rows, int64_t d_col, const uint8_t *const *s_rows, int64_t s_step,
                        int64_t s_col, int64_t n, int64_t rows, const sprite_colours &c) {
    bytes8 key = bytes8{} + c.key;
    for (int64_t j = 0; j < rows; j++, s_rows += s_step)
        sprite_row<kind, flip>(d_rows[j] + d_col, *s_rows + s_col, width ? width : n, key, c.lut);
}

// The same as a function of its own for each kind, flip and width, with
// rows of a flipped sprite read upwards from s_rows.
template <int kind, bool flip_x, bool flip_y, int width>
void draw_sprite_rows(uint8_t *const *d_rows, const uint8_t *const *s_rows, int64_t d_col, int64_t s_col, int64_t n,
                      int64_t rows, const sprite_colours &c) {
    sprite_rows<kind, flip_x, width>(d_rows, d_col, s_rows, flip_y ? -1 : 1, s_col, n, rows, c);
}

using sprite_rows_drawer = void (*)(uint8_t *const *, const uint8_t *const *, int64_t, int64_t, int64_t, int64_t,
                                    const sprite_colours &);

// By flip_x, flip_y and rows of eight, the bits 4, 2 and 1 of the index.
template <int kind>
constexpr sprite_rows_drawer drawers_of_kind[8] = {
    draw_sprite_rows<kind, false, false, 0>, draw_sprite_rows<kind, false, false, 8>,
    draw_sprite_rows<kind, false, true, 0>,  draw_sprite_rows<kind, false, true, 8>,
    draw_sprite_rows<kind, true, false, 0>,  draw_sprite_rows<kind, true, false, 8>,
    draw_sprite_rows<kind, true, true, 0>,   draw_sprite_rows<kind, true, true, 8>};
constexpr const sprite_rows_drawer *sprite_rows_drawers[3] = {drawers_of_kind<sprite_colours::KEYED>,
                                                              drawers_of_kind<sprite_colours::OPAQUE>,
                                                              drawers_of_kind<sprite_colours::MAPPED>};

// The part [lo, hi) of the offsets 0 .. n-1 from base that lands in
// [c0, c1).
void span_inside(int64_t base, int64_t n, int64_t c0, int64_t c1, int64_t &lo, int64_t &hi) {
    lo = std::max<int64_t>(0, c0 - base);
    hi = std::min<int64_t>(n, c1 - base);
}

// The offsets i in [lo, hi) whose source index (flipped: start + n - 1 - i,
// else start + i) lies in [0, size).
void span_in_source(int64_t start, int64_t n, bool flip, int64_t size, int64_t &lo, int64_t &hi) {
    if (flip) {
        lo = std::max(lo, start + n - size);
        hi = std::min(hi, start + n);
    } else {
        lo = std::max(lo, -start);
        hi = std::min(hi, size - start);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Draw state

int map_draw_colour(const zorva_draw_state &d, int c) {
    return (d.draw_palette[c & 15] & 15) + ((d.draw_palette[(c >> 4) & 15] * 16) & 255);
}

void reset_draw_palettes(zorva_draw_state &d) {
    for (int i = 0; i < 16; i++) {
        d.draw_palette[i] = i;
        d.screen_palette[i] = i;
    }
    d.draw_palette[0] = ZORVA_PALETTE_TRANSPARENT;
}

void set_clip_registers(zorva_draw_state &d, cbitmap *screen, int x0, int y0, int x1, int y1) {
    d.clip_x0 = std::clamp(x0, 0, ZORVA_SCREEN_SIZE);
    d.clip_y0 = std::clamp(y0, 0, ZORVA_SCREEN_SIZE);
    d.clip_x1 = std::clamp(x1, 0, ZORVA_SCREEN_SIZE);
    d.clip_y1 = std::clamp(y1, 0, ZORVA_SCREEN_SIZE);
    if (screen) tamu_set_clip(screen, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
}

// ---------------------------------------------------------------------------
// Pixels, runs and lines

void putpixel(cbitmap *bitmap, int x, int y, int colour, int pattern) {
    if (drawable(bitmap) && inside_clip(bitmap, x, y)) pattern_pixel(bitmap, x, y, colour, pattern);
}

void draw_hline(cbitmap *b, int x0, int x1, int y, int colour, int pattern) {
    if (!drawable(b) || y < b->clip_y0 || y >= b->clip_y1) return;
    if (x0 > x1) std::swap(x0, x1);
    int from = std::max(x0, b->clip_x0), to = std::min<int64_t>(x1, int64_t(b->clip_x1) - 1);
    if (to < from) return;
    uint8_t *row = b->rows[y];
    uint8_t primary = uint8_t(colour & 15), secondary = uint8_t((colour >> 4) & 15);
    // The row's four pattern bits, the one for x & 3 = 0 first (bit 3).
    int bits = (pattern >> ((3 - (y & 3)) * 4)) & 15;
    bool transparent = pattern & ZORVA_FILL_TRANSPARENT;
    if (bits == 0) {
        std::memset(row + from, primary, size_t(to - from + 1));
        return;
    }
    if (bits == 15) {
        if (!transparent) std::memset(row + from, secondary, size_t(to - from + 1));
        return;
    }
    if (transparent) {
        for (int x = from; x <= to; x++)
            if (!((bits >> (3 - (x & 3))) & 1)) row[x] = primary;
        return;
    }
    uint8_t four[4];
    for (int i = 0; i < 4; i++) four[i] = (bits >> (3 - i)) & 1 ? secondary : primary;
    for (int x = from; x <= to; x++) row[x] = four[x & 3];
}

void draw_vline(cbitmap *b, int x, int y0, int y1, int colour, int pattern) {
    if (!drawable(b) || x < b->clip_x0 || x >= b->clip_x1) return;
    if (y0 > y1) std::swap(y0, y1);
    int from = std::max(y0, b->clip_y0), to = std::min<int64_t>(y1, int64_t(b->clip_y1) - 1);
    for (int y = from; y <= to; y++) pattern_pixel(b, x, y, colour, pattern);
}

int draw_line(cbitmap *b, int x0, int y0, int x1, int y1, int colour, int pattern) {
    if (!drawable(b)) return 0;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (std::max(x0, x1) < b->clip_x0 || std::min(x0, x1) >= b->clip_x1 || y1 < b->clip_y0 || y0 >= b->clip_y1)
        return 0;
    int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    int64_t n = std::max<int64_t>({dx < 0 ? -dx : dx, dy, 1});
    int64_t px = int64_t(x0) * 65536 + 0x8000, py = int64_t(y0) * 65536 + 0x8000;
    int64_t sx = dx * 65536 / n, sy = dy * 65536 / n;
    // The steps that land inside the clip form one range (both coordinates
    // move monotonically); it is found by division, so no step outside is
    // visited and none inside is lost.
    int64_t lo = 0, hi = n;
    if (!inside_clip(b, x0, y0) || !inside_clip(b, x1, y1)) {   // both ends inside: every step is
        tamu_narrow_line_steps(px, sx, b->clip_x0, b->clip_x1, lo, hi);
        tamu_narrow_line_steps(py, sy, b->clip_y0, b->clip_y1, lo, hi);
        if (lo > hi) return 0;
    }
    int64_t x = px + lo * sx, y = py + lo * sy;
    if ((pattern & 0xFFFF) == 0) {
        // Copies in registers: the stores may alias anything whose address
        // was taken, lo and hi too.
        uint8_t c = uint8_t(colour & 15);
        uint8_t *const *rows = b->rows;
        for (int64_t k = hi - lo + 1; k > 0; k--, x += sx, y += sy) rows[y >> 16][x >> 16] = c;
    } else {
        for (int64_t k = lo; k <= hi; k++, x += sx, y += sy)
            pattern_pixel(b, int(x >> 16), int(y >> 16), colour, pattern);
    }
    return int(hi - lo + 1);
}

// ---------------------------------------------------------------------------
// Circles

namespace {

// The box cx - r ... cx + r by cy - r ... cy + r misses the clip.
bool box_outside_clip(const cbitmap *b, int64_t cx, int64_t cy, int64_t r) {
    return cx + r < b->clip_x0 || cx - r >= b->clip_x1 || cy + r < b->clip_y0 || cy - r >= b->clip_y1;
}

// The whole clip lies inside the ring of an outline of radius r: every
// point of the outline is at least r - 1 from the centre, so a clip whose
// farthest pixel is nearer than r - 2 shows none of it.
bool clip_inside_ring(const cbitmap *b, int64_t cx, int64_t cy, int64_t r) {
    if (r < 3 || b->clip_x1 <= b->clip_x0 || b->clip_y1 <= b->clip_y0) return false;
    int64_t fx = std::max(std::abs(b->clip_x0 - cx), std::abs(b->clip_x1 - 1 - cx));
    int64_t fy = std::max(std::abs(b->clip_y0 - cy), std::abs(b->clip_y1 - 1 - cy));
    return fx * fx + fy * fy < (r - 2) * (r - 2);
}

inline void circle_point(cbitmap *b, int x, int y, int colour, int pattern) {
    if (inside_clip(b, x, y)) pattern_pixel(b, x, y, colour, pattern);
}

}  // namespace

void draw_circle(cbitmap *b, int cx, int cy, int r, int colour, int pattern) {
    if (!drawable(b) || r < 0 || box_outside_clip(b, cx, cy, r) || clip_inside_ring(b, cx, cy, r)) return;
    int d = 1 - r, x = r, y = 0;
    while (y <= x) {
        circle_point(b, cx + x, cy + y, colour, pattern);
        circle_point(b, cx - x, cy + y, colour, pattern);
        circle_point(b, cx + x, cy - y, colour, pattern);
        circle_point(b, cx - x, cy - y, colour, pattern);
        circle_point(b, cx + y, cy + x, colour, pattern);
        circle_point(b, cx - y, cy + x, colour, pattern);
        circle_point(b, cx + y, cy - x, colour, pattern);
        circle_point(b, cx - y, cy - x, colour, pattern);
        if (d < 0) {
            d += 2 * y + 3;
        } else {
            d += 2 * (y - x) + 5;
            x--;
        }
        y++;
    }
}

void draw_fillcircle(cbitmap *b, int cx, int cy, int r, int colour, int pattern) {
    if (!drawable(b) || r < 0 || box_outside_clip(b, cx, cy, r)) return;
    int d = 1 - r, x = r, y = 0;
    while (y <= x) {
        draw_hline(b, cx - x, cx + x, cy + y, colour, pattern);
        draw_hline(b, cx - x, cx + x, cy - y, colour, pattern);
        if (d >= 0) {
            draw_hline(b, cx - y, cx + y, cy + x, colour, pattern);
            draw_hline(b, cx - y, cx + y, cy - x, colour, pattern);
        }
        if (d < 0) {
            d += 2 * y + 3;
        } else {
            d += 2 * (y - x) + 5;
            x--;
        }
        y++;
    }
}

void draw_fillcircle_even(cbitmap *b, int cx, int cy, int r, int colour) {
    if (!drawable(b) || r < 0 || box_outside_clip(b, cx, cy, int64_t(r) + 1)) return;
    int d = 1 - r, x = r, y = 0;
    while (y <= x) {
        tamu_hline(b, cx - x, cx + x + 1, cy + y + 1, uint32_t(colour));
        tamu_hline(b, cx - x, cx + x + 1, cy - y, uint32_t(colour));
        if (d >= 0) {
            tamu_hline(b, cx - y, cx + y + 1, cy + x + 1, uint32_t(colour));
            tamu_hline(b, cx - y, cx + y + 1, cy - x, uint32_t(colour));
        }
        if (d < 0) {
            d += 2 * y + 3;
        } else {
            d += 2 * (y - x) + 5;
            x--;
        }
        y++;
    }
}

void draw_tinted_rect_adaptive(cbitmap *b, int x0, int y0, int x1, int y1, const uint8_t table[16]) {
    if (!drawable(b) || !table) return;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    int from_x = std::max(x0, b->clip_x0), to_x = std::min<int64_t>(x1, int64_t(b->clip_x1) - 1);
    int from_y = std::max(y0, b->clip_y0), to_y = std::min<int64_t>(y1, int64_t(b->clip_y1) - 1);
    for (int y = from_y; y <= to_y; y++) {
        uint8_t *row = b->rows[y];
        for (int x = from_x; x <= to_x; x++) row[x] = table[row[x] & 15];
    }
}

// ---------------------------------------------------------------------------
// Sprites

void zorva_blit(const cbitmap *sheet, cbitmap *temp, int sx, int sy, int dx, int dy, int w, int h, bool flip_x,
                bool flip_y, const int32_t palette[16]) {
    if (!drawable(sheet) || !drawable(temp) || !palette) return;
    // The part of the w x h rectangle that lands inside temp.
    int64_t i0, i1, j0, j1;
    span_inside(dx, w, 0, temp->width, i0, i1);
    span_inside(dy, h, 0, temp->height, j0, j1);
    for (int64_t j = j0; j < j1; j++) {
        uint8_t *d = temp->rows[dy + j] + dx;
        int64_t row = flip_y ? int64_t(sy) + h - 1 - j : int64_t(sy) + j;
        if (row < 0 || row >= sheet->height) {
            std::memset(d + i0, ZORVA_PALETTE_TRANSPARENT, size_t(i1 - i0));
            continue;
        }
        const uint8_t *s = sheet->rows[row];
        for (int64_t i = i0; i < i1; i++) {
            int64_t col = flip_x ? int64_t(sx) + w - 1 - i : int64_t(sx) + i;
            d[i] = col < 0 || col >= sheet->width ? uint8_t(ZORVA_PALETTE_TRANSPARENT)
                                                  : uint8_t(palette[s[col] & 15]);
        }
    }
}

void zorva_draw_sprite(const cbitmap *temp, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h) {
    if (!drawable(temp) || !drawable(screen)) return;
    tamu_clip(temp, screen, sx, sy, dx, dy, w, h);
    if (w < 1 || h < 1) return;
    for (int j = 0; j < h; j++) {
        const uint8_t *s = temp->rows[sy + j] + sx;
        uint8_t *d = screen->rows[dy + j] + dx;
        for (int i = 0; i < w; i++)
            if (s[i] < 16) d[i] = s[i];
    }
}

void zorva_stretch_blit(const cbitmap *temp, cbitmap *screen, int dx_, int dy_, int dw_, int dh_) {
    if (!drawable(temp) || !drawable(screen) || dw_ < 1 || dh_ < 1) return;
    if (dw_ == temp->width && dh_ == temp->height) {
        zorva_draw_sprite(temp, screen, 0, 0, dx_, dy_, dw_, dh_);
        return;
    }
    int64_t xstep = (int64_t(temp->width) << 16) / dw_;
    int64_t ystep = (int64_t(temp->height) << 16) / dh_;
    int64_t ax = xstep / 2, ay = ystep / 2;
    int64_t dx = dx_, dy = dy_, dw = dw_, dh = dh_;
    // Rows and columns cut away by the clip are skipped by their steps.
    if (dy < screen->clip_y0) {
        dh += dy - screen->clip_y0;
        ay += (screen->clip_y0 - dy) * ystep;
        dy = screen->clip_y0;
    }
    if (dx < screen->clip_x0) {
        dw += dx - screen->clip_x0;
        ax += (screen->clip_x0 - dx) * xstep;
        dx = screen->clip_x0;
    }
    dw = std::min<int64_t>(dw, screen->clip_x1 - dx);
    dh = std::min<int64_t>(dh, screen->clip_y1 - dy);
    if (dw < 1 || dh < 1) return;
    // Every position visited stays below the source size: the last one is
    // half a step short of n steps of size / n.
    for (int64_t j = 0; j < dh; j++, ay += ystep) {
        const uint8_t *s = temp->rows[ay >> 16];
        uint8_t *d = screen->rows[dy + j] + dx;
        int64_t x = ax;
        for (int64_t i = 0; i < dw; i++, x += xstep) {
            uint8_t p = s[x >> 16];
            if (p < 16) d[i] = p;
        }
    }
}

const sprite_colours &sprite_colours_of(const int32_t palette[16], sprite_colours &other) {
    // The palette most drawing uses, first: colours 1-15 themselves and
    // colour 0 transparent, compared as words.
    static constexpr int32_t identity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr sprite_colours usual = {sprite_colours::KEYED, 0, {16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
    auto word = [](const int32_t *p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const int32_t *q = identity;
    uint64_t differ = (word(palette + 1) ^ word(q + 1)) | (word(palette + 3) ^ word(q + 3)) |
                      (word(palette + 5) ^ word(q + 5)) | (word(palette + 7) ^ word(q + 7)) |
                      (word(palette + 9) ^ word(q + 9)) | (word(palette + 11) ^ word(q + 11)) |
                      (word(palette + 13) ^ word(q + 13)) | (word(palette + 14) ^ word(q + 14));
    if (!differ && uint32_t(palette[0]) >= 16) return usual;

    // The last other palette, kept: a cart that changes the palette draws
    // many sprites with it.
    static int32_t last_palette[16];
    static sprite_colours last;
    static bool have_last = false;
    if (have_last && std::memcmp(palette, last_palette, sizeof last_palette) == 0) return other = last;
    sprite_colours &c = other;
    int transparent = 0;
    bool changed = false;
    c.key = 0;
    for (int i = 0; i < 16; i++) {
        uint32_t v = uint32_t(palette[i]);
        if (v >= 16) {
            c.lut[i] = ZORVA_PALETTE_TRANSPARENT;
            c.key = uint8_t(i);
            transparent++;
        } else {
            c.lut[i] = uint8_t(v);
            changed |= v != uint32_t(i);
        }
    }
    c.kind = changed || transparent > 1 ? sprite_colours::MAPPED
             : transparent           ? sprite_colours::KEYED
                                     : sprite_colours::OPAQUE;
    std::memcpy(last_palette, palette, sizeof last_palette);
    last = c;
    have_last = true;
    return c;
}

namespace {

// The rows of a sprite from destination offsets i0, j0, n pixels wide,
// which lie inside the clip and whose source lies in the sheet.
inline void draw_sprite_part(const cbitmap *sheet, cbitmap *screen, int64_t sx, int64_t sy, int64_t dx, int64_t dy,
                             int64_t w, int64_t h, const sprite_colours &colours, bool flip_x, bool flip_y,
                             int64_t i0, int64_t j0, int64_t n, int64_t rows) {
    // The first source pixel of each row; flipped rows are read leftwards
    // from it, flipped sprites upwards from the first row.
    sprite_rows_drawers[colours.kind][flip_x * 4 + flip_y * 2 + (n == 8)](
        screen->rows + dy + j0, sheet->rows + (flip_y ? sy + h - 1 - j0 : sy + j0), dx + i0,
        flip_x ? sx + w - 1 - i0 : sx + i0, n, rows, colours);
}

// A sprite that reaches past the clip or the sheet: the destination
// offsets inside the clip whose source lies in the sheet.
[[gnu::noinline]] void draw_sprite_clipped(const cbitmap *sheet, cbitmap *screen, int sx, int sy, int dx, int dy, int w,
                                           int h, const sprite_colours &colours, bool flip_x, bool flip_y) {
    int64_t i0, i1, j0, j1;
    span_inside(dx, w, screen->clip_x0, screen->clip_x1, i0, i1);
    span_inside(dy, h, screen->clip_y0, screen->clip_y1, j0, j1);
    span_in_source(sx, w, flip_x, sheet->width, i0, i1);
    span_in_source(sy, h, flip_y, sheet->height, j0, j1);
    if (i0 < i1 && j0 < j1)
        draw_sprite_part(sheet, screen, sx, sy, dx, dy, w, h, colours, flip_x, flip_y, i0, j0, i1 - i0, j1 - j0);
}

}  // namespace

void zorva_draw_sprite_colours(const cbitmap *sheet, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h,
                               const sprite_colours &colours, bool flip_x, bool flip_y) {
    if (!drawable(sheet) || !drawable(screen) || w < 1 || h < 1) return;
    // Most sprites lie wholly inside the clip and the sheet.
    if (dx >= screen->clip_x0 && dx <= screen->clip_x1 - w && dy >= screen->clip_y0 && dy <= screen->clip_y1 - h &&
        sx >= 0 && sx <= sheet->width - w && sy >= 0 && sy <= sheet->height - h)
        draw_sprite_part(sheet, screen, sx, sy, dx, dy, w, h, colours, flip_x, flip_y, 0, 0, w, h);
    else
        draw_sprite_clipped(sheet, screen, sx, sy, dx, dy, w, h, colours, flip_x, flip_y);
}

namespace {

template <int kind>
void draw_cells_of_kind(const cbitmap *sheet, cbitmap *screen, const uint8_t *sprites, int count, int x, int y,
                        const sprite_colours &colours) {
    bool rows_inside = y >= screen->clip_y0 && int64_t(y) + 8 <= screen->clip_y1 && sheet->width >= 128 &&
                       sheet->height >= 128;
    for (int i = 0; i < count; i++) {
        int v = sprites[i];
        if (v == 0) continue;
        int64_t px = x + int64_t(8) * i;
        if (rows_inside && px >= screen->clip_x0 && px + 8 <= screen->clip_x1)
            sprite_rows<kind, false, 8>(screen->rows + y, px, sheet->rows + (v >> 4) * 8, 1, (v & 15) * 8, 8, 8, colours);
        else
            zorva_draw_sprite_colours(sheet, screen, (v & 15) * 8, (v >> 4) * 8, int(px), y, 8, 8, colours);
    }
}

}  // namespace

void zorva_draw_cells(const cbitmap *sheet, cbitmap *screen, const uint8_t *sprites, int count, int x, int y,
                      const sprite_colours &colours) {
    if (!drawable(sheet) || !drawable(screen) || !sprites) return;
    switch (colours.kind) {
    case sprite_colours::KEYED:
        draw_cells_of_kind<sprite_colours::KEYED>(sheet, screen, sprites, count, x, y, colours);
        break;
    case sprite_colours::OPAQUE:
        draw_cells_of_kind<sprite_colours::OPAQUE>(sheet, screen, sprites, count, x, y, colours);
        break;
    default:
        draw_cells_of_kind<sprite_colours::MAPPED>(sheet, screen, sprites, count, x, y, colours);
        break;
    }
}

namespace {

// Lays n pixels of a row built from the sheet over d as sprite_row does:
// for the mapped kind the row holds drawn colours (16: not drawn), for the
// others sheet pixels.
template <int kind>
void lay_row(uint8_t *d, const uint8_t *row, int64_t n, const sprite_colours &c) {
    bytes8 key = bytes8{} + c.key;
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        bytes8 v;
        load8(v, row + i);
        if constexpr (kind == sprite_colours::OPAQUE) {
            store8(d + i, v & 15);
            continue;
        }
        bytes8 keep;
        if constexpr (kind == sprite_colours::KEYED) {
            v &= 15;
            keep = bytes8(v == key);
        } else {
            keep = bytes8((v & 16) != 0);
        }
        blend8(d + i, v, keep);
    }
    for (; i < n; i++) {
        uint8_t v = kind == sprite_colours::MAPPED ? row[i] : c.lut[row[i] & 15];
        if (v < 16) d[i] = v;
    }
}

// The stretched drawing of zorva_draw_stretched once clipped: destination
// rows y0 .. y0 + h - 1 and columns x0 .. x0 + w - 1, whose sheet rows and
// columns step from ay and ax.
template <int kind>
void draw_stretched_rows(const cbitmap *sheet, cbitmap *screen, int64_t sx, int64_t sy, int64_t sw, int64_t sh,
                         bool flip_x, bool flip_y, int64_t x0, int64_t y0, int64_t w, int64_t h, int64_t ax,
                         int64_t ay, int64_t xstep, int64_t ystep, const sprite_colours &colours) {
    // Columns in blocks of up to 128: each destination column's sheet
    // column, then each destination row built once per sheet row and laid
    // over the screen row. The columns inside the sheet are one run
    // [i0, i1), as the sheet column moves one way only.
    constexpr int64_t BLOCK = 128;
    int32_t col[BLOCK];
    uint8_t row[BLOCK];
    for (int64_t b0 = 0; b0 < w; b0 += BLOCK) {
        int64_t n = std::min(BLOCK, w - b0), i0 = n, i1 = 0, x = ax + b0 * xstep;
        for (int64_t i = 0; i < n; i++, x += xstep) {
            int64_t c = x >> 16, sc = flip_x ? sx + sw - 1 - c : sx + c;
            col[i] = int32_t(sc);
            if (sc >= 0 && sc < sheet->width) {
                i0 = std::min(i0, i);
                i1 = i + 1;
            }
        }
        if (i0 >= i1) continue;
        int64_t y = ay, built = -1;
        for (int64_t j = 0; j < h; j++, y += ystep) {
            int64_t r = y >> 16, sr = flip_y ? sy + sh - 1 - r : sy + r;
            if (sr < 0 || sr >= sheet->height) continue;
            if (sr != built) {
                const uint8_t *s = sheet->rows[sr];
                for (int64_t i = i0; i < i1; i++)
                    row[i] = kind == sprite_colours::MAPPED ? colours.lut[s[col[i]] & 15] : s[col[i]];
                built = sr;
            }
            lay_row<kind>(screen->rows[y0 + j] + x0 + b0 + i0, row + i0, i1 - i0, colours);
        }
    }
}

}  // namespace

void zorva_draw_stretched(const cbitmap *sheet, cbitmap *screen, int sx, int sy, int sw, int sh, int dx, int dy,
                          int dw, int dh, const sprite_colours &colours, bool flip_x, bool flip_y) {
    if (!drawable(sheet) || !drawable(screen) || sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
    if (dw == sw && dh == sh) {
        zorva_draw_sprite_colours(sheet, screen, sx, sy, dx, dy, sw, sh, colours, flip_x, flip_y);
        return;
    }
    // The stepping of zorva_stretch_blit over a sw x sh copy of the sheet.
    int64_t xstep = (int64_t(sw) << 16) / dw, ystep = (int64_t(sh) << 16) / dh;
    int64_t ax = xstep / 2, ay = ystep / 2;
    int64_t x0 = dx, y0 = dy, w = dw, h = dh;
    if (y0 < screen->clip_y0) {
        h += y0 - screen->clip_y0;
        ay += (screen->clip_y0 - y0) * ystep;
        y0 = screen->clip_y0;
    }
    if (x0 < screen->clip_x0) {
        w += x0 - screen->clip_x0;
        ax += (screen->clip_x0 - x0) * xstep;
        x0 = screen->clip_x0;
    }
    w = std::min<int64_t>(w, screen->clip_x1 - x0);
    h = std::min<int64_t>(h, screen->clip_y1 - y0);
    if (w < 1 || h < 1) return;
    switch (colours.kind) {
    case sprite_colours::KEYED:
        draw_stretched_rows<sprite_colours::KEYED>(sheet, screen, sx, sy, sw, sh, flip_x, flip_y, x0, y0, w, h, ax, ay,
                                                   xstep, ystep, colours);
        break;
    case sprite_colours::OPAQUE:
        draw_stretched_rows<sprite_colours::OPAQUE>(sheet, screen, sx, sy, sw, sh, flip_x, flip_y, x0, y0, w, h, ax,
                                                    ay, xstep, ystep, colours);
        break;
    default:
        draw_stretched_rows<sprite_colours::MAPPED>(sheet, screen, sx, sy, sw, sh, flip_x, flip_y, x0, y0, w, h, ax,
                                                    ay, xstep, ystep, colours);
        break;
    }
}

void zorva_draw_sprite_pal(const cbitmap *sheet, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h,
                           const int32_t palette[16], bool flip_x, bool flip_y) {
    sprite_colours other;
    if (palette) zorva_draw_sprite_colours(sheet, screen, sx, sy, dx, dy, w, h, sprite_colours_of(palette, other), flip_x, flip_y);
}

void zorva_draw_sprite_h(const cbitmap *src, cbitmap *dst, int sx, int sy, int dx, int dy, int w, int h,
                         const int32_t palette[16]) {
    if (!drawable(src) || !drawable(dst) || !palette || w < 1 || h < 1) return;
    int64_t i0, i1, j0, j1;
    span_inside(dx, w, dst->clip_x0, dst->clip_x1, i0, i1);
    span_inside(dy, h, dst->clip_y0, dst->clip_y1, j0, j1);
    span_in_source(sx, w, true, src->width, i0, i1);
    span_in_source(sy, h, false, src->height, j0, j1);
    for (int64_t j = j0; j < j1; j++) {
        const uint8_t *s = src->rows[sy + j];
        uint8_t *d = dst->rows[dy + j] + dx;
        for (int64_t i = i0; i < i1; i++) {
            uint8_t p = s[int64_t(sx) + w - 1 - i];
            if (p) d[i] = uint8_t(palette[p & 15]);
        }
    }
}

// ---------------------------------------------------------------------------
// Other operations

int count_pixels(int x, int y, int w, int h) {
    const cbitmap *s = pstate.screen;
    if (!s) return 0;
    int64_t X = x, Y = y, W = w, H = h;
    if (W < 0) {
        X += W;
        W = -W;
    }
    if (H < 0) {
        Y += H;
        H = -H;
    }
    int64_t vw = std::min<int64_t>(X + W, s->clip_x1) - std::max<int64_t>(X, s->clip_x0);
    int64_t vh = std::min<int64_t>(Y + H, s->clip_y1) - std::max<int64_t>(Y, s->clip_y0);
    return vw > 0 && vh > 0 ? int(vw * vh) : 0;
}

void remap_bmp_palette(cbitmap *bitmap, const int32_t table[16]) {
    if (!drawable(bitmap) || !table) return;
    uint8_t lut[16];
    for (int i = 0; i < 16; i++) lut[i] = uint8_t(table[i] & 15);
    for (int y = 0; y < bitmap->height; y++) {
        uint8_t *row = bitmap->rows[y];
        for (int x = 0; x < bitmap->width; x++) row[x] = lut[row[x] & 15];
    }
}
