// The cart's drawing functions against a plain model that draws one pixel
// at a time: thousands of random calls (positions far off the screen and
// negative, flips, clip rectangles, the camera, draw palettes with
// transparent and out-of-range entries, fill patterns, stretched sprites
// with negative sizes, the map with layers, random sheet and map contents)
// must leave exactly the model's screen, charge exactly its CPU units and
// leave the same pen colour, cursor and clip registers.
#include "console_state.h"
#include "lauxlib.h"
#include "lua.h"
#include "zorva_api_draw.h"
#include "zorva_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// A call: the function and its arguments as a cart passes them

struct argument {
    bool boolean;   // else a 16.16 number
    int32_t value;
};

// One call as a cart would make it. The model dispatches on name, function is the cart entry that
// run invokes, and args are kept in the order they are pushed.
struct cart_call {
    const char *name;
    lua_CFunction function;
    std::vector<argument> args;

    int count() const { return int(args.size()); }
    // Argument i (from 1) as the functions read it: its 16.16 value, 0 when
    // it is left out or not a number.
    int32_t raw(int i) const { return i <= count() && !args[i - 1].boolean ? args[i - 1].value : 0; }
    // Arithmetic shift floors toward minus infinity, so -1.5 (0xFFFE8000) reads as -2.
    int whole(int i) const { return raw(i) >> 16; }
    // Same truthiness as Lua. A missing argument is false, any number (even 0) is true, and a
    // boolean is true when its value is nonzero.
    bool truthy(int i) const { return i <= count() && (!args[i - 1].boolean || args[i - 1].value); }

    // Used only in failure messages. Numbers print as value / 65536, so 0x18000 shows as 1.5.
    std::string text() const {
        std::ostringstream out;
        out << name << "(";
        for (int i = 0; i < count(); i++) {
            if (i) out << ", ";
            if (args[i].boolean)
                out << (args[i].value ? "true" : "false");
            else
                out << args[i].value / 65536.0;
        }
        out << ")";
        return out.str();
    }
};

// ---------------------------------------------------------------------------
// The model: the screen and the registers it draws with

struct model {
    // One byte per pixel, indexed [y][x]. It is copied from the console screen before each call
    // and compared with it afterwards.
    uint8_t screen[128][128];
    // Copy of the console's draw registers, taken before each call. The model updates pen, cursor
    // and clip here so they can be checked against the cart's.
    zorva_draw_state d;
    const cbitmap *sheet, *map;
    const int32_t *flags;
    // Sum of spend calls for the current call only; the test resets it each round.
    int64_t charged;

    // Half-open test, so a clip with x1 <= x0 or y1 <= y0 contains nothing.
    bool in_clip(int64_t x, int64_t y) const { return x >= d.clip_x0 && x < d.clip_x1 && y >= d.clip_y0 && y < d.clip_y1; }
    // Every charge is at least one unit, even for zero work, and at most INT32_MAX. A fully
    // clipped rectfill therefore costs 1.
    void spend(int64_t n) { charged += std::max<int64_t>(1, std::min<int64_t>(n, INT32_MAX)); }

    // A given argument i sets the pen from the low 8 bits of its whole part, so 300 becomes 44 and
    // -1 becomes 255. The low nibble goes through draw_palette as the main colour and the high
    // nibble as the pattern colour, so pen 0x21 with an identity palette stays 0x21. The masks
    // drop palette bits above 15.
    int colour(const cart_call &c, int i) {
        if (c.count() >= i) d.pen_colour = c.whole(i) & 255;
        int p = d.pen_colour;
        return (d.draw_palette[p & 15] & 15) + ((d.draw_palette[(p >> 4) & 15] * 16) & 255);
    }
    // Bit (3 - y&3)*4 + (3 - x&3) of the 4x4 pattern decides the pixel, so (0,0) reads bit 15 and
    // (3,3) bit 0. A clear bit draws the low nibble. A set bit draws the high nibble, or leaves
    // the pixel when ZORVA_FILL_TRANSPARENT is set.
    void pattern_pixel(int64_t x, int64_t y, int colour) {
        if (!in_clip(x, y)) return;
        int p = d.fill_pattern;
        if (!((p >> ((3 - (y & 3)) * 4 + (3 - (x & 3)))) & 1))
            screen[y][x] = uint8_t(colour & 15);
        else if (!(p & ZORVA_FILL_TRANSPARENT))
            screen[y][x] = uint8_t((colour >> 4) & 15);
    }
    // Pixels of the rectangle (w, h at least 0) inside the clip, counted
    // over the clip.
    int64_t visible(int64_t x, int64_t y, int64_t w, int64_t h) const {
        // Brute force over the clip, so the count is the same however far off screen the rectangle
        // lies, and an empty clip gives 0.
        int64_t n = 0;
        for (int64_t py = d.clip_y0; py < d.clip_y1; py++)
            for (int64_t px = d.clip_x0; px < d.clip_x1; px++) n += px >= x && px < x + w && py >= y && py < y + h;
        return n;
    }
    // Sheet pixel (col, row) through the palette; 16 outside the sheet.
    uint32_t sheet_colour(int64_t col, int64_t row) const {
        // Any result of 16 or more, from outside the sheet or from a palette entry above 15, means
        // the pixel is skipped. Sheet bits above the low nibble are ignored.
        if (col < 0 || col >= 128 || row < 0 || row >= 128) return 16;
        return uint32_t(d.draw_palette[sheet->rows[row][col] & 15]);
    }
    // The w x h sheet rectangle at sx, sy drawn at x, y, with flips.
    void sprite(int64_t sx, int64_t sy, int64_t x, int64_t y, int64_t w, int64_t h, bool fx, bool fy) {
        // With a flip, destination column i reads sheet column sx + w - 1 - i, so i = 0 shows the
        // rightmost source pixel.
        for (int64_t j = 0; j < h; j++)
            for (int64_t i = 0; i < w; i++) {
                uint32_t v = sheet_colour(fx ? sx + w - 1 - i : sx + i, fy ? sy + h - 1 - j : sy + j);
                if (v < 16 && in_clip(x + i, y + j)) screen[y + j][x + i] = uint8_t(v);
            }
    }

    // Mirrors each cart function by name; unknown names change nothing. Positions have the camera
    // subtracted before any clipping.
    void call(const cart_call &c) {
        std::string n = c.name;
        int64_t cx = d.camera_x, cy = d.camera_y;
        if (n == "cls") {
            // Flat 1024 units. Resets cursor and clip, then fills with the low nibble of argument
            // 1 (0 when absent), with no palette, camera or pattern applied.
            spend(1024);
            d.cursor_x = d.cursor_y = 0;
            d.clip_x0 = d.clip_y0 = 0;
            d.clip_x1 = d.clip_y1 = 128;
            std::memset(screen, c.whole(1) & 15, sizeof screen);
        } else if (n == "pset") {
            // With fewer than two arguments nothing is drawn and the pen is not touched. pset
            // never calls spend, so the model charges nothing for it.
            if (c.count() < 2) return;
            int64_t x = c.whole(1) - cx, y = c.whole(2) - cy;
            pattern_pixel(x, y, colour(c, 3));
        } else if (n == "line") {
            int64_t x0 = c.whole(1) - cx, y0 = c.whole(2) - cy, x1 = c.whole(3) - cx, y1 = c.whole(4) - cy;
            int col = colour(c, 5);
            // Endpoints are ordered by y so sy is never negative. n is the larger of |dx| and dy,
            // at least 1, so one axis moves one pixel per step. For (0,0)-(4,2), n = 4 and y runs
            // 0,1,1,2,2.
            if (y0 > y1) {
                std::swap(x0, x1);
                std::swap(y0, y1);
            }
            int64_t n = std::max<int64_t>({std::abs(x1 - x0), y1 - y0, 1});
            int64_t sx = (x1 - x0) * 65536 / n, sy = (y1 - y0) * 65536 / n, steps = 0;
            for (int64_t k = 0; k <= n; k++) {
                int64_t x = (x0 * 65536 + 0x8000 + k * sx) >> 16, y = (y0 * 65536 + 0x8000 + k * sy) >> 16;
                if (!in_clip(x, y)) continue;
                steps++;
                pattern_pixel(x, y, col);
            }
            // Only in-clip samples count, halved, plus one. A single-point line samples its pixel
            // twice (k = 0 and 1) and costs 2.
            spend(steps / 2 + 1);
        } else if (n == "rect" || n == "rectfill") {
            int64_t x0 = c.whole(1) - cx, y0 = c.whole(2) - cy, x1 = c.whole(3) - cx, y1 = c.whole(4) - cy;
            int col = colour(c, 5);
            // colour() runs before any clip test, so the pen changes even when the rectangle lands
            // nowhere.
            int64_t l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
            bool fill = n == "rectfill";
            if (fill) {
                // One unit per 16 visible pixels; a full 128x128 clip costs 1024.
                spend(visible(l, t, r - l + 1, b - t + 1) / 16);
            } else {
                // An outline with an empty clip or lying wholly outside it returns before spend,
                // so it charges nothing at all.
                if (d.clip_x1 <= d.clip_x0 || d.clip_y1 <= d.clip_y0 || r < d.clip_x0 || l >= d.clip_x1 ||
                    b < d.clip_y0 || t >= d.clip_y1)
                    return;
                auto inside = [](int64_t v, int64_t c0, int64_t c1) { return v >= c0 && v < c1; };
                // W and H are the clamped span minus one. Each edge row inside the clip costs
                // (W+3)/4 and each edge column (H-1)/2. Rect (0,0)-(10,10) on a full clip costs
                // 2*3 + 2*4 = 14.
                int64_t W = std::clamp<int64_t>(r, d.clip_x0, d.clip_x1 - 1) - std::clamp<int64_t>(l, d.clip_x0, d.clip_x1 - 1);
                int64_t H = std::clamp<int64_t>(b, d.clip_y0, d.clip_y1 - 1) - std::clamp<int64_t>(t, d.clip_y0, d.clip_y1 - 1);
                int64_t cost = (inside(t, d.clip_y0, d.clip_y1) + inside(b, d.clip_y0, d.clip_y1)) * ((W + 3) / 4) +
                               (inside(l, d.clip_x0, d.clip_x1) + inside(r, d.clip_x0, d.clip_x1)) *
                                   std::max<int64_t>(0, (H - 1) / 2);
                spend(cost);
            }
            for (int64_t y = d.clip_y0; y < d.clip_y1; y++)
                for (int64_t x = d.clip_x0; x < d.clip_x1; x++) {
                    bool in = x >= l && x <= r && y >= t && y <= b;
                    if (in && (fill || x == x0 || x == x1 || y == y0 || y == y1)) pattern_pixel(x, y, col);
                }
        } else if (n == "circ" || n == "circfill") {
            if (c.count() < 2) return;
            // The radius defaults to 4 only when the third argument is absent. A negative radius
            // returns before colour(), leaving the pen alone and charging nothing.
            int64_t x = c.whole(1) - cx, y = c.whole(2) - cy, r = c.count() >= 3 ? c.whole(3) : 4;
            if (r < 0) return;
            int col = colour(c, 4);
            int64_t box = visible(x - r, y - r, 2 * r + 1, 2 * r + 1);
            if (n == "circ") {
                // The outline charges nothing when its bounding square misses the clip. Otherwise
                // it costs two units per clip row the square crosses, plus two; r = 3 fully
                // visible costs 16.
                if (box == 0) return;
                int64_t rows = 0;
                for (int64_t py = d.clip_y0; py < d.clip_y1; py++) rows += py >= y - r && py <= y + r;
                spend(2 * rows + 2);
            } else {
                // The fill costs 2r plus the visible square pixels over 16; r = 3 fully visible
                // costs 6 + 49/16 = 9.
                spend(2 * r + box / 16);
            }
            // Midpoint walk over one octant from (r, 0) until py passes px; e is the error term.
            int64_t e = 1 - r, px = r, py = 0;
            while (py <= px) {
                if (n == "circ") {
                    // Eight mirrored points per step. Points on the axes repeat, and r = 0 draws
                    // the centre several times.
                    for (int64_t sx : {-1, 1})
                        for (int64_t sy : {-1, 1}) {
                            pattern_pixel(x + sx * px, y + sy * py, col);
                            pattern_pixel(x + sx * py, y + sy * px, col);
                        }
                } else {
                    // Only rows that can meet the screen are walked along.
                    auto row = [&](int64_t ry, int64_t half) {
                        // Rows outside 0..127 and columns outside 0..127 are skipped, so the
                        // screen index stays in range whatever the clip holds.
                        if (ry < 0 || ry >= 128) return;
                        for (int64_t rx = std::max<int64_t>(x - half, 0); rx <= std::min<int64_t>(x + half, 127); rx++)
                            pattern_pixel(rx, ry, col);
                    };
                    row(y + py, px);
                    row(y - py, px);
                    // The outer rows y ± px are drawn only when px is about to shrink, at
                    // half-width py. For r = 1 this gives row y spanning three pixels plus one
                    // pixel above and below, then the loop ends.
                    if (e >= 0) {
                        row(y + px, py);
                        row(y - px, py);
                    }
                }
                if (e < 0) {
                    e += 2 * py + 3;
                } else {
                    e += 2 * (py - px) + 5;
                    px--;
                }
                py++;
            }
        } else if (n == "spr") {
            int s = c.whole(1);
            // The unsigned cast rejects negatives and values above 255 in one test; such calls
            // draw and charge nothing.
            if (uint32_t(s) > 255) return;
            int64_t x = c.whole(2) - cx, y = c.whole(3) - cy, w = 8, h = 8;
            if (c.count() >= 4) {
                // Sizes are in sprites as 16.16, times 8 then floored. 1.5 gives 12 pixels and 0.1
                // gives 0, which is rejected; the cap is 128. A fourth argument without a fifth
                // leaves h at 0, so nothing is drawn.
                w = std::min<int64_t>((int64_t(c.raw(4)) * 8) >> 16, 128);
                h = std::min<int64_t>((int64_t(c.raw(5)) * 8) >> 16, 128);
            }
            if (w < 1 || h < 1) return;
            // One unit per visible destination pixel, transparent ones included.
            spend(visible(x, y, w, h));
            // Sprite s sits at sheet column (s & 15) * 8 and row (s >> 4) * 8, so sprite 17 starts
            // at (8, 8).
            sprite((s & 15) * 8, (s >> 4) * 8, x, y, w, h, c.truthy(6), c.truthy(7));
        } else if (n == "sspr") {
            int64_t sx = c.whole(1), sy = c.whole(2), sw = c.whole(3), sh = c.whole(4);
            // A source size outside 1..128 draws and charges nothing. The source origin may lie
            // off the sheet; those pixels read as 16 and are skipped.
            if (sw < 1 || sw > 128 || sh < 1 || sh > 128) return;
            int64_t dx = c.whole(5) - cx, dy = c.whole(6) - cy;
            // Destination sizes default to the source size only when absent; an explicit 0 returns
            // without charge.
            int64_t dw = c.count() >= 7 ? c.whole(7) : sw, dh = c.count() >= 8 ? c.whole(8) : sh;
            bool fx = c.truthy(9), fy = c.truthy(10);
            if (dw == 0 || dh == 0) return;
            // A negative size mirrors the area: dx = 50, dw = -10 covers 40..49 with the flip
            // toggled.
            if (dw < 0) {
                dx += dw;
                dw = -dw;
                fx = !fx;
            }
            if (dh < 0) {
                dy += dh;
                dh = -dh;
                fy = !fy;
            }
            spend(visible(dx, dy, dw, dh));
            // Destination pixel (i, j) shows source pixel (i * sw / dw, j * sh
            // / dh) sampled from half a step in, in 16.16.
            int64_t xstep = (sw << 16) / dw, ystep = (sh << 16) / dh;
            for (int64_t y = d.clip_y0; y < d.clip_y1; y++)
                for (int64_t x = d.clip_x0; x < d.clip_x1; x++) {
                    if (x < dx || x >= dx + dw || y < dy || y >= dy + dh) continue;
                    int64_t i = x - dx, j = y - dy;
                    if (dw != sw || dh != sh) {
                        i = (xstep / 2 + i * xstep) >> 16;
                        j = (ystep / 2 + j * ystep) >> 16;
                    }
                    ASSERT_TRUE(i >= 0 && i < sw && j >= 0 && j < sh) << c.text();
                    uint32_t v = sheet_colour(fx ? sx + sw - 1 - i : sx + i, fy ? sy + sh - 1 - j : sy + j);
                    // The loop already walks the clip, so only transparency is checked here.
                    if (v < 16) screen[y][x] = uint8_t(v);
                }
        } else if (n == "map") {
            int64_t mx = c.whole(1), my = c.whole(2), x = c.whole(3) - cx, y = c.whole(4) - cy;
            // Without a fifth argument the 128x32 cell area is drawn with no layer filter. With
            // one, missing sixth or seventh arguments read as 0, and ch = 0 returns.
            int64_t cw = 128, ch = 32, layer = 0;
            if (c.count() >= 5) {
                cw = c.whole(5);
                ch = c.whole(6);
                layer = c.whole(7);
            }
            if (cw < 1 || ch < 1) return;
            // Cells that lie wholly off the screen change nothing and cost
            // nothing; only the others are walked through.
            auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
            // i0 is the first cell reaching x >= 0: for x = -20, floor_div(-13, 8) = -2 gives cell
            // 2, covering -4..3. i1 is the last cell starting at or before 127: x = 100 gives 3,
            // starting at 124.
            int64_t i0 = std::max<int64_t>(0, -floor_div(x + 7, 8)), i1 = std::min(cw - 1, floor_div(127 - x, 8));
            int64_t j0 = std::max<int64_t>(0, -floor_div(y + 7, 8)), j1 = std::min(ch - 1, floor_div(127 - y, 8));
            int64_t cost = 0;
            for (int64_t j = j0; j <= j1; j++)
                for (int64_t i = i0; i <= i1; i++) {
                    int64_t col = mx + i, row = my + j;
                    // Cells outside the 128x64 map are skipped, as is tile 0. With a nonzero
                    // layer, tiles whose flags share no bit with it are also skipped; layer 4
                    // keeps a tile flagged 5.
                    if (col < 0 || col >= 128 || row < 0 || row >= 64) continue;
                    int v = map->rows[row][col];
                    if (v == 0 || (layer && !(flags[v] & layer))) continue;
                    cost += visible(x + 8 * i, y + 8 * j, 8, 8);
                    sprite((v & 15) * 8, (v >> 4) * 8, x + 8 * i, y + 8 * j, 8, 8, false, false);
                }
            // Charged once for all drawn tiles, so a map with nothing drawn still costs 1.
            spend(cost);
        }
    }
};

// ---------------------------------------------------------------------------
// Random calls

class DrawReference : public ::testing::Test {
  protected:
    console_state console;
    lua_State *L = luaL_newstate();
    // Fixed seed, so every run makes the same calls and a failing round can be replayed by its
    // number.
    std::mt19937 rng{20261213};

    void SetUp() override { L0 = L; }
    void TearDown() override {
        L0 = nullptr;
        lua_close(L);
    }

    // Modulo pick; n must be positive.
    int pick(int n) { return int(rng() % unsigned(n)); }
    int between(int lo, int hi) { return lo + pick(hi - lo + 1); }
    bool chance(int percent) { return pick(100) < percent; }

    // A coordinate: mostly on or near the screen, sometimes far off it.
    int coordinate() {
        if (chance(80)) return between(-20, 140);
        if (chance(50)) return between(-300, 400);
        return between(-32768, 32767);
    }
    // The whole part is shifted as unsigned so negatives wrap, e.g. -1 gives 0xFFFF0000. Bits
    // beyond 16 are lost, and the fraction fills the low half.
    static argument number(int64_t whole, int32_t fraction = 0) { return {false, int32_t(uint32_t(whole) << 16) + fraction}; }
    argument fraction_number(int whole) { return number(whole, chance(30) ? pick(65536) : 0); }
    argument flag() {
        if (chance(70)) return {true, int32_t(pick(2))};
        // 0, 1 or 2 as a number; each is truthy.
        return number(pick(3));   // a number is true, even 0
    }
    // Out-of-range pens, -128 to 383, exercise the & 255 wrap in colour().
    argument colour() { return number(chance(70) ? pick(16) : pick(512) - 128); }

    void random_sheet_and_map() {
        zorva_cart *cart = pstate.live_cart;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                int v = chance(30) ? 0 : between(1, 15);
                // Bytes above 15 test that only the low nibble of a sheet pixel reaches the
                // screen.
                if (chance(2)) v = pick(256);   // bits above the colour are not drawn
                cart->gfx->rows[y][x] = uint8_t(v);
            }
        // Some whole sprites of one colour and some empty ones.
        for (int k = 0; k < 40; k++) {
            int s = pick(256), v = chance(50) ? 0 : pick(16);
            // Same sprite layout as the model: row block s >> 4, column block s & 15.
            for (int y = 0; y < 8; y++) std::memset(cart->gfx->rows[(s >> 4) * 8 + y] + (s & 15) * 8, v, 8);
        }
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++) cart->map->rows[y][x] = uint8_t(chance(40) ? 0 : pick(256));
        for (int &f : cart->sprite_flags) f = pick(256);
    }

    void random_screen() {
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) pstate.screen->rows[y][x] = uint8_t(pick(16));
    }

    void random_registers() {
        zorva_draw_state &d = pstate.draw_state;
        reset_draw_palettes(d);
        if (chance(50)) {
            for (int i = 0; i < 16; i++) {
                int kind = pick(8);
                // Mixes identity, random colours, identity with bit 16 set, and random bytes,
                // which may be 16 or more and so transparent in sprites.
                d.draw_palette[i] = kind < 3 ? i : kind < 5 ? pick(16) : kind < 7 ? (i | 16) : pick(256);
            }
        } else if (chance(40)) {
            for (int i = 0; i < 16; i++) d.draw_palette[i] = chance(20) ? i | 16 : i;   // other transparent colours
        }
        if (chance(40)) {
            // The far corner may land before the near one, giving an empty clip, or past 128. The
            // model copies whatever the registers hold.
            int x0 = between(-10, 120), y0 = between(-10, 120);   // now and then empty
            set_clip_registers(d, pstate.screen, x0, y0, x0 + between(-4, 140), y0 + between(-4, 140));
        } else {
            set_clip_registers(d, pstate.screen, 0, 0, 128, 128);
        }
        d.camera_x = chance(70) ? 0 : chance(80) ? between(-40, 40) : between(-32768, 32767);
        d.camera_y = chance(70) ? 0 : chance(80) ? between(-40, 40) : between(-32768, 32767);
        // Sixteen pattern bits, sometimes with the transparency flag.
        d.fill_pattern = chance(60) ? 0 : pick(0x10000) | (chance(40) ? ZORVA_FILL_TRANSPARENT : 0);
        d.pen_colour = pick(256);
    }

    cart_call random_call() {
        cart_call c;
        int kind = pick(100);
        auto add = [&c](argument a) { c.args.push_back(a); };
        if (kind < 30) {
            c = {"spr", zv_spr, {}};
            add(number(chance(95) ? pick(256) : between(-5, 300)));
            add(fraction_number(coordinate()));
            add(fraction_number(coordinate()));
            if (chance(50)) {
                // Sizes in sprites: whole, fractional, zero, negative, huge.
                for (int k = 0; k < 2; k++)
                    add(chance(80) ? number(between(0, 4), chance(50) ? pick(65536) : 0) : number(between(-3, 40)));
                if (chance(60)) add(flag());
                if (chance(60)) add(flag());
            }
        } else if (kind < 55) {
            c = {"sspr", zv_sspr, {}};
            add(number(between(-20, 140)));
            add(number(between(-20, 140)));
            add(number(chance(90) ? between(1, 40) : between(-2, 140)));
            add(number(chance(90) ? between(1, 40) : between(-2, 140)));
            add(fraction_number(coordinate()));
            add(fraction_number(coordinate()));
            if (chance(70)) {
                add(number(chance(85) ? between(-60, 60) : between(-400, 400)));
                if (chance(85)) add(number(chance(85) ? between(-60, 60) : between(-400, 400)));
                if (chance(60)) add(flag());
                if (chance(60)) add(flag());
            }
        } else if (kind < 75) {
            c = {"map", zv_mapdraw, {}};
            add(number(between(-10, 130)));
            add(number(between(-10, 70)));
            add(fraction_number(chance(80) ? between(-100, 140) : coordinate()));
            add(fraction_number(chance(80) ? between(-100, 140) : coordinate()));
            if (chance(70)) {
                add(number(chance(90) ? between(-1, 24) : between(-5, 32767)));
                add(number(chance(90) ? between(-1, 24) : between(-5, 32767)));
                if (chance(70)) add(number(chance(50) ? 0 : chance(80) ? 1 << pick(8) : between(-300, 300)));
            }
        } else if (kind < 79) {
            c = {"pset", zv_pset, {}};
            // One to three coordinates; with three, the third is read as the pen colour.
            for (int k = pick(3); k < 3; k++) add(number(coordinate()));
            if (chance(70)) add(colour());
        } else if (kind < 84) {
            c = {"line", zv_line, {}};
            for (int k = 0; k < 4; k++) add(number(coordinate()));
            if (chance(70)) add(colour());
        } else if (kind < 88) {
            c = {chance(50) ? "rect" : "rectfill", nullptr, {}};
            // name[4] is 'f' for rectfill and the terminator for rect, which picks the matching
            // function. The circle case below does the same.
            c.function = c.name[4] ? zv_rectfill : zv_rect;
            for (int k = 0; k < 4; k++) add(number(coordinate()));
            if (chance(70)) add(colour());
        } else if (kind < 98) {
            c = {chance(40) ? "circ" : "circfill", nullptr, {}};
            c.function = c.name[4] ? zv_circfill : zv_circ;
            // Usually all four arguments, sometimes 0 to 3, so defaults and early returns are
            // exercised.
            int n = chance(90) ? 4 : pick(4);
            add(number(coordinate()));
            add(number(coordinate()));
            add(number(chance(85) ? between(-1, 40) : between(-5, 3000)));
            add(colour());
            c.args.resize(size_t(n));
        } else {
            c = {"cls", zv_cls, {}};
            if (chance(70)) add(colour());
        }
        return c;
    }

    // Runs the call through the cart function; returns the CPU units charged.
    int64_t run(const cart_call &c) {
        // Pushes the arguments in order on an emptied stack; the charge is the rise in total_cpu
        // across the call.
        lua_settop(L, 0);
        for (const argument &a : c.args) {
            if (a.boolean)
                lua_pushboolean(L, a.value);
            else
                lua_pushnumber(L, a.value);
        }
        int before = pstate.total_cpu;
        c.function(L);
        return int64_t(pstate.total_cpu) - before;
    }
};

TEST_F(DrawReference, RandomCallsDrawAndChargeAsOnePixelAtATime) {
    // The model reads the live cart's sheet, map and flags in place, so reshuffles reach both
    // sides.
    model m;
    m.sheet = pstate.live_cart->gfx;
    m.map = pstate.live_cart->map;
    m.flags = pstate.live_cart->sprite_flags;
    random_screen();
    for (int round = 0; round < 10000; round++) {
        // Sheet and map are reshuffled every 500 rounds, the screen every 300 and registers every
        // 4. Otherwise registers carry over, so pen and clip changes from one call feed the next.
        if (round % 500 == 0) random_sheet_and_map();
        if (round % 300 == 0) random_screen();
        if (round % 4 == 0) random_registers();
        cart_call c = random_call();
        // The model starts from the cart's current screen and registers, so each round checks one
        // call in isolation.
        std::memcpy(m.screen, pstate.screen->pixels, sizeof m.screen);
        m.d = pstate.draw_state;
        m.charged = 0;
        m.call(c);
        int64_t charged = run(c);

        std::string where = "round " + std::to_string(round) + ": " + c.text();
        // Lists up to eight differing pixels as cart value "not" model value.
        if (std::memcmp(m.screen, pstate.screen->pixels, sizeof m.screen) != 0) {
            std::ostringstream diff;
            int shown = 0;
            for (int y = 0; y < 128 && shown < 8; y++)
                for (int x = 0; x < 128 && shown < 8; x++)
                    if (m.screen[y][x] != pstate.screen->rows[y][x]) {
                        diff << " (" << x << ", " << y << "): " << int(pstate.screen->rows[y][x]) << " not "
                             << int(m.screen[y][x]) << ";";
                        shown++;
                    }
            FAIL() << where << " draws differently:" << diff.str();
        }
        // Each ASSERT stops the test at the first mismatch, reporting the round and the call.
        ASSERT_EQ(charged, m.charged) << where;
        const zorva_draw_state &d = pstate.draw_state;
        ASSERT_EQ(d.pen_colour, m.d.pen_colour) << where;
        ASSERT_EQ(d.cursor_x, m.d.cursor_x) << where;
        ASSERT_EQ(d.cursor_y, m.d.cursor_y) << where;
        ASSERT_EQ(d.clip_x0, m.d.clip_x0) << where;
        ASSERT_EQ(d.clip_y0, m.d.clip_y0) << where;
        ASSERT_EQ(d.clip_x1, m.d.clip_x1) << where;
        ASSERT_EQ(d.clip_y1, m.d.clip_y1) << where;
    }
}

}  // namespace
