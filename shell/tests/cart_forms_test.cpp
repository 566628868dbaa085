// The binary cart forms: the 32K image, the PNG cartridge (round trips,
// the picture, corrupt and foreign files, saving whole or not at all), the
// hex and binary forms, the legacy fixes and the text transfer forms.
#include "cart_forms.h"

#include "code_compression.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "pip_image.h"
#include "tamu.h"
#include "test_util.h"
#include "zorva_cart.h"
#include "zorva_memory.h"
#include "zorva_state.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Helpers

struct cart_ptr {
    // Owned cart pointer. The destructor passes it to tamu_destroy_zorva_cart even when it is
    // null, which happens when a test wraps a load that returned nothing.
    zorva_cart *cart;
    explicit cart_ptr(zorva_cart *c = nullptr) : cart(c) {}
    ~cart_ptr() { tamu_destroy_zorva_cart(cart); }
    // Copying is deleted so that two wrappers never destroy the same cart.
    cart_ptr(const cart_ptr &) = delete;
    cart_ptr &operator=(const cart_ptr &) = delete;
    zorva_cart *operator->() const { return cart; }
    zorva_cart *get() const { return cart; }
    explicit operator bool() const { return cart != nullptr; }
};

// Every text that the code under test prints through the cart_forms hook ends up here, in order.
// Tests compare this list with exact messages such as "future_version: 12", or expect it to be
// empty.
std::vector<std::string> printed;
void record_print(const char *text) { printed.push_back(text); }

// A console palette of 16 well separated colours: what a label goes
// through on its way into the picture and back.
cpalette test_palette = [] {
    // Sixteen RGB triples, one for each of the colours a label pixel may hold (random_cart masks
    // each pixel with 15).
    static const uint8_t colours[16][3] = {
        {0, 0, 0},      {255, 255, 255}, {200, 40, 40},  {40, 200, 40},  {40, 40, 200},  {200, 200, 40},
        {200, 40, 200}, {40, 200, 200},  {120, 120, 120}, {250, 150, 60}, {90, 40, 10},   {150, 250, 150},
        {60, 60, 150},  {255, 180, 200}, {140, 90, 200}, {30, 110, 60}};
    cpalette p{};
    std::memcpy(p.rgb, colours, sizeof colours);
    // Entries 16 to 255 become greys whose three channels equal the index, so all 256 entries are
    // defined. Only the first 16 are ever sampled, because labels hold 0 to 15.
    for (int i = 16; i < 256; i++) p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = uint8_t(i);
    return p;
}();

// Each test gets a zeroed console state, an empty print log, the test palette and its own empty
// directory. TearDown undoes those steps in reverse.
class CartForms : public ::testing::Test {
protected:
    // pstate is zeroed before anything else, so fields a test sets, such as resource_pod or
    // back_page, start out null.
    void SetUp() override {
        std::memset(&pstate, 0, sizeof pstate);
        printed.clear();
        cart_forms = {record_print, nullptr};
        saved_palette = tamu_palette;
        // The global palette is swapped for test_palette so that colour checks can compare against
        // known entries. The old pointer is kept for TearDown.
        tamu_palette = &test_palette;
        tamu_text_init();
        // The directory is named after the running test, so tests never share files.
        dir = test_home() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run of the same test are removed first. Otherwise existence
        // checks and the file count in FailedSaveLeavesTheOldFileWhole could see stale files.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // Runs the reverse of SetUp: text system, palette, hooks, state.
    void TearDown() override {
        tamu_text_exit();
        tamu_palette = saved_palette;
        cart_forms = {nullptr, nullptr};
        std::memset(&pstate, 0, sizeof pstate);
    }
    // Joins a file name onto this test's directory.
    std::string path(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
    cpalette *saved_palette = nullptr;
};

// Reads each of the CART_ROM_SIZE bytes through zorva_peek, with a null first argument. ROM
// comparisons therefore go through the console memory view rather than through the cart's separate
// fields.
std::vector<uint8_t> rom_of(const zorva_cart *cart) {
    std::vector<uint8_t> rom(CART_ROM_SIZE);
    // zorva_peek takes a non-const cart, hence the const_cast; the cart is only read.
    for (int a = 0; a < CART_ROM_SIZE; a++) rom[size_t(a)] = uint8_t(zorva_peek(nullptr, const_cast<zorva_cart *>(cart), a));
    return rom;
}

// Builds Lua-like text of exactly the given length from fixed fragments picked by a seeded
// mt19937. The same seed always gives the same text. The fragments include upper case and bytes
// above 127, so the compressor sees more than plain ASCII.
std::string code_like(int length, unsigned seed) {
    static const char *const words[] = {"function ", "end\n", "local ", "if ", "then\n", "for i=1,#t do\n",
                                        "spr(", "x+=1 ", "y-=dy ", "_update()", "PRINT(\"Hi\")", "0x7f ",
                                        "\t", "~=", "a.b[c]", "return ", "{}", "\x80\xff"};
    std::mt19937 rng(seed);
    std::string s;
    while (int(s.size()) < length) s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(size_t(length));
    return s;
}

// A cart with every ROM byte random (written through console memory, so
// that the shared sprite and map rows agree), the given code and a label
// in the 16 colours.
zorva_cart *random_cart(unsigned seed, const std::string &code, bool label = true) {
    // One generator feeds both the ROM bytes and the label pixels, so a seed fixes the whole cart.
    std::mt19937 rng(seed);
    zorva_cart *cart = tamu_create_zorva_cart();
    // Every ROM address is written through zorva_poke, so areas that two fields share end up
    // consistent.
    for (int a = 0; a < CART_ROM_SIZE; a++) zorva_poke(nullptr, cart, a, int(rng() & 255));
    // Only the characters are copied; no terminator is written after them.
    std::memcpy(cart->code, code.data(), code.size());
    if (label) {
        // An 8-bit 128 x 128 label. PngPictureAndDataBlock expects it drawn at (16, 24) in the
        // saved picture.
        cart->label = tamu_create_bitmap(128, 128, 8);
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) cart->label->rows[y][x] = uint8_t(rng() & 15);
    }
    // Version 7 is never written back: expect_same_cart ignores it, and the PNG round trip expects
    // 11 on reading.
    cart->version = 7;
    return cart;
}

// Two null bitmaps count as equal, and one null against a bitmap does not. Otherwise the sizes and
// depth must match, followed by width * height * bpp/8 pixel bytes; for a 128 x 128 8-bit label
// that is 16384 bytes.
bool same_bitmap(const cbitmap *a, const cbitmap *b) {
    if (!a || !b) return a == b;
    if (a->width != b->width || a->height != b->height || a->bpp != b->bpp) return false;
    return std::memcmp(a->pixels, b->pixels, size_t(a->width) * size_t(a->height) * size_t(a->bpp / 8)) == 0;
}

// Every field of the records, the version aside.
void expect_same_cart(const zorva_cart *a, const zorva_cart *b) {
    EXPECT_STREQ(a->code, b->code);
    EXPECT_TRUE(same_bitmap(a->gfx, b->gfx)) << "sprite sheet";
    EXPECT_TRUE(same_bitmap(a->map, b->map)) << "map";
    EXPECT_EQ(std::memcmp(a->sfx, b->sfx, sizeof a->sfx), 0) << "sound effects";
    EXPECT_EQ(std::memcmp(a->music, b->music, sizeof a->music), 0) << "music";
    EXPECT_EQ(std::memcmp(a->music_flags, b->music_flags, sizeof a->music_flags), 0) << "music flags";
    EXPECT_EQ(std::memcmp(a->sprite_flags, b->sprite_flags, sizeof a->sprite_flags), 0) << "sprite flags";
    EXPECT_TRUE(same_bitmap(a->label, b->label)) << "label";
    // code_cut is compared as well, since a cut cart must never be saved (see
    // CodeThatDoesNotFitIsRefused).
    EXPECT_EQ(a->code_cut, b->code_cut);
}

// The RGBA pixels of a PNG file (R, G, B, A per pixel).
std::vector<uint8_t> decode_png(const std::string &file, unsigned *w, unsigned *h) {
    // Stays null if lodepng fails, in which case the returned vector is empty.
    unsigned char *pixels = nullptr;
    std::vector<uint8_t> out;
    if (lodepng_decode32_file(&pixels, w, h, file.c_str()) == 0)
        out.assign(pixels, pixels + size_t(*w) * *h * 4);
    // Freed on both paths; std::free on a null pointer does nothing.
    std::free(pixels);
    return out;
}

// The ASSERT inside this void helper returns only from the helper, not from the calling test. A
// failed write is still reported, and the load that follows then fails.
void encode_png(const std::string &file, const std::vector<uint8_t> &rgba, unsigned w, unsigned h) {
    ASSERT_EQ(lodepng_encode32_file(file.c_str(), rgba.data(), w, h), 0u);
}

// The data block in the low bits of an RGBA picture.
std::vector<uint8_t> hidden_data(const std::vector<uint8_t> &rgba) {
    // Pixel i carries byte i, in row-major order. The alpha low bits give bits 7-6, red 5-4, green
    // 3-2 and blue 1-0. For example, 0xB4 comes from alpha 2, red 3, green 1, blue 0.
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    for (size_t i = 0; i < data.size(); i++) {
        const uint8_t *p = &rgba[4 * i];
        data[i] = uint8_t((p[3] & 3) << 6 | (p[0] & 3) << 4 | (p[1] & 3) << 2 | (p[2] & 3));
    }
    return data;
}

// A 160 x 205 picture whose low bits carry data (the rest of each channel
// a grey).
std::vector<uint8_t> picture_with(const std::vector<uint8_t> &data) {
    // Every channel starts at 0x80, so pixels beyond the data keep zero low bits.
    std::vector<uint8_t> rgba(size_t(CART_PNG_WIDTH) * CART_PNG_HEIGHT * 4, 0x80);
    // Data longer than the picture's pixel count is dropped rather than overrunning.
    for (size_t i = 0; i < data.size() && i < size_t(CART_PNG_WIDTH) * CART_PNG_HEIGHT; i++) {
        uint8_t b = data[i];
        rgba[4 * i] = uint8_t(0x80 | (b >> 4 & 3));
        rgba[4 * i + 1] = uint8_t(0x80 | (b >> 2 & 3));
        rgba[4 * i + 2] = uint8_t(0x80 | (b & 3));
        // Alpha keeps its top six bits set, leaving the picture close to opaque. The four lines
        // are the inverse of hidden_data.
        rgba[4 * i + 3] = uint8_t(0xFC | (b >> 6 & 3));
    }
    return rgba;
}

// The data block of a cart as the writer makes it.
std::vector<uint8_t> data_block(const zorva_cart *cart, int version = ZORVA_CART_VERSION) {
    // This helper returns a value, so it checks with EXPECT; ASSERT cannot be used in a non-void
    // function.
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    EXPECT_EQ(save_zorva_cart_32k(cart, data.data()), 0);
    // Bytes after the image: the version, then a byte left at 0, then 1, 15 and a platform letter.
    // PngPictureAndDataBlock shows the writer producing 1 and 15 in the same places. The byte left
    // at 0 is the one PicturesOfTheCartSizeAreNoCarts sets to 1 to make a picture read as no cart.
    data[CART_IMAGE_SIZE] = uint8_t(version);
    data[CART_IMAGE_SIZE + 2] = 1;
    data[CART_IMAGE_SIZE + 3] = 15;
    data[CART_IMAGE_SIZE + 4] = 'l';
    return data;
}

// ---------------------------------------------------------------------------
// 32K image

TEST_F(CartForms, ImageLayout) {
    // The three repeated lines give the compressor something to shrink, so the compressed form is
    // the one stored.
    cart_ptr cart(random_cart(1, "-- title\nprint('hello')\nprint('hello')\nprint('hello')\n"));
    // The image is pre-filled with 0xEE so that any byte the save fails to write would show up in
    // the checks below.
    std::vector<uint8_t> image(CART_IMAGE_SIZE, 0xEE);
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    // The image starts with the ROM exactly as console memory shows it.
    EXPECT_TRUE(std::vector<uint8_t>(image.begin(), image.begin() + CART_ROM_SIZE) == rom_of(cart.get()));

    // compress_mini_bound sizes the buffer for the worst case, so the comparison copy cannot
    // overflow.
    std::vector<uint8_t> packed(size_t(compress_mini_bound(int(std::strlen(cart->code)))));
    int n = compress_mini(cart->code, packed.data(), int(std::strlen(cart->code)));
    // The compressed form begins with ':'. The readers rely on this marker to tell compressed code
    // from text, with the exceptions shown in ColonTextFromOlderWritersReadsAsText.
    ASSERT_EQ(packed[0], ':');
    EXPECT_EQ(std::memcmp(image.data() + CART_CODE_OFFSET, packed.data(), size_t(n)), 0);
    // Everything after the compressed bytes must be zero, which proves the 0xEE filler was
    // overwritten up to the end of the image.
    for (int i = CART_CODE_OFFSET + n; i < CART_IMAGE_SIZE; i++) ASSERT_EQ(image[size_t(i)], 0) << i;

    // Short code that does not compress goes in as it is.
    std::strcpy(cart->code, "x=1");
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    // The string stops at the first zero byte, so this also checks that the stored text is
    // terminated.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(image.data()) + CART_CODE_OFFSET), "x=1");
}

TEST_F(CartForms, ImageRoundTrips) {
    std::mt19937 rng(5);
    // CART_CODE_ROOM random letters, about half of them turned lower case. With so few repeats the
    // compressed form does not come out shorter, and the text goes in as it is.
    std::string incompressible(CART_CODE_ROOM, 0);
    for (char &c : incompressible) c = char('A' + rng() % 26);
    for (char &c : incompressible) if (rng() % 2) c = char('a' + rng() % 26);
    // The cases include the empty and one-character code, a text beginning with ':', and 65535
    // characters. The next test shows 65536 is refused because the header cannot state that
    // length.
    const std::vector<std::string> codes = {
        "", "a", "::top:: goto top", code_like(65535, 2), code_like(20000, 3),
        // Plain text that fills the whole code area, with no NUL after it.
        incompressible,
    };
    for (const std::string &code : codes) {
        SCOPED_TRACE(code.size());
        // The seed is the code length, so each case also gets different ROM bytes.
        cart_ptr cart(random_cart(unsigned(code.size()), code, false));
        std::vector<uint8_t> image(CART_IMAGE_SIZE);
        ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
        // Into a cart that had longer code before: nothing of it may stay.
        cart_ptr back(tamu_create_zorva_cart());
        // The target code is pre-filled with 'q' up to ZORVA_CODE_LIMIT. Any byte the load forgets
        // to clear or terminate makes the comparison fail.
        std::memset(back->code, 'q', ZORVA_CODE_LIMIT);
        ASSERT_EQ(load_zorva_cart_32k(back.get(), image.data()), 0);
        expect_same_cart(cart.get(), back.get());
    }
    // A cart without a code buffer gets one.
    cart_ptr cart(random_cart(9, "print(1)", false));
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    cart_ptr bare(tamu_create_zorva_cart());
    // Freeing the buffer and nulling the pointer checks that the load allocates a code buffer
    // itself.
    tamu_free(bare->code);
    bare->code = nullptr;
    ASSERT_EQ(load_zorva_cart_32k(bare.get(), image.data()), 0);
    EXPECT_STREQ(bare->code, "print(1)");
}

TEST_F(CartForms, CodeThatDoesNotFitIsRefused) {
    std::mt19937 rng(6);
    // Bytes outside the literal table with hardly a repeat: the compressed
    // form is longer, so the text itself would go in, and it is too long.
    std::string big(16000, 0);
    // Every byte is 128 to 255.
    for (char &c : big) c = char(128 + rng() % 128);
    cart_ptr cart(random_cart(2, big, false));
    // The filler shows whether a refused save wrote anything: the whole buffer must still be 0x5A
    // afterwards.
    std::vector<uint8_t> image(CART_IMAGE_SIZE, 0x5A);
    EXPECT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 1);
    EXPECT_TRUE(image == std::vector<uint8_t>(CART_IMAGE_SIZE, 0x5A));

    // hash_cart refuses the same cart with 1 and must leave the output string as it was.
    char hash[41] = "unchanged";
    EXPECT_EQ(hash_cart(cart.get(), hash), 1);
    EXPECT_STREQ(hash, "unchanged");

    // 65536 characters: the compressed header cannot state the length.
    cart_ptr longest(random_cart(3, code_like(65536, 4), false));
    EXPECT_EQ(save_zorva_cart_32k(longest.get(), image.data()), 1);

    // Code cut on reading is never saved.
    cart_ptr cut(random_cart(4, "print(1)", false));
    // A cart whose code was cut on reading is refused by both the 32K save and the PNG save. The
    // PNG save does not even create the file.
    cut->code_cut = 1;
    EXPECT_EQ(save_zorva_cart_32k(cut.get(), image.data()), 1);
    EXPECT_EQ(save_zorva_cart_png(cut.get(), path("cut.zv.png").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(path("cut.zv.png")));
}

TEST_F(CartForms, CorruptCompressedCodeIsAnError) {
    cart_ptr cart(random_cart(7, code_like(3000, 7), false));
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    // The stated length grows past what the tokens give.
    image[CART_CODE_OFFSET + 4] = 0xF0;
    cart_ptr back(tamu_create_zorva_cart());
    // The target holds "old" beforehand, so the check shows that a failed load leaves an empty
    // code. Neither the old text nor a partial decode remains.
    std::strcpy(back->code, "old");
    EXPECT_EQ(load_zorva_cart_32k(back.get(), image.data()), 1);
    EXPECT_STREQ(back->code, "");
}

TEST_F(CartForms, ColonTextFromOlderWritersReadsAsText) {
    // An image whose code area is plain text beginning with ':' (as older
    // writers stored short code such as a label line) is read as text.
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    // The twelve characters are copied without a terminator; the rest of the zero-filled image
    // ends the string.
    std::memcpy(image.data() + CART_CODE_OFFSET, "::a:: goto a", 12);
    cart_ptr cart(tamu_create_zorva_cart());
    ASSERT_EQ(load_zorva_cart_32k(cart.get(), image.data()), 0);
    EXPECT_STREQ(cart->code, "::a:: goto a");
}

TEST_F(CartForms, HashIsTheSha1OfTheImage) {
    cart_ptr cart(random_cart(8, "print('x')", false));
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    char expected[41], hash[41];
    // The expected hash is the SHA-1 of the whole CART_IMAGE_SIZE image, written as 40 hex digits
    // plus the terminator (41 chars).
    tamu_sha1(image.data(), CART_IMAGE_SIZE, expected);
    ASSERT_EQ(hash_cart(cart.get(), hash), 0);
    EXPECT_STREQ(hash, expected);
    EXPECT_EQ(std::strlen(hash), 40u);
    // The label and the version are not part of it; the code is.
    cart->version = 3;
    char again[41];
    hash_cart(cart.get(), again);
    EXPECT_STREQ(again, hash);
    // One changed character of code must give a different hash.
    cart->code[0] = 'P';
    hash_cart(cart.get(), again);
    EXPECT_STRNE(again, hash);
}

// ---------------------------------------------------------------------------
// PNG cartridge

TEST_F(CartForms, PngRoundTripKeepsEveryField) {
    // The cases include the longest code that fits and code with two leading comment lines; those
    // comment lines are what the picture's title lines are drawn from.
    const std::vector<std::string> codes = {
        "", "-- my game\n-- by someone\nprint(1)", "::top:: goto top", code_like(40000, 11), code_like(65535, 12),
    };
    for (size_t i = 0; i < codes.size(); i++) {
        SCOPED_TRACE(i);
        cart_ptr cart(random_cart(unsigned(100 + i), codes[i]));
        std::string file = path("round.zv.png");
        ASSERT_EQ(save_zorva_cart_png(cart.get(), file.c_str()), 0);
        cart_ptr back(load_zorva_cart_png(file.c_str()));
        ASSERT_TRUE(back);
        EXPECT_EQ(last_png_load_error, PNG_CART_OK);
        expect_same_cart(cart.get(), back.get());
        // The writer stores version 11 whatever the cart held (7 here).
        EXPECT_EQ(back->version, 11);

        // The same through an open file, without the label.
        cfile *f = tamu_fopen(file.c_str(), "rb");
        cart_ptr again(load_zorva_cart_png_from_file(f));
        tamu_fclose(f);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->label, nullptr);
        EXPECT_TRUE(rom_of(again.get()) == rom_of(cart.get()));
        EXPECT_STREQ(again->code, cart->code);
    }
    // A good round trip prints nothing.
    EXPECT_TRUE(printed.empty());
}

TEST_F(CartForms, PngPictureAndDataBlock) {
    cart_ptr cart(random_cart(20, "-- my game\n-- by someone\nprint(1)"));
    std::string file = path("pic.zv.png");
    ASSERT_EQ(save_zorva_cart_png(cart.get(), file.c_str()), 0);
    unsigned w = 0, h = 0;
    std::vector<uint8_t> rgba = decode_png(file, &w, &h);
    // A cart picture is always 160 x 205.
    ASSERT_EQ(w, 160u);
    ASSERT_EQ(h, 205u);

    std::vector<uint8_t> data = hidden_data(rgba);
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    ASSERT_EQ(save_zorva_cart_32k(cart.get(), image.data()), 0);
    // The first CART_IMAGE_SIZE data bytes are the 32K image itself. Indices 32768 onward here are
    // the bytes data_block writes after CART_IMAGE_SIZE.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), data.begin()));
    EXPECT_EQ(data[32768], 11);
    EXPECT_EQ(data[32769], 0);
    EXPECT_EQ(data[32770], 1);
    EXPECT_EQ(data[32771], 15);
    EXPECT_EQ(data[32772], platform_letter);
    // Pixels past the data block carry no data: all four low bits are zero.
    for (size_t i = CART_PNG_DATA_SIZE; i < size_t(w) * h; i++)
        for (int c = 0; c < 4; c++) ASSERT_EQ(rgba[4 * i + size_t(c)] & 3, 0) << i;

    // The label, in the palette's colours but for the low bits.
    auto high_bits = [&](int x, int y, int c) {
        return uint32_t(rgba[4 * (size_t(y) * w + size_t(x)) + size_t(c)] & 0xFC);
    };
    // Every 7th row and 5th column of the label is sampled, at offset (16, 24) in the picture.
    for (int y = 0; y < 128; y += 7)
        for (int x = 0; x < 128; x += 5) {
            int colour = cart->label->rows[y][x];
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(high_bits(16 + x, 24 + y, c), uint32_t(test_palette.rgb[3 * colour + c] & 0xFC)) << x << "," << y;
        }

    // The title lines and the name are drawn in their colours.
    auto count_colour = [&](int y0, int y1, uint32_t colour) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < 160; x++)
                if (high_bits(x, y, 0) == ((colour >> 16) & 0xFC) && high_bits(x, y, 1) == ((colour >> 8) & 0xFC) &&
                    high_bits(x, y, 2) == (colour & 0xFC))
                    n++;
        return n;
    };
    // More than 10 matching pixels only shows that something was drawn in that band in that
    // colour. TitleLines checks the exact pixels.
    EXPECT_GT(count_colour(167, 173, CART_PNG_TITLE_COLOUR), 10);
    EXPECT_GT(count_colour(175, 181, CART_PNG_TITLE_COLOUR), 10);
    EXPECT_GT(count_colour(187, 193, CART_PNG_NAME_COLOUR), 10);
}

TEST_F(CartForms, PngTemplateFromTheHookOrTheResourcePod) {
    // Static so that a lambda without captures can return it and still convert to the hook's
    // function type.
    static cbitmap *hooked = nullptr;
    hooked = tamu_create_bitmap(160, 205, 32);
    for (int y = 0; y < 205; y++)
        for (int x = 0; x < 160; x++) reinterpret_cast<uint32_t *>(hooked->rows[y])[x] = 0xFF4080C0;
    cart_forms.cart_template = [] { return hooked; };
    cart_ptr cart(random_cart(21, "print(1)", false));
    std::string file = path("t.zv.png");
    ASSERT_EQ(save_zorva_cart_png(cart.get(), file.c_str()), 0);
    unsigned w, h;
    std::vector<uint8_t> rgba = decode_png(file, &w, &h);
    ASSERT_EQ(rgba.size(), size_t(160 * 205 * 4));
    EXPECT_EQ(rgba[0] & 0xFC, 0x40);
    EXPECT_EQ(rgba[1] & 0xFC, 0x80);
    EXPECT_EQ(rgba[2] & 0xFC, 0xC0);

    // No hook: item 145 of the resource pod, an 8-bit picture here (drawn
    // through the palette).
    cart_forms.cart_template = nullptr;
    // 145 filler items take indices 0 to 144, so the template bitmap lands at index 145, as the
    // assertion checks.
    pstate.resource_pod = tamu_create_pod(200);
    for (int i = 0; i < 145; i++) cpod_add_item(pstate.resource_pod, CPOD_ITEM_MEMORY, tamu_malloc(1));
    cbitmap *grey = tamu_create_bitmap(160, 205, 8);
    // Every template pixel is colour 3. Its red channel is test_palette.rgb[3 * 3] = rgb[9], the
    // value checked below.
    std::memset(grey->pixels, 3, 160 * 205);
    ASSERT_EQ(cpod_add_item(pstate.resource_pod, CPOD_ITEM_BITMAP, grey), 145);
    ASSERT_EQ(save_zorva_cart_png(cart.get(), file.c_str()), 0);
    rgba = decode_png(file, &w, &h);
    EXPECT_EQ(rgba[0] & 0xFC, test_palette.rgb[9] & 0xFC);
    tamu_destroy_pod(pstate.resource_pod);
    pstate.resource_pod = nullptr;
    // The hook's bitmap is freed only here, after both saves that might use it are done.
    tamu_destroy_bitmap(hooked);
    // The picture drawn from the pod template still reads back as a cart.
    cart_ptr back(load_zorva_cart_png(file.c_str()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->code, "print(1)");
}

TEST_F(CartForms, TitleLines) {
    // Draws a code's title comment at (2, 1) into a blank 160 x 10 picture and returns its bytes.
    // It is compared with text drawn directly in the title colour with font 1.
    auto drawn = [](const char *code) {
        cbitmap *b = tamu_create_bitmap(160, 10, 32);
        draw_cart_comment(b, code, 2, 1);
        std::vector<uint8_t> px(b->pixels, b->pixels + 160 * 10 * 4);
        tamu_destroy_bitmap(b);
        return px;
    };
    auto text = [](const char *t) {
        cbitmap *b = tamu_create_bitmap(160, 10, 32);
        tamu_draw_text_ex(b, t, tamu_font1, 2, 1, TAMU_TEXT_SOLID, CART_PNG_TITLE_COLOUR);
        std::vector<uint8_t> px(b->pixels, b->pixels + 160 * 10 * 4);
        tamu_destroy_bitmap(b);
        return px;
    };
    const std::vector<uint8_t> blank(160 * 10 * 4, 0);
    // "-- " and everything from the newline on are dropped.
    EXPECT_EQ(drawn("-- my game\nx"), text("my game"));
    EXPECT_EQ(drawn("--by me"), text("by me"));
    // Only one space after the dashes is skipped; the second is drawn.
    EXPECT_EQ(drawn("--  two spaces"), text(" two spaces"));   // only one is skipped
    // The 36 characters are cut to the first 31 ("a" to "z", then "01234").
    EXPECT_EQ(drawn("-- abcdefghijklmnopqrstuvwxyz0123456789"), text("abcdefghijklmnopqrstuvwxyz01234"));
    // Code that does not begin with "--" draws nothing.
    EXPECT_EQ(drawn("print(1)"), blank);
    EXPECT_EQ(drawn("- x"), blank);
    EXPECT_EQ(drawn(""), blank);
    EXPECT_NE(drawn("-- a"), blank);
}

TEST_F(CartForms, PngEdgeCasesOfTheReader) {
    // All low bits zero: an empty version-0 cart (the code area does not
    // begin with ':', so it is 15360 zero bytes of text).
    std::string zero = path("zero.png");
    // 0x40 has zero low bits, so every data byte reads 0, version included.
    encode_png(zero, std::vector<uint8_t>(160 * 205 * 4, 0x40), 160, 205);
    cart_ptr empty(load_zorva_cart_png(zero.c_str()));
    ASSERT_TRUE(empty);
    EXPECT_EQ(last_png_load_error, PNG_CART_OK);
    EXPECT_EQ(empty->version, 0);
    EXPECT_STREQ(empty->code, "");
    EXPECT_TRUE(rom_of(empty.get()) == std::vector<uint8_t>(CART_ROM_SIZE, 0));

    // Versions up to 11 are read as they are; 12 is refused.
    cart_ptr cart(random_cart(30, "print(1)", false));
    // Each accepted version comes back as stored, with the same ROM.
    for (int version : {0, 4, 10, 11}) {
        std::string file = path("v.png");
        encode_png(file, picture_with(data_block(cart.get(), version)), 160, 205);
        cart_ptr back(load_zorva_cart_png(file.c_str()));
        ASSERT_TRUE(back) << version;
        EXPECT_EQ(back->version, version);
        EXPECT_TRUE(rom_of(back.get()) == rom_of(cart.get()));
    }
    std::string future = path("future.png");
    encode_png(future, picture_with(data_block(cart.get(), 12)), 160, 205);
    // Version 12 is refused as a future version. That is the only case where a message is printed.
    EXPECT_EQ(load_zorva_cart_png(future.c_str()), nullptr);
    EXPECT_EQ(last_png_load_error, PNG_CART_FUTURE_VERSION);
    EXPECT_EQ(printed, std::vector<std::string>{"future_version: 12"});
}

// Pictures of a cart's size that are no carts: their low bits hold no 0
// after the version byte. They are no carts, not carts of a newer version,
// and nothing is printed about a version.
TEST_F(CartForms, PicturesOfTheCartSizeAreNoCarts) {
    std::mt19937 rng(7);
    std::vector<uint8_t> noise(160 * 205 * 4);
    // Random bytes in all four channels.
    for (uint8_t &b : noise) b = uint8_t(rng());
    std::vector<uint8_t> red(160 * 205 * 4);
    // Red and alpha are 0xFF, green and blue 0. Every data byte becomes (3 << 6) | (3 << 4) =
    // 0xF0, including the byte that must be 0.
    for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 0xFF;
    std::vector<uint8_t> photo(160 * 205 * 4);   // a smooth gradient, opaque
    for (int i = 0; i < 160 * 205; i++) {
        // A smooth gradient whose low bits follow the pixel position.
        photo[4 * i] = uint8_t(i % 160 + 40);
        photo[4 * i + 1] = uint8_t(i / 160);
        photo[4 * i + 2] = uint8_t((i % 160) ^ (i / 160));
        photo[4 * i + 3] = 0xFF;
    }
    // A cart's data with the one byte changed.
    cart_ptr cart(random_cart(31, "print(1)", false));
    std::vector<uint8_t> marked = data_block(cart.get());
    // A real cart's data block with only the byte that must be 0 set to 1.
    marked[CART_IMAGE_SIZE + 1] = 1;
    const std::pair<const char *, std::vector<uint8_t>> cases[] = {
        {"red fill", red}, {"noise", noise}, {"gradient", photo}, {"cart data, byte 32769 not 0", picture_with(marked)},
    };
    for (auto &[name, rgba] : cases) {
        SCOPED_TRACE(name);
        std::string file = path("picture.zv.png");
        encode_png(file, rgba, 160, 205);
        // The log is cleared per case, so a message from one case cannot hide behind another.
        printed.clear();
        EXPECT_EQ(load_zorva_cart_png(file.c_str()), nullptr);
        // All of these count as no cart at all, not as a cart of a newer version.
        EXPECT_EQ(last_png_load_error, PNG_CART_CANNOT_LOAD);
        EXPECT_TRUE(printed.empty());
    }
}

TEST_F(CartForms, PngCorruptAndForeignFiles) {
    cart_ptr cart(random_cart(40, code_like(5000, 40)));
    std::string good = path("good.zv.png");
    ASSERT_EQ(save_zorva_cart_png(cart.get(), good.c_str()), 0);
    // The bytes of a good cart file, cut below to make broken PNG files.
    std::string bytes = read_file(good);

    std::vector<uint8_t> lying = data_block(cart.get());
    // Corrupts the compressed header the same way CorruptCompressedCodeIsAnError does.
    lying[CART_CODE_OFFSET + 4] = 0xFF;   // the stated length grows past the tokens
    std::vector<uint8_t> bad_reference = data_block(cart.get());
    // Two bytes inside the compressed tokens set to 255.
    bad_reference[CART_CODE_OFFSET + 8] = 255;   // a back-reference before the text starts
    bad_reference[CART_CODE_OFFSET + 9] = 255;

    // A named way to make a bad file, and the value last_png_load_error must hold after trying to
    // load it.
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
        int error;
    };
    // Files that are not decodable PNGs expect 1. Decodable pictures of the wrong size, or with
    // broken compressed code, expect 2.
    const std::vector<Case> cases = {
        {"truncated", [&](const std::string &f) { write_file(f, bytes.substr(0, bytes.size() / 2)); }, 1},
        {"cut after the header", [&](const std::string &f) { write_file(f, bytes.substr(0, 40)); }, 1},
        {"text file", [](const std::string &f) { write_file(f, "zorva cartridge\nversion 11\n"); }, 1},
        {"empty file", [](const std::string &f) { write_file(f, ""); }, 1},
        {"161 x 205", [](const std::string &f) { encode_png(f, std::vector<uint8_t>(161 * 205 * 4), 161, 205); }, 2},
        {"160 x 204", [](const std::string &f) { encode_png(f, std::vector<uint8_t>(160 * 204 * 4), 160, 204); }, 2},
        {"a compressed length that lies", [&](const std::string &f) { encode_png(f, picture_with(lying), 160, 205); }, 2},
        {"a back-reference before the start",
         [&](const std::string &f) { encode_png(f, picture_with(bad_reference), 160, 205); }, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = path("bad.zv.png");
        c.make(file);
        EXPECT_EQ(load_zorva_cart_png(file.c_str()), nullptr);
        EXPECT_EQ(last_png_load_error, c.error);
    }
    // A missing file and a null file handle both give PNG_CART_CANNOT_LOAD.
    EXPECT_EQ(load_zorva_cart_png(path("missing.zv.png").c_str()), nullptr);
    EXPECT_EQ(last_png_load_error, PNG_CART_CANNOT_LOAD);
    EXPECT_EQ(load_zorva_cart_png_from_file(nullptr), nullptr);
    EXPECT_EQ(last_png_load_error, PNG_CART_CANNOT_LOAD);

    // A good read clears the error word; its one decode gives the cart and
    // its label.
    int decodes = tamu_png_decodes();
    cart_ptr back(load_zorva_cart_png(good.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(last_png_load_error, PNG_CART_OK);
    EXPECT_NE(back->label, nullptr);
    EXPECT_EQ(tamu_png_decodes() - decodes, 1);
}

TEST_F(CartForms, PicturesOfAnotherSizeAreRefusedUndecoded) {
    cart_ptr cart(random_cart(41, "print(2)"));
    std::string good = path("good.zv.png");
    ASSERT_EQ(save_zorva_cart_png(cart.get(), good.c_str()), 0);
    // Far longer than a 160 x 205 picture needs, its header still right.
    std::string padded = read_file(good);
    // The zeros go in before the final 12-byte IEND chunk. The header still states 160 x 205, but
    // the file is longer than tamu_png_file_bound allows for such a picture.
    padded.insert(padded.size() - 12, std::string(size_t(tamu_png_file_bound(160, 205)), '\0'));
    const std::pair<const char *, std::string> cases[] = {
        {"8192 x 2048 in a few kilobytes", bomb_png(8192, 2048)},
        {"4096 x 4096", bomb_png(4096, 4096)},
        {"160 x 206", bomb_png(160, 206)},
        {"padded", padded},
    };
    for (auto &[name, png] : cases) {
        SCOPED_TRACE(name);
        std::string file = path("odd.zv.png");
        write_file(file, png);
        // The decode counter must not move: each of these files is refused before any decoding, by
        // the cart reader and the label reader alike.
        int decodes = tamu_png_decodes();
        EXPECT_EQ(load_zorva_cart_png(file.c_str()), nullptr);
        EXPECT_EQ(last_png_load_error, PNG_CART_CANNOT_LOAD);
        EXPECT_EQ(label_from_png_cart(file.c_str()), nullptr);
        EXPECT_EQ(tamu_png_decodes(), decodes);
    }
}

TEST_F(CartForms, PngGarbageInTheLowBits) {
    // Random data blocks: refused as a future version, or read as a cart
    // whose code is a terminated text; never a crash. Half of them begin
    // their code area with the compressed header.
    std::mt19937 rng(50);
    for (int round = 0; round < 40; round++) {
        std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
        for (uint8_t &b : data) b = uint8_t(rng());
        // The byte after the version is 0 in every written cart. Setting it lets the random blocks
        // reach the version and code checks.
        data[CART_IMAGE_SIZE + 1] = 0;   // as in every cart written
        if (round % 2) {
            // Copies ":c:" and its terminator, so the odd rounds start their code area with the
            // compressed marker.
            std::memcpy(data.data() + CART_CODE_OFFSET, ":c:", 4);
            // Versions 0 to 11, which the reader accepts, so these rounds get as far as decoding
            // the code.
            data[CART_IMAGE_SIZE] = uint8_t(rng() % 12);
        }
        cart_ptr cart(load_zorva_cart_png_data(data.data()));
        if (!cart) {
            EXPECT_TRUE(last_png_load_error == PNG_CART_FUTURE_VERSION || last_png_load_error == PNG_CART_CANNOT_LOAD);
            continue;
        }
        EXPECT_EQ(last_png_load_error, PNG_CART_OK);
        EXPECT_LE(cart->version, 11);
        // Whatever was read, the code buffer holds a terminator.
        EXPECT_NE(std::memchr(cart->code, 0, ZORVA_CODE_BUFFER_SIZE), nullptr);
    }
}

TEST_F(CartForms, FailedSaveLeavesTheOldFileWhole) {
    std::string file = path("cart.zv.png");
    cart_ptr old_cart(random_cart(60, "print('old')"));
    ASSERT_EQ(save_zorva_cart_png(old_cart.get(), file.c_str()), 0);
    const std::string old_bytes = read_file(file);

    // Code that does not fit: refused before anything is written.
    std::mt19937 rng(61);
    std::string big(16000, 0);
    for (char &c : big) c = char(128 + rng() % 128);
    cart_ptr too_big(random_cart(62, big));
    EXPECT_EQ(save_zorva_cart_png(too_big.get(), file.c_str()), 1);
    EXPECT_TRUE(read_file(file) == old_bytes);

    cart_ptr fresh(random_cart(63, code_like(9000, 63)));
#ifndef _WIN32   // Windows has no per-process file size limit
    // The disk fills up half-way.
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // SIGXFSZ is ignored, so passing the size limit makes the write fail with an error instead of
    // ending the process.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small_limit = old_limit;
    // 8192 bytes is the file size limit during the save, which this cart's file runs into.
    small_limit.rlim_cur = 8192;
    setrlimit(RLIMIT_FSIZE, &small_limit);
    int result = save_zorva_cart_png(fresh.get(), file.c_str());
    // The old limit and handler are restored before the checks, so later writes in the test are
    // not cut off.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(read_file(file) == old_bytes);
    size_t files = 0;
    // Only the cart file may remain, so whatever the failed save wrote must be gone.
    for (const auto &entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);   // no temporary file left behind
#endif

    // A save into a folder that does not exist fails with 2.
    EXPECT_EQ(save_zorva_cart_png(fresh.get(), path("no/such/folder/a.zv.png").c_str()), 2);
    cart_ptr back(load_zorva_cart_png(file.c_str()));
    ASSERT_TRUE(back);
    // After both failed saves, the old cart still loads.
    EXPECT_STREQ(back->code, "print('old')");
}

// ---------------------------------------------------------------------------
// Hex and binary forms

TEST_F(CartForms, HexAndBinaryForms) {
    cart_ptr cart(random_cart(70, "print(1)", false));
    std::vector<uint8_t> rom = rom_of(cart.get());
    std::string spaced, zeroed, upper;
    char two[8];
    for (uint8_t b : rom) {
        // "%2x" pads with a space, e.g. 0x0a becomes " a", so the reader must accept a space as a
        // leading zero. The other forms use a zero or upper case.
        std::snprintf(two, sizeof two, "%2x", b);
        spaced += two;
        std::snprintf(two, sizeof two, "%02x", b);
        zeroed += two;
        std::snprintf(two, sizeof two, "%02X", b);
        upper += two;
    }
    // Two characters per ROM byte make the whole hex form.
    ASSERT_EQ(spaced.size(), size_t(CART_HEX_SIZE));
    // Text after the CART_HEX_SIZE digits is ignored.
    for (const std::string &text : {spaced, zeroed, upper + "\ntrailing text is not read"}) {
        write_file(path("c.hex"), text);
        cart_ptr back(load_zorva_cart_hex(path("c.hex").c_str()));
        ASSERT_TRUE(back);
        EXPECT_TRUE(rom_of(back.get()) == rom);
        // Neither the hex form nor the binary form carries code.
        EXPECT_STREQ(back->code, "");
    }
    write_file(path("c.bin"), std::string(rom.begin(), rom.end()));
    cart_ptr bin(load_zorva_cart_bin(path("c.bin").c_str()));
    ASSERT_TRUE(bin);
    EXPECT_TRUE(rom_of(bin.get()) == rom);
    write_file(path("c.hex"), zeroed);
    cart_ptr hex(load_zorva_cart_hex(path("c.hex").c_str()));
    ASSERT_TRUE(hex);
    // The binary and hex forms of the same ROM give the same cart in every field.
    expect_same_cart(bin.get(), hex.get());

    // Short, foreign or missing files.
    write_file(path("short.hex"), zeroed.substr(0, zeroed.size() - 1));
    EXPECT_EQ(load_zorva_cart_hex(path("short.hex").c_str()), nullptr);
    std::string bad = zeroed;
    // A single character that is not a hex digit, at position 1000, is refused.
    bad[1000] = 'g';
    write_file(path("bad.hex"), bad);
    EXPECT_EQ(load_zorva_cart_hex(path("bad.hex").c_str()), nullptr);
    write_file(path("short.bin"), std::string(rom.begin(), rom.end() - 1));
    EXPECT_EQ(load_zorva_cart_bin(path("short.bin").c_str()), nullptr);
    // The binary form must be exactly CART_ROM_SIZE bytes, so one byte more is refused as well.
    write_file(path("long.bin"), std::string(rom.begin(), rom.end()) + "x");   // (a text cart is longer)
    EXPECT_EQ(load_zorva_cart_bin(path("long.bin").c_str()), nullptr);
    EXPECT_EQ(load_zorva_cart_hex(path("none.hex").c_str()), nullptr);
    EXPECT_EQ(load_zorva_cart_bin(path("none.bin").c_str()), nullptr);
}

// ---------------------------------------------------------------------------
// Legacy fixes

// A cart with notes and music that every fix has something to do with.
zorva_cart *legacy_cart(int version) {
    zorva_cart *cart = tamu_create_zorva_cart();
    cart->version = version;
    // Pattern 0: channel 0 a short one-shot (32), channel 2 a long one-shot
    // (128): swapped. Pattern 1: the longest is looping, no one-shot that
    // long: left alone. Pattern 2: channel 0 is silent, channel 1 the
    // first one-shot and short, channel 3 the longest: 3 and 0 swapped.
    cart->sfx[1].speed = 1;
    cart->sfx[2].speed = 4;
    cart->sfx[3].speed = 8;
    cart->sfx[3].loop_end = 8;
    cart->sfx[4].speed = 0;   // counts as 1
    cart->music[0][0] = 1, cart->music[0][1] = 64, cart->music[0][2] = 2, cart->music[0][3] = 65;
    cart->music[1][0] = 1, cart->music[1][1] = 3, cart->music[1][2] = 4, cart->music[1][3] = 66;
    cart->music[2][0] = 70, cart->music[2][1] = 4, cart->music[2][2] = 1, cart->music[2][3] = 2;
    // Notes: waveform 6 loud, waveform 6 at 5, another waveform loud, a
    // silent slide, a loud slide.
    sfx_note *n = cart->sfx[10].notes;
    // Note 0 is waveform 6 at volume 7; note 1 is the same waveform at 5.
    n[0].waveform = 6, n[0].volume = 7;
    n[1].waveform = 6, n[1].volume = 5;
    n[2].waveform = 5, n[2].volume = 7;
    // Notes 3 and 4 both have effect 1, at volume 0 and 3.
    n[3].effect = 1, n[3].volume = 0;
    n[4].effect = 1, n[4].volume = 3;
    // The code holds legacy_011_marker followed by ")", so old versions get the prelude.
    std::string code = std::string("cls()\n") + legacy_011_marker + ")\n";
    std::strcpy(cart->code, code.c_str());
    return cart;
}

TEST_F(CartForms, LegacyFixesByVersion) {
    for (int version : {0, 4, 5, 10, 11}) {
        SCOPED_TRACE(version);
        printed.clear();
        cart_ptr cart(legacy_cart(version));
        cart_ptr before(legacy_cart(version));
        apply_legacy_changes(cart.get());
        EXPECT_EQ(cart->version, 11);
        const sfx_note *n = cart->sfx[10].notes;
        // Versions below 5 get the volume, channel and prelude changes. The slide change covers
        // every version up to 10.
        bool old = version < 5;
        // Only the loud waveform 6 note drops from 7 to 5. The same waveform at 5 and another
        // waveform at 7 stay as they were.
        EXPECT_EQ(n[0].volume, old ? 5 : 7);
        EXPECT_EQ(n[1].volume, 5);
        EXPECT_EQ(n[2].volume, 7);
        // The silent slide loses its effect up to version 10; the loud slide keeps it in every
        // version.
        EXPECT_EQ(n[3].effect, version <= 10 ? 0 : 1);
        EXPECT_EQ(n[4].effect, 1);
        std::vector<int> pattern0(cart->music[0], cart->music[0] + 4), pattern1(cart->music[1], cart->music[1] + 4),
            pattern2(cart->music[2], cart->music[2] + 4);
        // Pattern 0: channels 0 and 2 change places. Pattern 1 is left alone.
        EXPECT_EQ(pattern0, old ? std::vector<int>({2, 64, 1, 65}) : std::vector<int>({1, 64, 2, 65}));
        EXPECT_EQ(pattern1, std::vector<int>({1, 3, 4, 66}));
        EXPECT_EQ(pattern2, old ? std::vector<int>({2, 4, 1, 70}) : std::vector<int>({70, 4, 1, 2}));
        if (old) {
            // The prelude is put in front of the unchanged code.
            EXPECT_EQ(std::string(cart->code), std::string(legacy_011_prelude) + before->code);
            // Each change is logged: two channel swaps, then the prelude.
            EXPECT_EQ(printed, (std::vector<std::string>{"legacy: pat 0 swap chan: 0 2",
                                                        "legacy: pat 2 swap chan: 0 3",
                                                        "legacy: 0.1.1 api injected"}));
        } else {
            EXPECT_STREQ(cart->code, before->code);
            EXPECT_TRUE(printed.empty());
        }
        // A version 11 cart comes out unchanged in every field.
        if (version == 11) {
            cart->version = before->version;
            expect_same_cart(cart.get(), before.get());
        }
    }
}

TEST_F(CartForms, LegacyPreludeNeedsRoom) {
    // The prelude is 1270 characters long, which sets the room the next steps compute.
    EXPECT_EQ(std::strlen(legacy_011_prelude), 1270u);
    cart_ptr cart(legacy_cart(2));
    std::string code = std::string(legacy_011_marker) + ")\n";
    // The padding makes the code ZORVA_CODE_LIMIT - 1270 + 1 characters, so code plus prelude
    // would be one over the limit. The code then stays as it was, but the version still becomes
    // 11.
    code += std::string(size_t(ZORVA_CODE_LIMIT - 1270 + 1) - code.size(), 'x');
    std::strcpy(cart->code, code.c_str());
    apply_legacy_changes(cart.get());
    EXPECT_EQ(std::string(cart->code), code);
    EXPECT_EQ(cart->version, 11);

    // Exactly at the limit it goes in.
    code.pop_back();
    std::strcpy(cart->code, code.c_str());
    cart->version = 2;
    apply_legacy_changes(cart.get());
    EXPECT_EQ(std::strlen(cart->code), size_t(ZORVA_CODE_LIMIT));
}

TEST_F(CartForms, LegacyPreludeGivesTheOldCollections) {
    // A bare Lua state with only the base library, so the collection functions must all come from
    // the prelude.
    lua_State *L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    // The script runs after the prelude. A deleted item leaves a hole that the next add fills,
    // _max follows the highest index still in use, and a nil collection is accepted by every
    // function.
    const std::string script = std::string(legacy_011_prelude) + R"(
local t={10,20,30}
add(t,40) assert(count(t)==4)
local s=0 foreach(t,function(v) s=s+v end) assert(s==100)
for v in all(t) do if v==20 then del(t,v) end end
assert(count(t)==3 and t[2]==nil)
add(t,99) assert(t[2]==99 and count(t)==4)
del(t,40) assert(t._max==3) del(t,99) del(t,30) assert(t._max==1 and count(t)==1)
for v in all(nil) do error("nil collection") end
foreach(nil,print) add(nil,1) del(nil,1) assert(count(nil)==nil)
local e={} add(e,"a") assert(e[1]=="a" and count(e)==1) del(e,"a") assert(count(e)==0 and e._max==0)
assert(nd==0)
)";
    int status = luaL_dostring(L, script.c_str());
    // On failure the error message on top of the stack is shown.
    EXPECT_EQ(status, LUA_OK) << lua_tostring(L, -1);
    lua_close(L);
}

// ---------------------------------------------------------------------------
// Text transfer forms and the label

TEST_F(CartForms, CartTextTransfer) {
    // Four bytes, including 0x00 and 0xff, give lower-case hex between the two marks.
    write_file(path("small"), std::string("\x00\xff\x10\x0a", 4));
    ASSERT_EQ(convert_binary_file_to_hex(path("small").c_str(), path("small.hex").c_str()), 0);
    EXPECT_EQ(read_file(path("small.hex")), "[cart]00ff100a[/cart]");

    // A whole PNG cart there and back.
    cart_ptr cart(random_cart(80, code_like(3000, 80)));
    ASSERT_EQ(save_zorva_cart_png(cart.get(), path("a.zv.png").c_str()), 0);
    ASSERT_EQ(convert_binary_file_to_hex(path("a.zv.png").c_str(), path("a.hex").c_str()), 0);
    std::string text = read_file(path("a.hex"));
    // The text converted back gives a file identical to the PNG, byte for byte.
    ASSERT_EQ(convert_hex_to_binary_file(text.c_str(), path("b.zv.png").c_str()), 0);
    EXPECT_TRUE(read_file(path("b.zv.png")) == read_file(path("a.zv.png")));

    struct Case {
        const char *text;
        int result;
        std::string bytes;
    };
    // A lone final digit is dropped, the end mark is optional, and a missing start mark, a non-hex
    // digit or a space is refused.
    const std::vector<Case> cases = {
        {"[cart]0aFF[/cart]", 0, "\x0a\xff"},
        {"[cart]0a1", 0, "\x0a"},          // a lone last digit
        {"[cart]0a1[/cart]", 0, "\x0a"},   // ... before the end mark
        {"[cart]", 0, ""},
        {"[cart]0z", 1, ""},
        {"[cart]0a 1b", 1, ""},
        {"[car", 1, ""},
        {"", 1, ""},
        {"0a0b", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The output file is removed before each case, so the existence check sees only this
        // case's result.
        std::filesystem::remove(path("out"));
        EXPECT_EQ(convert_hex_to_binary_file(c.text, path("out").c_str()), c.result);
        if (c.result == 0)
            EXPECT_EQ(read_file(path("out")), c.bytes);
        else
            EXPECT_FALSE(std::filesystem::exists(path("out")));
    }

    // Return codes: 1 when the input cannot be read, 2 when the output cannot be written, 3 when
    // the input is too big. A file that is too big produces no output.
    EXPECT_EQ(convert_binary_file_to_hex(path("missing").c_str(), path("x.hex").c_str()), 1);
    EXPECT_EQ(convert_binary_file_to_hex(path("small").c_str(), path("no/folder/x.hex").c_str()), 2);
    EXPECT_EQ(convert_hex_to_binary_file("[cart]00", path("no/folder/x").c_str()), 2);
    write_file(path("big"), std::string(CART_TRANSFER_MAX_BYTES + 1, 'b'));
    EXPECT_EQ(convert_binary_file_to_hex(path("big").c_str(), path("big.hex").c_str()), 3);
    EXPECT_FALSE(std::filesystem::exists(path("big.hex")));
    write_file(path("limit"), std::string(CART_TRANSFER_MAX_BYTES, 'b'));
    EXPECT_EQ(convert_binary_file_to_hex(path("limit").c_str(), path("limit.hex").c_str()), 0);
    // Two digits per byte plus "[cart]" (6) and "[/cart]" (7) make the 13 extra characters.
    EXPECT_EQ(read_file(path("limit.hex")).size(), size_t(2 * CART_TRANSFER_MAX_BYTES + 13));
}

TEST_F(CartForms, GfxTextTransfer) {
    cbitmap *b = tamu_create_bitmap(3, 2, 8);
    // 0x17 is out of the 0 to 15 range. It is written as the digit 7 and reads back as 7.
    const uint8_t pixels[6] = {0, 1, 10, 15, 0x17, 7};
    std::memcpy(b->pixels, pixels, 6);
    char text[64];
    ASSERT_EQ(convert_bmp_to_bbs_code(b, text, sizeof text), 0);
    // Two digits each for the width and height, then one digit per pixel in row order.
    EXPECT_STREQ(text, "[gfx]030201af77[/gfx]");
    // The text is 21 characters, so a 21-byte buffer has no room for the terminator and gives 2;
    // 22 bytes are enough.
    EXPECT_EQ(convert_bmp_to_bbs_code(b, text, 21), 2);
    EXPECT_EQ(convert_bmp_to_bbs_code(b, text, 22), 0);

    cbitmap *back = convert_bbs_code_to_bmp(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(std::vector<uint8_t>(back->pixels, back->pixels + 6), (std::vector<uint8_t>{0, 1, 10, 15, 7, 7}));
    tamu_destroy_bitmap(back);

    // Fewer digits leave the rest 0; more are not read; other characters
    // read 0.
    back = convert_bbs_code_to_bmp("[gfx]0202F");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back->pixels, back->pixels + 4), (std::vector<uint8_t>{15, 0, 0, 0}));
    tamu_destroy_bitmap(back);
    // Only width times height digits are read: two here.
    back = convert_bbs_code_to_bmp("[gfx]0201123456789");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(back->pixels, back->pixels + 2), (std::vector<uint8_t>{1, 2}));
    tamu_destroy_bitmap(back);
    back = convert_bbs_code_to_bmp("[gfx]0101z");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels[0], 0);
    tamu_destroy_bitmap(back);

    // Refused: no size, an incomplete or non-hex size, a zero size, a missing bracket and the
    // wrong tag.
    for (const char *bad : {"", "[gfx]", "[gfx]01", "[gfx]0g01", "[gfx]0000", "gfx]0101f", "[cart]0101"})
        EXPECT_EQ(convert_bbs_code_to_bmp(bad), nullptr) << bad;

    // A width of 256 does not fit the two-digit size field (at most 255), so it is refused with 1.
    // So are a 32-bit picture and a null one.
    cbitmap *wide = tamu_create_bitmap(256, 1, 8);
    EXPECT_EQ(convert_bmp_to_bbs_code(wide, text, sizeof text), 1);
    tamu_destroy_bitmap(wide);
    cbitmap *deep = tamu_create_bitmap(2, 2, 32);
    EXPECT_EQ(convert_bmp_to_bbs_code(deep, text, sizeof text), 1);
    tamu_destroy_bitmap(deep);
    EXPECT_EQ(convert_bmp_to_bbs_code(nullptr, text, sizeof text), 1);
    tamu_destroy_bitmap(b);
}

// A global so the hook lambda, which has no captures, can return this test's cart.
zorva_cart *label_test_cart = nullptr;

TEST_F(CartForms, LabelFromTheBackPage) {
    // With no working cart set yet, the label cannot be taken.
    EXPECT_EQ(set_cart_label(), 1);   // no working cart
    cart_ptr cart(tamu_create_zorva_cart());
    label_test_cart = cart.get();
    zorva_shell.working_cart = [] { return label_test_cart; };
    EXPECT_EQ(set_cart_label(), 1);   // no back page
    pstate.back_page = tamu_create_bitmap(128, 128, 8);
    // Back page pixel i holds i % 16, so the copy can be checked byte for byte.
    for (int i = 0; i < 128 * 128; i++) pstate.back_page->pixels[i] = uint8_t(i % 16);
    ASSERT_EQ(set_cart_label(), 0);
    ASSERT_NE(cart->label, nullptr);
    EXPECT_TRUE(same_bitmap(cart->label, pstate.back_page));
    // The label is a separate copy, not the back page itself.
    EXPECT_NE(cart->label, pstate.back_page);
    // Again: the old label is replaced (and freed).
    pstate.back_page->pixels[0] = 9;
    ASSERT_EQ(set_cart_label(), 0);
    EXPECT_EQ(cart->label->pixels[0], 9);
    tamu_destroy_bitmap(pstate.back_page);
    pstate.back_page = nullptr;
    // Hooks are reset so the lambda returning this test's cart does not outlive it.
    zorva_reset_shell_hooks();
    label_test_cart = nullptr;
}

}  // namespace
