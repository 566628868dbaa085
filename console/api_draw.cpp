// The cart's drawing functions: draw-state registers, primitives, sprites,
// the map, text, and the sprite sheet, map and sprite flags as carts read
// and write them.
#include "zorva_api_draw.h"

#include "lua.h"
#include "tamu.h"
#include "zorva_api.h"
#include "zorva_cart.h"
#include "zorva_cpu.h"
#include "zorva_draw.h"
#include "zorva_memory.h"
#include "zorva_state.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>

namespace {

// Every drawing function reads and writes the one draw state held in pstate, so pen colour,
// cursor, camera, palettes and fill pattern set by one call stay in force for the next.
zorva_draw_state &ds() { return pstate.draw_state; }

// Cart coordinates to screen coordinates.
int screen_x(int x) { return x - ds().camera_x; }
// The camera offset is subtracted, so with camera_y at 10 a cart y of 15 lands on screen row 5.
int screen_y(int y) { return y - ds().camera_y; }
// Reads argument i as a whole number and moves it by the camera, so callers get screen coordinates
// directly.
int arg_x(lua_State *L, int i) { return screen_x(zv_arg_int(L, i)); }
int arg_y(lua_State *L, int i) { return screen_y(zv_arg_int(L, i)); }

// The drawing colour byte for the colour argument i: the pen colour when
// it is left out; a given colour becomes the pen colour.
int colour_arg(lua_State *L, int i) {
    // The & 255 keeps one byte, so a colour of 260 sets pen colour 4; when the argument is absent
    // the pen colour is left as it was.
    if (lua_gettop(L) >= i) ds().pen_colour = zv_arg_int(L, i) & 255;
    return map_draw_colour(ds(), ds().pen_colour);
}

// Both return null when no cart is loaded, and callers pass that null on to the drawing and pixel
// functions.
cbitmap *sheet() { return pstate.live_cart ? pstate.live_cart->gfx : nullptr; }
cbitmap *map_bitmap() { return pstate.live_cart ? pstate.live_cart->map : nullptr; }

// Rows (or columns) a ... b, both included, that lie in [c0, c1).
int64_t visible_span(int64_t a, int64_t b, int64_t c0, int64_t c1) {
    // Ends given in either order count the same: a=10, b=2 against [0, 8) becomes 2..10, then
    // min(11, 8) - max(2, 0) = 6 rows (2 to 7); a span wholly outside gives a negative difference,
    // held at 0.
    if (a > b) std::swap(a, b);
    return std::max<int64_t>(0, std::min(b + 1, c1) - std::max(a, c0));
}

bool in_range(int64_t v, int64_t c0, int64_t c1) { return v >= c0 && v < c1; }

// Costs are computed in 64 bits from cart-sized numbers; this saturates at INT_MAX so the cast for
// spend_cpu cannot wrap to a negative charge.
int clamp_cost(int64_t cost) { return int(std::min<int64_t>(cost, INT_MAX)); }

}  // namespace

// ---------------------------------------------------------------------------
// Draw state

int zv_camera(lua_State *L) {
    // The camera is written through console memory, four bytes from offset 0x28 of the draw state:
    // x low, x high, y low, y high, each coordinate kept to 16 bits, so x = -1 writes 255, 255.
    int x = zv_arg_int(L, 1), y = zv_arg_int(L, 2);
    // Low byte, then high byte, so that the value is whole after the second.
    const int bytes[4] = {x & 255, (x >> 8) & 255, y & 255, (y >> 8) & 255};
    for (int i = 0; i < 4; i++) zorva_poke(&pstate, pstate.live_cart, ZORVA_ADDR_DRAW_STATE + 0x28 + i, bytes[i]);
    return 0;
}

int zv_clip(lua_State *L) {
    // A flat charge of 16; with fewer than four arguments the clip returns to the whole screen.
    spend_cpu(16);
    if (lua_gettop(L) < 4) {
        set_clip_registers(ds(), pstate.screen, 0, 0, ZORVA_SCREEN_SIZE, ZORVA_SCREEN_SIZE);
        return 0;
    }
    int x = zv_arg_int(L, 1), y = zv_arg_int(L, 2), w = zv_arg_int(L, 3), h = zv_arg_int(L, 4);
    // Width and height become exclusive right and bottom edges: clip(10, 20, 30, 40) sets 10, 20,
    // 40, 60.
    set_clip_registers(ds(), pstate.screen, x, y, x + w, y + h);
    return 0;
}

int zv_cls(lua_State *L) {
    // Besides filling, cls sends the cursor home and resets both the clip registers and the
    // bitmap's own clip before the fill, so an earlier clip cannot leave part of the screen
    // unfilled.
    spend_cpu(1024);
    // The screen holds colours 0-15 only; the colour is not mapped.
    int c = zv_arg_int(L, 1) & 15;
    ds().cursor_x = 0;
    ds().cursor_y = 0;
    set_clip_registers(ds(), pstate.screen, 0, 0, ZORVA_SCREEN_SIZE, ZORVA_SCREEN_SIZE);
    if (cbitmap *s = pstate.screen) {
        tamu_reset_clip(s);
        tamu_rectfill(s, 0, 0, s->width - 1, s->height - 1, uint32_t(c));
    }
    return 0;
}

int zv_color(lua_State *L) {
    // Only sets the pen; nothing is drawn or charged.
    ds().pen_colour = zv_arg_int(L, 1) & 255;
    return 0;
}

int zv_cursor(lua_State *L) {
    ds().cursor_x = zv_arg_int(L, 1);
    ds().cursor_y = zv_arg_int(L, 2);
    return 0;
}

int zv_pal(lua_State *L) {
    zorva_draw_state &d = ds();
    // With fewer than two arguments every palette goes back to its reset state through
    // reset_draw_palettes.
    if (lua_gettop(L) < 2) {
        reset_draw_palettes(d);
        return 0;
    }
    int c0 = zv_arg_int(L, 1) & 15, c1 = zv_arg_int(L, 2) & 15;
    // A nonzero third argument remaps the screen palette; otherwise the draw palette entry changes
    // but keeps its transparency bit, so pal(0, 9) leaves colour 0 transparent.
    if (lua_gettop(L) >= 3 && zv_arg_int(L, 3) != 0)
        d.screen_palette[c0] = c1;
    else
        d.draw_palette[c0] = c1 | (d.draw_palette[c0] & ZORVA_PALETTE_TRANSPARENT);
    return 0;
}

int zv_palt(lua_State *L) {
    zorva_draw_state &d = ds();
    if (lua_gettop(L) < 2) {
        // palt with fewer than two arguments makes every colour opaque, then colour 0 alone
        // transparent again.
        for (int i = 0; i < 16; i++) d.draw_palette[i] &= ~ZORVA_PALETTE_TRANSPARENT;
        d.draw_palette[0] |= ZORVA_PALETTE_TRANSPARENT;
        return 0;
    }
    int c = zv_arg_int(L, 1) & 15;
    // The low four bits (the mapped colour) are kept and only the transparency bit is set or
    // cleared from the truth of argument 2.
    d.draw_palette[c] = (d.draw_palette[c] & 15) + (lua_toboolean(L, 2) ? ZORVA_PALETTE_TRANSPARENT : 0);
    return 0;
}

int zv_fillp(lua_State *L) {
    // The argument is fixed point: the low 16 bits of its whole part become the pattern, and the
    // half bit (0x8000 of the fraction) adds ZORVA_FILL_TRANSPARENT, so 0x5a5a.8 gives pattern
    // 0x5a5a drawn transparent.
    zorva_fixed p = zv_arg(L, 1);
    ds().fill_pattern = ((p >> 16) & 0xFFFF) | (p & 0x8000 ? ZORVA_FILL_TRANSPARENT : 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Primitives

int zv_pset(lua_State *L) {
    // Needs both coordinates; the colour is optional and read through colour_arg, which may change
    // the pen colour.
    if (lua_gettop(L) < 2) return 0;
    int x = arg_x(L, 1), y = arg_y(L, 2);
    putpixel(pstate.screen, x, y, colour_arg(L, 3), ds().fill_pattern);
    return 0;
}

int zv_pget(lua_State *L) {
    // Without both coordinates 0 is pushed instead of reading the screen.
    if (lua_gettop(L) < 2) {
        zv_push_int(L, 0);
        return 1;
    }
    zv_push_int(L, int(tamu_getpixel(pstate.screen, arg_x(L, 1), arg_y(L, 2))));
    return 1;
}

int zv_line(lua_State *L) {
    int x0 = arg_x(L, 1), y0 = arg_y(L, 2), x1 = arg_x(L, 3), y1 = arg_y(L, 4);
    int colour = colour_arg(L, 5);
    // The charge follows the steps draw_line reports: 100 steps cost 51.
    int steps = draw_line(pstate.screen, x0, y0, x1, y1, colour, ds().fill_pattern);
    spend_cpu(steps / 2 + 1);
    return 0;
}

int zv_rect(lua_State *L) {
    int x0 = arg_x(L, 1), y0 = arg_y(L, 2), x1 = arg_x(L, 3), y1 = arg_y(L, 4);
    int colour = colour_arg(L, 5);
    cbitmap *s = pstate.screen;
    if (!s) return 0;
    int left = std::min(x0, x1), right = std::max(x0, x1), top = std::min(y0, y1), bottom = std::max(y0, y1);
    // An empty clip, or a rectangle wholly outside it, costs nothing and draws nothing.
    if (s->clip_x1 <= s->clip_x0 || s->clip_y1 <= s->clip_y0 || right < s->clip_x0 || left >= s->clip_x1 ||
        bottom < s->clip_y0 || top >= s->clip_y1)
        return 0;   // wholly outside the clip
    // Width and height once clamped into the clip; each edge inside the
    // clip is charged.
    int64_t W = std::clamp<int64_t>(right, s->clip_x0, s->clip_x1 - 1) - std::clamp<int64_t>(left, s->clip_x0, s->clip_x1 - 1);
    // W and H measure the rectangle once clamped into the clip; with clip 0..128, left -10 and
    // right 50, W = 50 and a visible top edge costs (50 + 3) / 4 = 13.
    int64_t H = std::clamp<int64_t>(bottom, s->clip_y0, s->clip_y1 - 1) - std::clamp<int64_t>(top, s->clip_y0, s->clip_y1 - 1);
    int64_t cost = 0;
    if (in_range(top, s->clip_y0, s->clip_y1)) cost += (W + 3) / 4;
    if (in_range(bottom, s->clip_y0, s->clip_y1)) cost += (W + 3) / 4;
    // Each visible vertical edge is charged (H - 1) / 2; an edge left or right of the clip is not
    // charged.
    if (in_range(left, s->clip_x0, s->clip_x1)) cost += std::max<int64_t>(0, (H - 1) / 2);
    if (in_range(right, s->clip_x0, s->clip_x1)) cost += std::max<int64_t>(0, (H - 1) / 2);
    spend_cpu(int(cost));
    int pattern = ds().fill_pattern;
    draw_hline(s, x0, x1, y0, colour, pattern);
    draw_hline(s, x0, x1, y1, colour, pattern);
    draw_vline(s, x0, y0, y1, colour, pattern);
    draw_vline(s, x1, y0, y1, colour, pattern);
    return 0;
}

int zv_rectfill(lua_State *L) {
    int x0 = arg_x(L, 1), y0 = arg_y(L, 2), x1 = arg_x(L, 3), y1 = arg_y(L, 4);
    int colour = colour_arg(L, 5);
    cbitmap *s = pstate.screen;
    if (!s) return 0;
    // Only y is put in order here, for the row loop; x order is handled by visible_span and passed
    // as given to draw_hline.
    if (y0 > y1) std::swap(y0, y1);
    // Charged one per 16 visible pixels: a 32 x 32 rectangle fully inside costs 1024 / 16 = 64.
    spend_cpu(int(visible_span(x0, x1, s->clip_x0, s->clip_x1) * visible_span(y0, y1, s->clip_y0, s->clip_y1) / 16));
    // The loop covers only rows inside the clip, so a huge rectangle mostly off screen does not
    // spend time on unseen rows.
    int from = std::max(y0, s->clip_y0), to = std::min(y1, s->clip_y1 - 1);
    int pattern = ds().fill_pattern;
    for (int y = from; y <= to; y++) draw_hline(s, x0, x1, y, colour, pattern);
    return 0;
}

namespace {

// The arguments of circ and circfill; false when nothing is drawn.
struct circle_args {
    int x, y, r, colour;
};

bool read_circle(lua_State *L, circle_args &c) {
    if (lua_gettop(L) < 2 || !pstate.screen) return false;
    c.x = arg_x(L, 1);
    c.y = arg_y(L, 2);
    // The radius defaults to 4; a negative radius returns before colour_arg, so it leaves the pen
    // colour unchanged.
    c.r = lua_gettop(L) >= 3 ? zv_arg_int(L, 3) : 4;
    if (c.r < 0) return false;
    c.colour = colour_arg(L, 4);
    return true;
}

}  // namespace

int zv_circ(lua_State *L) {
    circle_args c;
    if (!read_circle(L, c)) return 0;
    const cbitmap *s = pstate.screen;
    int64_t cx = c.x, cy = c.y, r = c.r;
    // Charged 2 per visible row plus 2, and nothing when the disc's box misses the clip: radius 8
    // fully inside covers 17 rows and costs 36.
    int64_t rows = visible_span(cy - r, cy + r, s->clip_y0, s->clip_y1);
    if (rows == 0 || visible_span(cx - r, cx + r, s->clip_x0, s->clip_x1) == 0) return 0;
    spend_cpu(int(2 * rows + 2));
    draw_circle(pstate.screen, c.x, c.y, c.r, c.colour, ds().fill_pattern);
    return 0;
}

int zv_circfill(lua_State *L) {
    circle_args c;
    if (!read_circle(L, c)) return 0;
    const cbitmap *s = pstate.screen;
    int64_t cx = c.x, cy = c.y, r = c.r;
    int64_t area = visible_span(cx - r, cx + r, s->clip_x0, s->clip_x1) * visible_span(cy - r, cy + r, s->clip_y0, s->clip_y1);
    // Charged 2r plus one per 16 pixels of the visible box: radius 8 fully inside costs 16 + 289 /
    // 16 = 34.
    spend_cpu(clamp_cost(2 * r + area / 16));
    draw_fillcircle(pstate.screen, c.x, c.y, c.r, c.colour, ds().fill_pattern);
    return 0;
}

// ---------------------------------------------------------------------------
// Sprites and the map

int zv_spr(lua_State *L) {
    int n = zv_arg_int(L, 1);
    // The unsigned cast rejects negative numbers and numbers above 255 in one test.
    if (uint32_t(n) > 255) return 0;
    int x = arg_x(L, 2), y = arg_y(L, 3);
    // Size in sprites, to whole pixels.
    int64_t w = 8, h = 8;
    bool flip_x = false, flip_y = false;
    if (int args = lua_gettop(L); args >= 4) {
        // Sizes are fixed-point sprite counts: times 8, then the fraction dropped, so 1.5 gives 12
        // pixels, capped at the screen size.
        w = std::min<int64_t>((int64_t(zv_arg(L, 4)) * 8) >> 16, ZORVA_SCREEN_SIZE);
        h = std::min<int64_t>((int64_t(zv_arg(L, 5)) * 8) >> 16, ZORVA_SCREEN_SIZE);
        flip_x = args >= 6 && lua_toboolean(L, 6);
        flip_y = args >= 7 && lua_toboolean(L, 7);
    }
    // A size under one pixel, such as 0.1 sprites, draws nothing and costs nothing.
    if (w < 1 || h < 1) return 0;
    const cbitmap *s = pstate.screen;
    // A sprite wholly inside the clip costs its full w * h; otherwise count_pixels sets the
    // charge.
    bool inside = s && x >= s->clip_x0 && x <= s->clip_x1 - w && y >= s->clip_y0 && y <= s->clip_y1 - h;
    spend_cpu(inside ? int(w * h) : count_pixels(x, y, int(w), int(h)));
    sprite_colours other;
    // Sprite n sits at column n & 15, row n >> 4 of 8-pixel cells, so sprite 35 starts at (24,
    // 16).
    zorva_draw_sprite_colours(sheet(), pstate.screen, (n & 15) * 8, (n >> 4) * 8, x, y, int(w), int(h),
                              sprite_colours_of(ds().draw_palette, other), flip_x, flip_y);
    return 0;
}

int zv_sspr(lua_State *L) {
    int sx = zv_arg_int(L, 1), sy = zv_arg_int(L, 2), sw = zv_arg_int(L, 3), sh = zv_arg_int(L, 4);
    // Source sizes outside 1 to the screen size draw nothing.
    if (sw < 1 || sw > ZORVA_SCREEN_SIZE || sh < 1 || sh > ZORVA_SCREEN_SIZE) return 0;
    int dx = arg_x(L, 5), dy = arg_y(L, 6);
    int dw = lua_gettop(L) >= 7 ? zv_arg_int(L, 7) : sw;
    int dh = lua_gettop(L) >= 8 ? zv_arg_int(L, 8) : sh;
    bool flip_x = lua_toboolean(L, 9), flip_y = lua_toboolean(L, 10);
    if (dw == 0 || dh == 0) return 0;
    // A negative size draws the other way round.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
        flip_x = !flip_x;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
        flip_y = !flip_y;
    }
    spend_cpu(count_pixels(dx, dy, dw, dh));
    sprite_colours other;
    zorva_draw_stretched(sheet(), pstate.screen, sx, sy, sw, sh, dx, dy, dw, dh,
                         sprite_colours_of(ds().draw_palette, other), flip_x, flip_y);
    return 0;
}

int zv_mapdraw(lua_State *L) {
    // With four or fewer arguments the default is 128 x 32 cells on layer 0, and layer 0 draws
    // every nonzero cell.
    int64_t cx = zv_arg_int(L, 1), cy = zv_arg_int(L, 2);
    int64_t sx = arg_x(L, 3), sy = arg_y(L, 4);
    int64_t cw = 128, ch = 32;
    int layer = 0;
    if (lua_gettop(L) >= 5) {
        cw = zv_arg_int(L, 5);
        ch = zv_arg_int(L, 6);
        layer = zv_arg_int(L, 7);
    }
    if (cw < 1 || ch < 1) return 0;
    cbitmap *s = pstate.screen;
    const cbitmap *m = map_bitmap();
    if (!s || !m || !pstate.live_cart) return 0;
    // Whole cells left of or above the clip are skipped; at most one cell
    // more than the clip holds is visited in each direction.
    if (sx < s->clip_x0) {
        // With sx = -20 and clip_x0 = 0, k = 2: two cells are skipped and sx becomes -4, so the
        // partly visible cell is still drawn.
        int64_t k = std::min(cw, (s->clip_x0 - sx) / 8);
        cx += k;
        sx += 8 * k;
        cw -= k;
    }
    if (sy < s->clip_y0) {
        int64_t k = std::min(ch, (s->clip_y0 - sy) / 8);
        cy += k;
        sy += 8 * k;
        ch -= k;
    }
    int64_t clip_w = std::max(0, s->clip_x1 - s->clip_x0), clip_h = std::max(0, s->clip_y1 - s->clip_y0);
    // A row may start part way into a cell, so one cell beyond the clip's width is allowed: a
    // 128-pixel clip visits up to 17 cells.
    cw = std::min(cw, (clip_w + 7) / 8 + 1);
    ch = std::min(ch, (clip_h + 7) / 8 + 1);
    const int32_t *flags = pstate.live_cart->sprite_flags;
    sprite_colours other;
    const sprite_colours &colours = sprite_colours_of(ds().draw_palette, other);
    int64_t cost = 0;
    // The sprites of one row of cells (0 where nothing is drawn): as many
    // as a clip on the 128-pixel screen lets be visited.
    uint8_t sprites[(ZORVA_SCREEN_SIZE + 7) / 8 + 1];
    // Keeps the row within the sprites buffer whatever clip is set.
    cw = std::min<int64_t>(cw, std::size(sprites));
    for (int64_t j = 0; j < ch; j++) {
        int64_t row = cy + j;
        if (row < 0 || row >= m->height) continue;   // cells off the map hold 0
        const uint8_t *cells = m->rows[row];
        int py = int(sy + 8 * j);
        bool rows_inside = py >= s->clip_y0 && py + 8 <= s->clip_y1;
        for (int64_t i = 0; i < cw; i++) {
            int64_t col = cx + i;
            int v = col < 0 || col >= m->width ? 0 : cells[col];
            // With a layer given, a cell is kept only when its sprite's flags share a bit with it.
            if (v != 0 && layer && !(flags[v] & layer)) v = 0;
            sprites[i] = uint8_t(v);
            if (v == 0) continue;
            int px = int(sx + 8 * i);
            // A cell fully inside the clip costs 64; a partly clipped one is charged through
            // count_pixels; zero cells cost nothing.
            cost += rows_inside && px >= s->clip_x0 && px + 8 <= s->clip_x1 ? 64 : count_pixels(px, py, 8, 8);
        }
        // Each row of cells goes to zorva_draw_cells in one call; the total charge is spent once,
        // after every row.
        zorva_draw_cells(sheet(), s, sprites, int(cw), int(sx), py, colours);
    }
    spend_cpu(clamp_cost(cost));
    return 0;
}

int zv_mget(lua_State *L) {
    // Map coordinates are used as given, with no camera; the value comes from the map bitmap.
    zv_push_int(L, int(tamu_getpixel(map_bitmap(), zv_arg_int(L, 1), zv_arg_int(L, 2))));
    return 1;
}

int zv_mset(lua_State *L) {
    int x = zv_arg_int(L, 1), y = zv_arg_int(L, 2), v = zv_arg_int(L, 3) & 255;
    if (x < 0 || x >= 128 || y < 0 || y >= 64) return 0;
    // Rows 32-63 share their bytes with the lower half of the sprite sheet.
    int addr = y < 32 ? ZORVA_ADDR_MAP + y * 128 + x : ZORVA_ADDR_SHARED + (y - 32) * 128 + x;
    zorva_poke(&pstate, pstate.live_cart, addr, v);
    return 0;
}

int zv_sget(lua_State *L) {
    zv_push_int(L, int(tamu_getpixel(sheet(), zv_arg_int(L, 1), zv_arg_int(L, 2))));
    return 1;
}

int zv_sset(lua_State *L) {
    int x = zv_arg_int(L, 1), y = zv_arg_int(L, 2), c = zv_arg_int(L, 3) & 15;
    if (x < 0 || x >= 128 || y < 0 || y >= 128) return 0;
    // Through console memory, so that the map cells sharing the byte follow.
    int addr = y * 64 + x / 2;
    int byte = zorva_peek(&pstate, pstate.live_cart, addr);
    byte = x & 1 ? (byte & 0x0F) | c << 4 : (byte & 0xF0) | c;
    zorva_poke(&pstate, pstate.live_cart, addr, byte);
    return 0;
}

int zv_fget(lua_State *L) {
    int n = zv_arg_int(L, 1);
    bool bit_asked = lua_gettop(L) >= 2;
    // A missing cart or sprite number answers as if all its flags were clear, in the form that was
    // asked for.
    if (uint32_t(n) > 255 || !pstate.live_cart) {
        // No such sprite: no flag of it is set.
        if (bit_asked)
            lua_pushboolean(L, 0);
        else
            zv_push_int(L, 0);
        return 1;
    }
    int flags = pstate.live_cart->sprite_flags[n] & 255;
    if (!bit_asked) {
        zv_push_int(L, flags);
        return 1;
    }
    int f = zv_arg_int(L, 2);
    // A bit number outside 0 to 7 answers false.
    lua_pushboolean(L, f >= 0 && f <= 7 && (flags >> f) & 1);
    return 1;
}

int zv_fset(lua_State *L) {
    int n = zv_arg_int(L, 1);
    if (uint32_t(n) > 255 || !pstate.live_cart) return 0;
    int addr = ZORVA_ADDR_FLAGS + n;
    // With two arguments the second is the whole flag byte; with three, one bit is set or cleared.
    if (lua_gettop(L) < 3) {
        zorva_poke(&pstate, pstate.live_cart, addr, zv_arg_int(L, 2) & 255);
        return 0;
    }
    int f = zv_arg_int(L, 2);
    if (f < 0 || f > 7) return 0;
    int flags = pstate.live_cart->sprite_flags[n] & 255;
    // The new byte is built from the cart's current flags and written through console memory.
    flags = lua_toboolean(L, 3) ? flags | 1 << f : flags & ~(1 << f);
    zorva_poke(&pstate, pstate.live_cart, addr, flags);
    return 0;
}

// ---------------------------------------------------------------------------
// Text

int zv_print(lua_State *L) {
    int args = lua_gettop(L);
    if (args == 0) return 0;
    // Holds the text made for booleans and other types, for example "[table]".
    char other[48];
    const char *text = other;
    size_t length = 0;
    int type = lua_type(L, 1);
    if (type == LUA_TNUMBER || type == LUA_TSTRING)
        text = lua_tolstring(L, 1, &length);
    else if (type == LUA_TBOOLEAN)
        length = size_t(std::snprintf(other, sizeof other, "%s", lua_toboolean(L, 1) ? "true" : "false"));
    else
        length = size_t(std::snprintf(other, sizeof other, "[%s]", lua_typename(L, type)));
    // The cursor moves only when both x and y are given.
    if (args >= 3) {
        ds().cursor_x = zv_arg_int(L, 2);
        ds().cursor_y = zv_arg_int(L, 3);
    }
    // Text has no second colour; the screen takes the primary one.
    int colour = colour_arg(L, 4) & 15;
    // Charged 8 per byte plus 2: "hello" costs 42.
    spend_cpu(clamp_cost(int64_t(length) * 8 + 2));
    int x = screen_x(ds().cursor_x), y = screen_y(ds().cursor_y);
    // Text wraps only while a pause is requested.
    int flags = pstate.REQUEST == REQUEST_PAUSE ? TAMU_TEXT_SOLID | TAMU_TEXT_WRAP : TAMU_TEXT_SOLID;
    int end_y = pstate.screen ? tamu_draw_text_ex(pstate.screen, text, pstate.font_pod, x, y, flags, uint32_t(colour)) : y;
    // Only a plain print(text) moves the shell's cursor, and only when cursor_cr is set; with
    // end_y 12 below y it is called 1 + 12 / 6 = 3 times.
    if (args == 1 && end_y >= y && zorva_shell.cursor_cr) {
        // The next line, and one more for every further line drawn.
        for (int64_t lines = 1 + (int64_t(end_y) - y) / 6; lines > 0; lines--) zorva_shell.cursor_cr();
    }
    return 0;
}
