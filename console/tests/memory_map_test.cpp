// Console memory: each range's byte encoding and the structure behind it,
// the draw-state registers, errors for addresses outside memory, copies
// and fills, the shared sprite/map area, reload and cstore against the
// cart record, GPIO and the user memory blocks.
#include "console_state.h"
#include "cart_text.h"
#include "test_util.h"
#include "zorva_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each test gets its own console_state. The static helpers go through the global pstate and its
// live cart, so they rely on the fixture's state being present.
class Memory : public ::testing::Test {
  protected:
    std::unique_ptr<console_state> state = std::make_unique<console_state>();
    // Starts again from a clear state.
    void fresh() {
        // The old state is destroyed before the new one is built, so the two never exist at the
        // same time.
        state.reset();
        state = std::make_unique<console_state>();
    }

    static zorva_cart *live() { return pstate.live_cart; }
    // rom() is the working cart held by console_state: the cart reload reads and cstore writes in
    // the tests below.
    static zorva_cart *rom() { return console_state::working; }
    // Both helpers pass pstate and the live cart, so a poke also updates the mirror in
    // console_memory.
    static int peek(int a) { return zorva_peek(&pstate, live(), a); }
    static void poke(int a, int v) { zorva_poke(&pstate, live(), a, v); }
    // These return references to row-major pixels and cells, letting tests set up structures
    // directly without going through memory.
    static uint8_t &gfx(int x, int y) { return live()->gfx->rows[y][x]; }
    static uint8_t &map(int x, int y) { return live()->map->rows[y][x]; }
    static uint8_t &screen(int x, int y) { return pstate.screen->rows[y][x]; }
    static sfx_note &note(int n, int j) { return live()->sfx[n].notes[j]; }
    // Reads count consecutive addresses through peek, for comparing runs of bytes.
    std::vector<int> bytes(int from, int count) {
        std::vector<int> out;
        for (int i = 0; i < count; i++) out.push_back(peek(from + i));
        return out;
    }
};

// ---------------------------------------------------------------------------
// Encodings: a poke reaches the structure, and a peek reads it back.

TEST_F(Memory, PokeReachesTheBackingStructureAndPeekReadsItBack) {
    // Each case pokes one byte, checks the structure it should reach, then reads it back through
    // peek and the mirror. The sprite sheet uses 64 bytes a row, low nibble first. In the shared
    // area, 0x1000 + 128 * 3 + 70 is map row 35 and also sprite row 71, byte 6, pixels 12 and 13.
    // Sound effects take 68 bytes each from 0x3200.
    struct Case {
        const char *what;
        int addr, value;
        std::function<bool()> backed;
    } cases[] = {
        {"sprite pixels 0 and 1", 0x0000, 0x21, [] { return gfx(0, 0) == 1 && gfx(1, 0) == 2; }},
        {"last byte of sprite row 63", 0x0FFF, 0xAB,
         [] { return gfx(126, 63) == 0xB && gfx(127, 63) == 0xA; }},
        {"shared area: map cell and two sprite pixels", 0x1000 + 128 * 3 + 70, 0x5C,
         [] { return map(70, 35) == 0x5C && gfx(12, 71) == 0xC && gfx(13, 71) == 0x5; }},
        {"last shared byte", 0x1FFF, 0xFF,
         [] { return map(127, 63) == 0xFF && gfx(126, 127) == 15 && gfx(127, 127) == 15; }},
        {"map row 5", 0x2000 + 128 * 5 + 9, 0xE1, [] { return map(9, 5) == 0xE1; }},
        {"sprite flags", 0x3000 + 17, 0x81, [] { return live()->sprite_flags[17] == 0x81; }},
        {"music: sound effect 5 and loop start", 0x3100, 0x85,
         [] { return live()->music[0][0] == 5 && live()->music_flags[0] == 1; }},
        {"music: channel 2 without its stop flag", 0x3100 + 4 * 7 + 2, 0x7F,
         [] { return live()->music[7][2] == 127 && live()->music_flags[7] == 0; }},
        {"music: channel 3 sets flag bit 3", 0x3100 + 4 * 9 + 3, 0x80,
         [] { return live()->music[9][3] == 0 && live()->music_flags[9] == 8; }},
        {"sfx note: pitch and waveform bits 0-1", 0x3200 + 68 * 3 + 2 * 5, 0xC5,
         [] { return note(3, 5).pitch == 5 && note(3, 5).waveform == 3; }},
        {"sfx note: waveform bit 2, volume, effect, instrument", 0x3200 + 68 * 3 + 2 * 5 + 1, 0xB3,
         [] {
             // Worked for 0xB3 as the note's high byte: bit 0 gives waveform bit 2 (4, the low
             // bits being 0), bits 1..3 give volume 1, bits 4..6 give effect 3, and bit 7 the
             // custom instrument.
             const sfx_note &n = note(3, 5);
             return n.waveform == 4 && n.volume == 1 && n.effect == 3 && n.custom_instrument == 128;
         }},
        {"sfx editor mode", 0x3200 + 68 * 63 + 64, 0xFE, [] { return live()->sfx[63].editor_mode == 0xFE; }},
        {"sfx speed", 0x3200 + 68 * 2 + 65, 7, [] { return live()->sfx[2].speed == 7; }},
        {"sfx loop start", 0x3200 + 66, 8, [] { return live()->sfx[0].loop_start == 8; }},
        {"sfx loop end", 0x42FF, 31, [] { return live()->sfx[63].loop_end == 31; }},
        {"user memory", 0x4300, 0x99, [] { return pstate.console_memory[0x4300] == 0x99; }},
        {"last user byte", 0x5DFF, 0x42, [] { return pstate.console_memory[0x5DFF] == 0x42; }},
        {"cart data byte 2 of value 1", 0x5E06, 0x7F,
         [] { return pstate.cart_data[1] == 0x7F0000 && pstate.cart_data_dirty == 1; }},
        {"draw palette", 0x5F03, 0x17, [] { return pstate.draw_state.draw_palette[3] == 0x17; }},
        {"screen palette", 0x5F1F, 0x8C, [] { return pstate.draw_state.screen_palette[15] == 0x8C; }},
        {"pen colour", 0x5F25, 0x1C, [] { return pstate.draw_state.pen_colour == 0x1C; }},
        {"cursor x", 0x5F26, 200, [] { return pstate.draw_state.cursor_x == 200; }},
        {"cursor y", 0x5F27, 64, [] { return pstate.draw_state.cursor_y == 64; }},
        {"screen mode", 0x5F2C, 5, [] { return pstate.draw_state.screen_mode == 5; }},
        {"fill pattern low byte", 0x5F31, 0x5A, [] { return pstate.draw_state.fill_pattern == 0x5A; }},
        {"fill pattern high byte", 0x5F32, 0xA5, [] { return pstate.draw_state.fill_pattern == 0xA500; }},
        {"fill pattern transparency", 0x5F33, 1, [] { return pstate.draw_state.fill_pattern == 0x10000; }},
        {"mirror-only draw-state byte", 0x5F2E, 1, [] { return pstate.console_memory[0x5F2E] == 1; }},
        {"further registers", 0x5F44, 3, [] { return pstate.console_memory[0x5F44] == 3; }},
        {"GPIO", 0x5F80 + 5, 0xC3, [] { return gpio_read(5) == 0xC3; }},
        {"screen", 0x6000, 0x21, [] { return screen(0, 0) == 1 && screen(1, 0) == 2; }},
        {"last screen byte", 0x7FFF, 0x9E, [] { return screen(126, 127) == 0xE && screen(127, 127) == 9; }},
    };
    // fresh() runs before each case, so each poke starts from a new state with no errors counted.
    for (const Case &c : cases) {
        fresh();
        poke(c.addr, c.value);
        EXPECT_TRUE(c.backed()) << c.what;
        EXPECT_EQ(peek(c.addr), c.value) << c.what;
        EXPECT_EQ(pstate.console_memory[c.addr], c.value) << c.what;
        EXPECT_EQ(console_error_count, 0) << c.what;
    }
}

// Here the structures are set directly, so peek must build each byte from them, not from the
// mirror, which stays zero. Sprite byte 1 is pixel 2 | pixel 3 << 4 = 7 | 0xC << 4 = 0xC7. The
// shared area reads its sprite side, so map(127, 40) = 0x80 does not show.
TEST_F(Memory, PeekReadsTheStructuresNotTheMirror) {
    gfx(2, 0) = 7;
    gfx(3, 0) = 0x1C;   // only the nibble counts
    EXPECT_EQ(peek(0x0001), 0xC7);
    map(127, 40) = 0x80;
    gfx(126, 64 + 2 * 8 + 1) = 3;   // the shared area reads the sprite side
    EXPECT_EQ(peek(0x1000 + 128 * 8 + 127), 0x03);
    map(0, 31) = 0xFE;
    EXPECT_EQ(peek(0x2000 + 128 * 31), 0xFE);
    // sprite_flags entries wider than a byte read back as their low byte.
    live()->sprite_flags[255] = 0x1FF;
    EXPECT_EQ(peek(0x30FF), 0xFF);
    // Music bytes carry the channel's flag in bit 7: music_flags 2 | 4 sets it for channels 1 and
    // 2 but not channel 0.
    live()->music[63][1] = 65;
    live()->music_flags[63] = 2 | 4;
    EXPECT_EQ(peek(0x3100 + 4 * 63 + 1), 0x80 | 65);
    EXPECT_EQ(peek(0x3100 + 4 * 63 + 0), 65);          // a new cart's silent channel
    EXPECT_EQ(peek(0x3100 + 4 * 63 + 2), 0x80 | 67);
    // pitch 12, waveform 7, volume 5, effect 6, custom instrument
    note(1, 31) = {12, 7, 5, 6, ZORVA_SFX_CUSTOM_INSTRUMENT};
    // The note word packs pitch in bits 0..5, waveform in 6..8, volume in 9..11, effect in 12..14
    // and the custom flag in bit 15. Here it is 0xEBCC, read as 0xCC at offset 62 of sound effect
    // 1 and 0xEB at offset 63.
    int word = 12 | 7 << 6 | 5 << 9 | 6 << 12 | 1 << 15;
    EXPECT_EQ(peek(0x3200 + 68 + 62), word & 255);
    EXPECT_EQ(peek(0x3200 + 68 + 63), word >> 8);
    // A speed of 0x120 reads back as its low byte.
    live()->sfx[1].speed = 0x120;
    EXPECT_EQ(peek(0x3200 + 68 + 65), 0x20);
    // Cart data values read back as four little-endian bytes at 0x5E00 + 4 * index, which is
    // 0x5EFC for value 63.
    pstate.cart_data[63] = zorva_fixed(0x89ABCDEF);
    EXPECT_EQ(bytes(0x5EFC, 4), (std::vector<int>{0xEF, 0xCD, 0xAB, 0x89}));
    // Screen bytes pack two pixels' low nibbles, left pixel low: 0x2F gives F and 0x13 gives 3,
    // making 0x3F.
    screen(4, 100) = 0x2F;
    screen(5, 100) = 0x13;
    EXPECT_EQ(peek(0x6000 + 64 * 100 + 2), 0x3F);
}

// Each note byte rewrites only its own waveform bits. The low byte sets bits 0..1 from its bits
// 6..7 and keeps bit 2; the high byte sets bit 2 and keeps bits 0..1. From 101b, 0x40 keeps 5,
// 0x80 gives 110b = 6, and a zero high byte leaves 010b = 2.
TEST_F(Memory, SoundEffectNoteBytesKeepTheOtherHalfOfTheWaveform) {
    note(0, 0) = {0, 5, 0, 0, 0};   // waveform 101b
    poke(0x3200, 0x40);              // low bits 01, pitch 0
    EXPECT_EQ(note(0, 0).waveform, 5);
    poke(0x3200, 0x80);              // low bits 10
    EXPECT_EQ(note(0, 0).waveform, 6);
    poke(0x3201, 0x00);              // bit 2 cleared, flag cleared
    EXPECT_EQ(note(0, 0).waveform, 2);
    EXPECT_EQ(note(0, 0).custom_instrument, 0);
    EXPECT_EQ(peek(0x3200), 0x80);
    EXPECT_EQ(peek(0x3201), 0x00);
}

// mixer_registers keep only the low four bits of what is poked, yet peek returns the whole byte
// written.
TEST_F(Memory, MixerRegistersKeepFourBitsAndReadBackTheByteWritten) {
    poke(0x5F40, 0xFF);
    poke(0x5F43, 0x12);
    EXPECT_EQ(pstate.mixer_registers[0], 15);
    EXPECT_EQ(pstate.mixer_registers[3], 2);
    EXPECT_EQ(peek(0x5F40), 0xFF);
    EXPECT_EQ(peek(0x5F43), 0x12);
}

// Bytes 00 00 01 00, least significant first, make 0x00010000, which is one in 16.16 fixed point.
// With suspend_counter at 1, a poke changes only the mirror, leaving the value and the dirty flag
// alone.
TEST_F(Memory, CartDataWritesMakeAValueAndAreDroppedWhileSuspended) {
    const int value[4] = {0x00, 0x00, 0x01, 0x00};
    for (int i = 0; i < 4; i++) poke(0x5E00 + i, value[i]);
    EXPECT_EQ(pstate.cart_data[0], ZORVA_FIXED_ONE);   // dget(0) is 1.0
    EXPECT_EQ(pstate.cart_data_dirty, 1);

    pstate.cart_data_dirty = 0;
    pstate.suspend_counter = 1;
    poke(0x5E04, 0x55);
    EXPECT_EQ(pstate.cart_data[1], 0);
    EXPECT_EQ(pstate.cart_data_dirty, 0);
    EXPECT_EQ(pstate.console_memory[0x5E04], 0x55);   // the mirror still changes
    EXPECT_EQ(peek(0x5E04), 0);                        // reads come from the values
}

// ---------------------------------------------------------------------------
// Draw-state registers

TEST_F(Memory, CameraBytesMakeASigned16BitValue) {
    // x comes from 0x5F28..0x5F29 and y from 0x5F2A..0x5F2B, each pair a signed 16-bit value. y is
    // written as -camera; for -32768 that is 32768, which does not fit, so y is left unchecked
    // there.
    for (int camera : {0, -5, 300, -300, 32767, -32768, 255, -256}) {
        poke(0x5F28, camera & 255);
        poke(0x5F29, (camera >> 8) & 255);
        poke(0x5F2A, (-camera) & 255);
        poke(0x5F2B, ((-camera) >> 8) & 255);
        EXPECT_EQ(pstate.draw_state.camera_x, camera);
        if (camera != -32768) {
            EXPECT_EQ(pstate.draw_state.camera_y, -camera);
        }
        EXPECT_EQ(peek(0x5F28), camera & 255) << camera;
        EXPECT_EQ(peek(0x5F29), (camera >> 8) & 255) << camera;
    }
    // The low byte alone keeps the high part, negative values included.
    poke(0x5F28, 0x00);
    poke(0x5F29, 0x80);
    poke(0x5F28, 0x10);
    EXPECT_EQ(pstate.draw_state.camera_x, -32768 + 0x10);
}

// Each clip byte rewrites all four edges of the screen's clip from the four registers. After
// poking only 0x5F20, the right edge is still 0 and nothing is inside. A register value of 200 is
// kept, but the screen's edge stops at 128.
TEST_F(Memory, EachClipByteAppliesAllFourAtOnce) {
    poke(0x5F20, 10);
    EXPECT_EQ(pstate.screen->clip_x0, 10);
    EXPECT_EQ(pstate.screen->clip_x1, 0);   // x1 still 0: nothing inside
    poke(0x5F21, 20);
    poke(0x5F22, 100);
    poke(0x5F23, 110);
    EXPECT_EQ(pstate.screen->clip_x0, 10);
    EXPECT_EQ(pstate.screen->clip_y0, 20);
    EXPECT_EQ(pstate.screen->clip_x1, 100);
    EXPECT_EQ(pstate.screen->clip_y1, 110);
    poke(0x5F22, 200);   // the register keeps the byte, the screen stays inside
    EXPECT_EQ(peek(0x5F22), 200);
    EXPECT_EQ(pstate.screen->clip_x1, 128);
}

// 0x5F31 is the pattern's low byte and 0x5F32 its high byte. 0x01 at 0x5F33 adds 0x10000 to the
// pattern, and 0x00 there removes it again.
TEST_F(Memory, FillPatternBytes) {
    poke(0x5F31, 0x0F);
    poke(0x5F32, 0xF0);
    EXPECT_EQ(pstate.draw_state.fill_pattern, 0xF00F);
    poke(0x5F33, 0xFE);
    poke(0x5F33, 0x01);
    EXPECT_EQ(pstate.draw_state.fill_pattern, 0x1F00F);
    EXPECT_EQ(peek(0x5F33), 0x01);   // the byte reads back as written
    poke(0x5F33, 0x00);
    EXPECT_EQ(pstate.draw_state.fill_pattern, 0xF00F);
}

// Palette entries wider than a byte read back as their low byte. 0x5F23 reads draw_state.clip_y1,
// not the mirror, which holds zero here.
TEST_F(Memory, PaletteBytesReadTheirLowByte) {
    pstate.draw_state.draw_palette[0] = 0x110;
    pstate.draw_state.screen_palette[2] = 0x183;
    pstate.draw_state.clip_y1 = 128;
    EXPECT_EQ(peek(0x5F00), 0x10);
    EXPECT_EQ(peek(0x5F12), 0x83);
    EXPECT_EQ(peek(0x5F23), 128);
}

// ---------------------------------------------------------------------------
// Addresses outside memory, and the state left out

TEST_F(Memory, AddressesOutsideMemory) {
    // For each address outside 0..0x7FFF, peek returns 0, and the peek and the poke together raise
    // one error. Afterwards the whole mirror is still zero, so no write landed anywhere in memory.
    for (int a : {0x8000, 0xFFFF, -1, -32768, 0x7FFFFFFF}) {
        console_error_count = 0;
        EXPECT_EQ(peek(a), 0) << a;
        poke(a, 1);
        EXPECT_EQ(console_error_count, 1) << a;
        EXPECT_STREQ(console_error_message, "bad memory access");
    }
    for (int i = 0; i < ZORVA_MEMORY_SIZE; i++) ASSERT_EQ(pstate.console_memory[i], 0);
}

TEST_F(Memory, RuntimeErrorsGoToTheShellsHookWhenItHasOne) {
    // reported is static so the captureless lambda can reach it, and it is cleared because it
    // outlives the test. With the hook set, the message goes to the hook and console_error_count
    // stays 0.
    static std::vector<std::string> reported;
    reported.clear();
    zorva_shell.runtime_error = [](const char *m) { reported.push_back(m); };
    poke(0x8000, 1);
    EXPECT_EQ(reported, std::vector<std::string>{"bad memory access"});
    EXPECT_EQ(console_error_count, 0);
}

// With a null state, cart-backed addresses still work, but nothing reaches the mirror, the screen
// or the draw state. State-backed addresses read 0 even where the mirror holds a value, as 0x4300
// does here.
TEST_F(Memory, WithoutAStateOnlyTheCartIsReached) {
    zorva_poke(nullptr, live(), 0x0000, 0x21);
    EXPECT_EQ(gfx(1, 0), 2);
    EXPECT_EQ(zorva_peek(nullptr, live(), 0x0000), 0x21);
    EXPECT_EQ(pstate.console_memory[0], 0);   // no mirror
    pstate.console_memory[0x4300] = 5;
    zorva_poke(nullptr, live(), 0x6000, 0x33);
    zorva_poke(nullptr, live(), 0x5F25, 0x33);
    EXPECT_EQ(screen(0, 0), 0);
    EXPECT_EQ(pstate.draw_state.pen_colour, 0);
    for (int a : {0x4300, 0x5E00, 0x5F25, 0x5F40, 0x5F80, 0x6000})
        EXPECT_EQ(zorva_peek(nullptr, live(), a), 0) << a;
}

// Destroying the live cart clears pstate.live_cart. With no live cart and no screen, pokes still
// reach the mirror, but peeks of sprite and screen addresses read 0 because they read the
// structures. The screen bitmap is only set aside, then put back.
TEST_F(Memory, WithoutALiveCartOrScreenOnlyTheMirrorChanges) {
    zorva_cart *cart = pstate.live_cart;
    tamu_destroy_zorva_cart(cart);
    EXPECT_EQ(pstate.live_cart, nullptr);   // destroying the live cart forgets it
    cbitmap *screen_bitmap = pstate.screen;
    pstate.screen = nullptr;
    poke(0x0000, 0x12);
    poke(0x6000, 0x34);
    poke(0x5F20, 1);
    EXPECT_EQ(peek(0x0000), 0);
    EXPECT_EQ(peek(0x6000), 0);
    EXPECT_EQ(pstate.console_memory[0x0000], 0x12);
    EXPECT_EQ(pstate.console_memory[0x6000], 0x34);
    pstate.screen = screen_bitmap;
}

// ---------------------------------------------------------------------------
// memcpy and memset

TEST_F(Memory, OverlappingCopiesBehaveAsThroughABuffer) {
    // Overlapping copies act like memmove. Moving 10 bytes up by one gives 1, 1, 2..10, with byte
    // 11 still 12. Moving them down gives 2..11, with the last two bytes 11 and 12.
    for (int i = 0; i < 16; i++) poke(0x6000 + i, i + 1);
    zorva_memcpy(&pstate, live(), 0x6001, 0x6000, 10);
    EXPECT_EQ(bytes(0x6000, 12), (std::vector<int>{1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
    for (int i = 0; i < 16; i++) poke(0x6000 + i, i + 1);
    zorva_memcpy(&pstate, live(), 0x6000, 0x6001, 10);
    EXPECT_EQ(bytes(0x6000, 12), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 12}));
}

// Copies read and write through the encodings, so sprite byte 0x43 lands as screen pixels 3 and 4.
TEST_F(Memory, CopiesAcrossRangesGoThroughTheEncodings) {
    // Sprite sheet bytes copied to the screen land as the same pixels.
    gfx(0, 0) = 3;
    gfx(1, 0) = 4;
    zorva_memcpy(&pstate, live(), 0x6000, 0x0000, 1);
    EXPECT_EQ(screen(0, 0), 3);
    EXPECT_EQ(screen(1, 0), 4);
    // A source beyond memory reads 0.
    for (int i = 0; i < 16; i++) poke(0x7FF8 + i % 8, 0xAA);
    zorva_memcpy(&pstate, live(), 0x4300, 0x7FF8, 16);
    EXPECT_EQ(bytes(0x4300, 10), (std::vector<int>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0}));
    EXPECT_EQ(console_error_count, 0);
}

// Lengths of 0 or less, or 32768 or more, do nothing, and no error is raised even for destination
// 0x8000. 32767 is the largest length that runs, filling 0x0000..0x7FFE.
TEST_F(Memory, LengthsOutsideOneTo32767DoNothing) {
    for (int len : {0, -1, -32768, 32768, 40000}) {
        zorva_memset(&pstate, live(), 0x6000, 0x11, len);
        zorva_memcpy(&pstate, live(), 0x4300, 0x0000, len);
        zorva_memcpy(&pstate, live(), 0x8000, 0x0000, len);
    }
    EXPECT_EQ(screen(0, 0), 0);
    EXPECT_EQ(console_error_count, 0);
    zorva_memset(&pstate, live(), 0x0000, 0x11, 32767);   // the longest goes ahead
    EXPECT_EQ(peek(0x7FFE), 0x11);
    EXPECT_EQ(console_error_count, 0);
}

// The 32-byte copy to 0x7FF0 writes the 16 bytes inside memory and raises one error for each of
// the 16 beyond it. Every source byte is 0x01: pixel 1 on even columns, 0 on odd ones.
TEST_F(Memory, DestinationsBeyondMemoryFailByteByByteAndTheRestIsWritten) {
    for (int i = 0; i < 32; i++) gfx(i * 2, 0) = 1;
    zorva_memcpy(&pstate, live(), 0x7FF0, 0x0000, 32);
    EXPECT_EQ(console_error_count, 16);
    EXPECT_EQ(bytes(0x7FF0, 16), std::vector<int>(16, 1));

    console_error_count = 0;
    // memset likewise writes 0x7FFE and 0x7FFF and raises one error each for 0x8000 and 0x8001.
    zorva_memset(&pstate, live(), 0x7FFE, 0x77, 4);
    EXPECT_EQ(console_error_count, 2);
    EXPECT_EQ(bytes(0x7FFE, 2), (std::vector<int>{0x77, 0x77}));
}

// ---------------------------------------------------------------------------
// The shared area

TEST_F(Memory, SharedAreaSyncMatchesTheAddressMap) {
    // sync_shared_gfx_to_map copies sprite rows 64..127 into map rows 32..63, so each map cell
    // equals the byte peek reports for its address. sync_shared_map_to_gfx does the reverse.
    // Neither touches map rows 0..31 or sprite rows 0..63.
    zorva_cart *cart = live();
    for (int y = 64; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->gfx->rows[y][x] = uint8_t((x * 7 + y * 3) & 15);
    sync_shared_gfx_to_map(cart);
    for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(cart->map->rows[a >> 7][a & 127], peek(a)) << a;
    // map row 40, column 65: sprite row 64 + 16 + 1, pixels 2 and 3
    EXPECT_EQ(cart->map->rows[40][65], (cart->gfx->rows[81][3] << 4) | cart->gfx->rows[81][2]);

    for (int y = 32; y < 64; y++)
        for (int x = 0; x < 128; x++) cart->map->rows[y][x] = uint8_t(x + y * 5);
    sync_shared_map_to_gfx(cart);
    for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(peek(a), cart->map->rows[a >> 7][a & 127]) << a;
    EXPECT_EQ(cart->map->rows[0][0], 0);   // rows 0-31 are left alone
    EXPECT_EQ(cart->gfx->rows[63][127], 0);
}

// A cart read from a file is settled towards the side that holds the area:
// the map's when any cell of rows 32-63 is set (it then overrules the
// sprite sheet), else the sprite sheet's.
TEST_F(Memory, SettlingTheSharedAreaTakesTheSideThatHoldsIt) {
    // Each case starts from a new cart with one map cell and the sprite rows set, then settles it.
    // Sprite pixels of 3 in both nibbles make every shared byte 0x33, that is 3 * 0x11. A set map
    // cell makes the map side win, so the rest of the area takes the map's zeros.
    struct Case {
        const char *what;
        int map_cell;   // map row 63, column 127 (address 0x1FFF); 0: none
        int sprite_pixel;   // every pixel of sprite rows 64-127
        int expected;   // the byte at 0x1FFF and in map row 63, column 127
    } cases[] = {
        {"map rows set", 0x5A, 0, 0x5A},
        {"map rows set over sprites", 0x5A, 3, 0x5A},
        {"sprites only", 0, 3, 0x33},
        {"neither", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zorva_cart *cart = tamu_create_zorva_cart();
        for (int y = 64; y < 128; y++)
            for (int x = 0; x < 128; x++) cart->gfx->rows[y][x] = uint8_t(c.sprite_pixel);
        cart->map->rows[63][127] = uint8_t(c.map_cell);
        settle_shared_area(cart);
        EXPECT_EQ(zorva_peek(nullptr, cart, 0x1FFF), c.expected);
        EXPECT_EQ(cart->map->rows[63][127], c.expected);
        // The rest of the area follows the same side.
        EXPECT_EQ(zorva_peek(nullptr, cart, 0x1000), c.map_cell ? 0 : c.sprite_pixel * 0x11);
        EXPECT_EQ(cart->map->rows[32][0], c.map_cell ? 0 : c.sprite_pixel * 0x11);
        tamu_destroy_zorva_cart(cart);
    }
    // A null cart is accepted.
    settle_shared_area(nullptr);
}

// ---------------------------------------------------------------------------
// reload and cstore

// A ROM with something at every address: each byte its own value.
void fill_rom(zorva_cart *cart, int seed) {
    // Pokes go through a null state, so only the cart's structures change. Because a * 31 + seed
    // is taken mod 256, neighbouring addresses get different bytes.
    for (int a = 0; a < ZORVA_ROM_SIZE; a++) zorva_poke(nullptr, cart, a, (a * 31 + seed) & 255);
}

TEST_F(Memory, ReloadCopiesTheWholeRomIntoLiveMemory) {
    // reload copies from the working cart into the live cart through the encodings, so peek
    // matches at every ROM address and the structures behind it match too.
    fill_rom(rom(), 5);
    zorva_reload(&pstate, live(), 0, 0, ZORVA_ROM_SIZE);
    for (int a = 0; a < ZORVA_ROM_SIZE; a++)
        ASSERT_EQ(peek(a), zorva_peek(nullptr, rom(), a)) << a;
    EXPECT_EQ(live()->music[3][1], rom()->music[3][1]);
    EXPECT_EQ(live()->sfx[40].speed, rom()->sfx[40].speed);
}

TEST_F(Memory, ReloadReadsTheRomNeverLiveMemory) {
    fill_rom(rom(), 9);
    // Overlapping addresses, but the source is the ROM: no smearing.
    zorva_reload(&pstate, live(), 0x100, 0x000, 0x200);
    for (int i = 0; i < 0x200; i++) ASSERT_EQ(peek(0x100 + i), zorva_peek(nullptr, rom(), i)) << i;
    // Beyond the ROM it reads 0: user memory is cleared.
    for (int i = 0; i < 8; i++) poke(0x4300 + i, 0xEE);
    // With the same address on both sides, the source is still the ROM's, which holds nothing
    // here.
    zorva_reload(&pstate, live(), 0x4300, 0x4300, 8);
    EXPECT_EQ(bytes(0x4300, 8), std::vector<int>(8, 0));
    // A source address of 0x8000, past all memory, also gives 0.
    zorva_reload(&pstate, live(), 0x6000, 0x7FFF + 1, 1);
    EXPECT_EQ(peek(0x6000), 0);
}

// Lengths 0, -5 and 32768 are ignored. With zorva_shell.working_cart null, even a valid length
// copies nothing, so live memory stays zero.
TEST_F(Memory, ReloadWithoutAWorkingCartOrWithABadLengthChangesNothing) {
    fill_rom(rom(), 1);
    for (int len : {0, -5, 32768}) zorva_reload(&pstate, live(), 0, 0, len);
    zorva_shell.working_cart = nullptr;
    zorva_reload(&pstate, live(), 0, 0, 100);
    EXPECT_EQ(bytes(0, 100), std::vector<int>(100, 0));
}

// Each test stores to its own file under test_home(), removed first so an earlier run's file
// cannot be loaded. snprintf copies the path into the fixed working_file_name buffer, truncating
// if needed.
class Cstore : public Memory {
  protected:
    std::string path = test_home() + "/stored.zv";
    void SetUp() override {
        std::remove(path.c_str());
        std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "%s", path.c_str());
    }
};

// cstore copies live memory into the given cart and returns the number of bytes stored. It also
// saves that cart as text to working_file_name, which loads back with the same code and the same
// byte at every ROM address.
TEST_F(Cstore, StoresLiveMemoryIntoTheCartAndSavesItAsText) {
    fill_rom(live(), 77);
    std::snprintf(rom()->code, ZORVA_CODE_BUFFER_SIZE, "print(1)");
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0, 0, ZORVA_ROM_SIZE), ZORVA_ROM_SIZE);
    for (int a = 0; a < ZORVA_ROM_SIZE; a++)
        ASSERT_EQ(zorva_peek(nullptr, rom(), a), peek(a)) << a;

    zorva_cart *saved = tamu_load_zorva_cart(path.c_str());
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->code, "print(1)");
    // (map rows 32-63 travel in the sprite sheet, which is what peek reads)
    for (int a = 0; a < ZORVA_ROM_SIZE; a++) ASSERT_EQ(zorva_peek(nullptr, saved, a), peek(a)) << a;
    tamu_destroy_zorva_cart(saved);
}

// before is filled with the same seed and is the reference for every byte cstore must leave alone.
// The store moves live 0x2000..0x203F to ROM 0x2100..0x213F. A destination beyond the ROM stores
// nothing, yet still returns the length and raises no error.
TEST_F(Cstore, APartialStoreLeavesTheRestOfTheCart) {
    fill_rom(rom(), 3);
    zorva_cart *before = tamu_create_zorva_cart();
    fill_rom(before, 3);
    for (int i = 0; i < 64; i++) poke(0x2000 + i, 0xC0 + (i & 15));
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0x2100, 0x2000, 64), 64);
    for (int a = 0; a < ZORVA_ROM_SIZE; a++) {
        int want = a >= 0x2100 && a < 0x2140 ? 0xC0 + ((a - 0x2100) & 15) : zorva_peek(nullptr, before, a);
        ASSERT_EQ(zorva_peek(nullptr, rom(), a), want) << a;
    }
    // Destinations beyond the ROM have nothing to store into.
    poke(0x4300, 0x12);
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0x4300, 0x4300, 1), 1);
    EXPECT_EQ(console_error_count, 0);
    tamu_destroy_zorva_cart(before);
}

// Each cstore raises hold_counter by 30, up to 60: 0 gives 30, and 31 gives 60 rather than 61.
// Without a file name, cstore returns 0 but the counter still rises; an unwritable path also
// returns 0.
TEST_F(Cstore, HoldCounterAndResults) {
    struct Case {
        int hold_before, hold_after;
    } cases[] = {{0, 30}, {10, 40}, {30, 60}, {31, 60}, {45, 60}, {60, 60}};
    for (const Case &c : cases) {
        pstate.hold_counter = c.hold_before;
        zorva_cstore(&pstate, rom(), 0, 0, 1);
        EXPECT_EQ(pstate.hold_counter, c.hold_after) << c.hold_before;
    }

    // Without a working file name nothing is saved.
    pstate.working_file_name[0] = 0;
    pstate.hold_counter = 0;
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0, 0, 16), 0);
    EXPECT_EQ(pstate.hold_counter, 30);

    // A file that cannot be written.
    std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "%s",
                  (test_home() + "/no/such/folder/x.zv").c_str());
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0, 0, 16), 0);
}

// A name ending in .png goes to zorva_shell.save_png_cart. With no writer set, nothing is saved
// and 0 is returned. With one set, the writer gets the path, its result of 0 counts as success,
// and the length is returned.
TEST_F(Cstore, PngNamesGoToTheShellsPngWriter) {
    std::string png = test_home() + "/stored.zv.png";
    std::snprintf(pstate.working_file_name, sizeof pstate.working_file_name, "%s", png.c_str());
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0, 0, 16), 0);   // no writer yet
    EXPECT_FALSE(std::filesystem::exists(png));

    static std::string written;
    zorva_shell.save_png_cart = [](const zorva_cart *, const char *p) {
        written = p;
        return 0;
    };
    EXPECT_EQ(zorva_cstore(&pstate, rom(), 0, 0, 16), 16);
    EXPECT_EQ(written, png);
}

// ---------------------------------------------------------------------------
// GPIO and user memory blocks

TEST_F(Memory, GpioIsItsPlaceInTheMirror) {
    // gpio_write keeps the low byte, and pin i lives at 0x5F80 + i, so pokes and gpio_read see
    // each other. Indices outside 0..127 are ignored on write and read as 0.
    gpio_open();
    gpio_write(0, 0x101);
    gpio_write(127, 9);
    EXPECT_EQ(peek(0x5F80), 0x01);
    EXPECT_EQ(peek(0x5FFF), 9);
    poke(0x5F81, 0x44);
    EXPECT_EQ(gpio_read(1), 0x44);
    // Indices outside the area are ignored.
    gpio_write(128, 5);
    gpio_write(-1, 5);
    EXPECT_EQ(pstate.console_memory[0x6000], 0);
    EXPECT_EQ(pstate.console_memory[0x5F7F], 0);
    EXPECT_EQ(gpio_read(128), 0);
    EXPECT_EQ(gpio_read(-100000), 0);
    gpio_close();
}

// This runs without a console state. Requests for 0 and -8 bytes are refused, so a poke before any
// block exists is lost. After a 16-byte block is made, pokes wrap within it: 16 + 5 reaches 5, and
// -1 reaches 15. Reads go through the super block, where 16 lies past the block and 0x8000 + 3
// reads the same byte as 3.
TEST(UserMemblocks, OneBlockWrapsItsAddressesAndShowsInTheSuperBlock) {
    EXPECT_EQ(peek_memblock(0), 0);   // no super block yet
    allocate_user_memblock(0);        // refused: an empty block has no addresses
    allocate_user_memblock(-8);
    poke_memblock(3, 1);
    generate_super_memblocks();
    EXPECT_EQ(peek_memblock(3), 0);

    allocate_user_memblock(16);
    allocate_user_memblock(64);   // the first entry is in use: nothing happens
    poke_memblock(3, 0xAB);
    poke_memblock(16 + 5, 0xCD);  // wraps within the block
    poke_memblock(-1, 0xEF);      // the last byte
    generate_super_memblocks();
    EXPECT_EQ(peek_memblock(3), 0xAB);
    EXPECT_EQ(peek_memblock(5), 0xCD);
    EXPECT_EQ(peek_memblock(15), 0xEF);
    EXPECT_EQ(peek_memblock(16), 0);
    EXPECT_EQ(peek_memblock(0x8000 + 3), 0xAB);
}

// ---------------------------------------------------------------------------
// The state record

TEST(ConsoleState, TheCartReadersFutureVersionFlagIsTheStatesFlag) {
    // A header naming version 12 makes the loader return null and sets future_version to 1.
    // Loading a version 11 cart resets it to 0, so the flag follows the latest load.
    pstate.future_version = 0;
    cfile *f = tamu_fopen_memory("zorva cartridge\nversion 12\n", 26);
    EXPECT_EQ(tamu_load_zorva_cart_from_file(f), nullptr);
    tamu_fclose(f);
    EXPECT_EQ(pstate.future_version, 1);
    f = tamu_fopen_memory("zorva cartridge\nversion 11\n", 26);
    zorva_cart *cart = tamu_load_zorva_cart_from_file(f);
    tamu_fclose(f);
    EXPECT_EQ(pstate.future_version, 0);
    tamu_destroy_zorva_cart(cart);
}

}  // namespace
