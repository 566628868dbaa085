// The binary cart forms, the legacy fixes and the text transfer forms.
#include "cart_forms.h"

#include "code_compression.h"
#include "tamu.h"
#include "zorva_cart.h"
#include "zorva_memory.h"
#include "zorva_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Starts as success and is written by each PNG cartridge read; label_from_png_cart puts back the
// value it found, so reading a label never changes it.
int last_png_load_error = PNG_CART_OK;
// Both hooks start null, so output goes to the log and the picture comes from the resource pod or
// the plain painting until the shell fills them in.
cart_form_hooks cart_forms = {nullptr, nullptr};

// The cart's ROM must be the console's whole ROM area, and the code area must end inside the 32K
// image (0x4300 + 15360 = 0x7F00, leaving 256 bytes).
static_assert(CART_ROM_SIZE == ZORVA_ROM_SIZE && CART_CODE_OFFSET + CART_CODE_ROOM <= CART_IMAGE_SIZE);
// The 32773-byte data block must fit one byte per pixel in the 160 x 205 = 32800 pixels; hide_data
// fills the last 27 pixels with 0.
static_assert(CART_PNG_DATA_SIZE <= CART_PNG_WIDTH * CART_PNG_HEIGHT);

// Resource pod item of the cart template picture.
constexpr int CART_TEMPLATE_ITEM = 145;

#if defined(_WIN32)
// Stored as the last byte of the PNG data block, after the version and the bytes 0, 1, 15.
constexpr char platform_letter = 'w';
#else
constexpr char platform_letter = 'l';
#endif

// Set while a cart read for reload or cstore is upgraded: its changes go
// to the log, not to the console.
static bool upgrading_quietly = false;

// Goes to the console hook only when one is set and no quiet upgrade is running; in every other
// case the text goes to the debug log with a newline added.
static void print_line(const char *text) {
    if (cart_forms.print && !upgrading_quietly)
        cart_forms.print(text);
    else
        tamu_debugf("%s\n", text);
}

// ---------------------------------------------------------------------------
// The 32K cart image

static void write_rom(zorva_cart *cart, const uint8_t *rom) {
    // Pokes with a null console state, so the bytes land in the cart's ROM at addresses 0 to
    // 0x42FF, one per address.
    for (int a = 0; a < CART_ROM_SIZE; a++) zorva_poke(nullptr, cart, a, rom[a]);
}

static void read_rom(const zorva_cart *cart, uint8_t *rom) {
    // Peeking with no console state reads the cart and changes nothing.
    zorva_cart *source = const_cast<zorva_cart *>(cart);
    // The const_cast is only there to fit zorva_peek's signature; each result is cut to a byte.
    for (int a = 0; a < CART_ROM_SIZE; a++) rom[a] = uint8_t(zorva_peek(nullptr, source, a));
}

// The compressed code (or the text itself) as it goes into the image;
// false when it does not fit.
static bool pack_code(const zorva_cart *cart, std::vector<uint8_t> &packed) {
    // A cart whose code was cut on reading is never packed, so a shortened program can never be
    // saved over the full one.
    if (cart->code_cut) return false;
    const char *code = cart->code ? cart->code : "";
    // The code runs to its first NUL inside the buffer. A null code points end at the empty
    // string, giving length 0; a buffer with no NUL makes memchr return null.
    const void *end = cart->code ? std::memchr(code, 0, ZORVA_CODE_BUFFER_SIZE) : code;
    // With no NUL found, the whole buffer counts as code.
    int length = end ? int(static_cast<const char *>(end) - code) : ZORVA_CODE_BUFFER_SIZE;
    // The bound is the worst case for length input bytes, so compress_mini cannot run past the
    // vector.
    packed.resize(size_t(compress_mini_bound(length)));
    int size = compress_mini(code, packed.data(), length);
    // Over 15360 bytes the code does not fit the code area; packed is then left oversized and the
    // caller must not use it.
    if (size > CART_CODE_ROOM) return false;
    packed.resize(size_t(size));
    return true;
}

// Packs the code before touching output, so a failing cart leaves output as it was. Then the ROM
// is copied, the code area and trailing 256 bytes are zeroed, and the packed code is copied in.
int save_zorva_cart_32k(const zorva_cart *cart, uint8_t *output) {
    if (!cart || !output) return 1;
    std::vector<uint8_t> packed;
    if (!pack_code(cart, packed)) return 1;
    // read_rom fills bytes 0 to 0x42FF; the memset below covers 0x4300 to 0x7FFF, 15616 bytes, so
    // every byte of the image is written.
    read_rom(cart, output);
    // The code area and the 256 bytes after it, which hold nothing.
    std::memset(output + CART_CODE_OFFSET, 0, CART_IMAGE_SIZE - CART_CODE_OFFSET);
    if (!packed.empty()) std::memcpy(output + CART_CODE_OFFSET, packed.data(), packed.size());
    return 0;
}

// Compares four bytes, the three characters and the NUL after them, so the header must be exactly
// ":c:" followed by a zero byte.
static bool is_compressed(const uint8_t *code) { return std::memcmp(code, ":c:", 4) == 0; }

int load_zorva_cart_32k(zorva_cart *cart, const uint8_t *image) {
    if (!cart || !image) return 1;
    write_rom(cart, image);
    // The buffer is created only when the cart has none; an existing buffer is reused and wiped by
    // the memset below.
    if (!cart->code) cart->code = static_cast<char *>(tamu_malloc(ZORVA_CODE_BUFFER_SIZE));
    std::memset(cart->code, 0, ZORVA_CODE_BUFFER_SIZE);
    // The loaded code is whole, so any earlier cut mark is cleared; otherwise pack_code would
    // refuse to save this cart.
    cart->code_cut = 0;
    const uint8_t *code = image + CART_CODE_OFFSET;
    // Without the header the whole 15360-byte area is taken as text; its zero padding ends the
    // string.
    if (!is_compressed(code)) {
        std::memcpy(cart->code, code, CART_CODE_ROOM);
        return 0;
    }
    // One byte is kept back so the zeroed buffer always ends with a NUL. On corrupt input the
    // buffer was zeroed first, but the decoder may leave partial output in it.
    int n = decompress_mini(code, CART_CODE_ROOM, cart->code, ZORVA_CODE_BUFFER_SIZE - 1);
    return n == DECOMPRESS_MINI_ERROR ? 1 : 0;
}

// The hash covers the full 32K image (ROM, packed code and zero padding) as save_zorva_cart_32k
// makes it. A null cart or code that does not fit fails there with 1.
int hash_cart(const zorva_cart *cart, char *output) {
    if (!output) return 1;
    std::vector<uint8_t> image(CART_IMAGE_SIZE);
    if (save_zorva_cart_32k(cart, image.data()) != 0) return 1;
    tamu_sha1(image.data(), CART_IMAGE_SIZE, output);
    return 0;
}

// ---------------------------------------------------------------------------
// The PNG cartridge: writing

static cpod *system_font() { return pstate.font_pod ? pstate.font_pod : tamu_font1; }

// Only a line starting with "--" is drawn. One space after the dashes is skipped, and the copy
// stops at 31 characters, a newline or the NUL, so "-- my game\n" draws "my game".
void draw_cart_comment(cbitmap *bitmap, const char *code, int x, int y) {
    if (!bitmap || !code || code[0] != '-' || code[1] != '-') return;
    const char *text = code + 2;
    // Only a single space is skipped; a tab or a second space is drawn as part of the title.
    if (*text == ' ') text++;
    char line[CART_TITLE_CHARS + 1];
    int n = 0;
    // line holds 31 characters plus the NUL, so the bound on n keeps the copy inside it.
    while (n < CART_TITLE_CHARS && text[n] && text[n] != '\n') {
        line[n] = text[n];
        n++;
    }
    line[n] = 0;
    tamu_draw_text_ex(bitmap, line, system_font(), x, y, TAMU_TEXT_SOLID, CART_PNG_TITLE_COLOUR);
}

// A plain cart: a grey body with dark windows for the label and the text.
static void paint_plain_template(cbitmap *picture) {
    // Writes each row as 32-bit words in 0xAARRGGBB form, the same layout hide_data assumes.
    for (int y = 0; y < picture->height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(picture->rows[y]);
        for (int x = 0; x < picture->width; x++) {
            // The label window spans x 14 to 145 and y 22 to 153, a 2-pixel frame around the 128 x
            // 128 label at 16,24. The text window spans y 163 to 195 and holds both title lines
            // (167, 175) and the name line (187).
            bool label = x >= 14 && x < 146 && y >= 22 && y < 154;
            bool text = x >= 14 && x < 146 && y >= 163 && y < 196;
            row[x] = label || text ? 0xFF141418 : 0xFF34343C;
        }
    }
}

// Tries the hook first, then resource pod item 145. A null result leads draw_cart_picture to paint
// the plain template. The picture is borrowed and is never destroyed here.
static cbitmap *cart_template() {
    if (cart_forms.cart_template)
        if (cbitmap *picture = cart_forms.cart_template()) return picture;
    if (pstate.resource_pod)
        return static_cast<cbitmap *>(cpod_get_item(pstate.resource_pod, CART_TEMPLATE_ITEM, CPOD_ITEM_BITMAP));
    return nullptr;
}

// The visible picture of the cart, before the data goes into its low bits.
static cbitmap *draw_cart_picture(const zorva_cart *cart) {
    // A fresh 32-bit picture of the cartridge size; the caller destroys it after saving.
    cbitmap *picture = tamu_create_bitmap(CART_PNG_WIDTH, CART_PNG_HEIGHT, 32);
    cbitmap *base = cart_template();
    if (base)
        tamu_blit(base, picture, 0, 0, 0, 0, CART_PNG_WIDTH, CART_PNG_HEIGHT);
    else
        paint_plain_template(picture);
    // The cart's 8-bit label is blitted onto the 32-bit picture at 16,24.
    if (cart->label) tamu_blit(cart->label, picture, 0, 0, CART_PNG_LABEL_X, CART_PNG_LABEL_Y, 128, 128);
    const char *code = cart->code ? cart->code : "";
    draw_cart_comment(picture, code, CART_PNG_TITLE_X, CART_PNG_TITLE_Y);
    // The second title comes from the line after the first newline and is drawn only if that line
    // also starts with "--".
    if (const char *second = std::strchr(code, '\n'))
        draw_cart_comment(picture, second + 1, CART_PNG_TITLE_X, CART_PNG_TITLE2_Y);
    tamu_draw_text_ex(picture, "zorva cartridge", system_font(), CART_PNG_TITLE_X, CART_PNG_NAME_Y, TAMU_TEXT_SOLID,
                      CART_PNG_NAME_COLOUR);
    return picture;
}

// Puts the data block into the two low bits of each channel: B bits 0-1,
// G bits 2-3, R bits 4-5, A bits 6-7 of each byte.
static void hide_data(cbitmap *picture, const uint8_t *data) {
    // Visits all 32800 pixels in row-major order, so pixel i is at row i / 160 and column i % 160.
    for (int i = 0; i < CART_PNG_WIDTH * CART_PNG_HEIGHT; i++) {
        uint32_t &pixel = reinterpret_cast<uint32_t *>(picture->rows[i / CART_PNG_WIDTH])[i % CART_PNG_WIDTH];
        uint32_t byte = i < CART_PNG_DATA_SIZE ? data[i] : 0;
        // The mask keeps the top six bits of every channel. Example: byte 0xB4 (10 11 01 00) gives
        // A low bits 2, R 3, G 1, B 0, which load_zorva_cart_png_pixels reads back as 0xB4.
        pixel = (pixel & 0xFCFCFCFC) | (byte >> 6 & 3) << 24 | (byte >> 4 & 3) << 16 | (byte >> 2 & 3) << 8 |
                (byte & 3);
    }
}

// Returns 1 when the code does not fit, before any picture is drawn; returns 2 for null arguments
// or a failed write.
int save_zorva_cart_png(const zorva_cart *cart, const char *name, const char *inside) {
    if (!cart || !name) return 2;
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    if (save_zorva_cart_32k(cart, data.data()) != 0) return 1;
    // This byte records the version the cart was written with; it is later compared with
    // ZORVA_CART_VERSION on load.
    data[CART_IMAGE_SIZE] = ZORVA_CART_VERSION;
    // This zero byte is the one load_zorva_cart_png_data uses to tell a real cart from any other
    // picture of the same size.
    data[CART_IMAGE_SIZE + 1] = 0;
    data[CART_IMAGE_SIZE + 2] = 1;
    data[CART_IMAGE_SIZE + 3] = 15;
    data[CART_IMAGE_SIZE + 4] = uint8_t(platform_letter);

    // The visible picture is drawn first; hide_data then changes only the low two bits of each
    // channel, so the picture still looks the same.
    cbitmap *picture = draw_cart_picture(cart);
    hide_data(picture, data.data());
    unsigned e = tamu_save_png(name, picture, inside);
    tamu_destroy_bitmap(picture);
    if (e) {
        tamu_debugf("could not write cart %s (%u)\n", name, e);
        return 2;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The PNG cartridge: reading

zorva_cart *load_zorva_cart_png_data(const uint8_t *data) {
    // Every cart ever written has 0 in the byte after its version. A
    // picture of the cart's size that is no cart (a photo, a plain fill)
    // almost never has, and is told apart here: it is no cart, not a cart
    // of a newer version.
    if (data[CART_IMAGE_SIZE + 1] != 0) {
        // The image is not touched when this byte is not zero, so a photo of the right size is
        // reported as "cannot load", not as a future version.
        last_png_load_error = PNG_CART_CANNOT_LOAD;
        return nullptr;
    }
    // Versions up to the current one are accepted, and the stored version is kept so the legacy
    // fixes can pick which changes to apply.
    int version = data[CART_IMAGE_SIZE];
    if (version > ZORVA_CART_VERSION) {
        char text[64];
        std::snprintf(text, sizeof text, "future_version: %d", version);
        print_line(text);
        last_png_load_error = PNG_CART_FUTURE_VERSION;
        return nullptr;
    }
    zorva_cart *cart = tamu_create_zorva_cart();
    // Set before the image is loaded; load_zorva_cart_32k does not change it.
    cart->version = version;
    if (load_zorva_cart_32k(cart, data) != 0) {
        tamu_debug("cart code is corrupt\n");
        tamu_destroy_zorva_cart(cart);
        last_png_load_error = PNG_CART_CANNOT_LOAD;
        return nullptr;
    }
    last_png_load_error = PNG_CART_OK;
    return cart;
}

// Reads only the first 32773 pixels; the zero filler in the rest of the picture is ignored.
zorva_cart *load_zorva_cart_png_pixels(const uint8_t *rgba) {
    if (!rgba) {
        last_png_load_error = PNG_CART_CANNOT_LOAD;
        return nullptr;
    }
    std::vector<uint8_t> data(CART_PNG_DATA_SIZE);
    for (int i = 0; i < CART_PNG_DATA_SIZE; i++) {
        const uint8_t *p = rgba + 4 * i;   // R, G, B, A
        // The bytes arrive in R, G, B, A order and are put back into A, R, G, B bit pairs, undoing
        // hide_data.
        data[i] = uint8_t((p[3] & 3) << 6 | (p[0] & 3) << 4 | (p[1] & 3) << 2 | (p[2] & 3));
    }
    return load_zorva_cart_png_data(data.data());
}

// The RGBA pixels of a PNG cartridge (a malloc block), or null with the
// error word set. Only a 160 x 205 picture is decoded: the header tells
// the size first.
static unsigned char *decode_cart_picture(cfile *file) {
    // Resets the error word at the start, so a success after an earlier failure reports OK.
    last_png_load_error = PNG_CART_OK;
    if (!file) {
        last_png_load_error = PNG_CART_CANNOT_LOAD;
        return nullptr;
    }
    unsigned char *pixels = nullptr;
    unsigned e = LodePNG_decode32_tamu_file_sized(&pixels, file, CART_PNG_WIDTH, CART_PNG_HEIGHT, nullptr, nullptr);
    if (e) {
        // A picture of another size (or too long a file for this one) is
        // a PNG that is no cart.
        bool not_png = e != TAMU_IMAGE_ERROR_NO_FILE && e != TAMU_IMAGE_ERROR_TOO_LARGE &&
                       e != TAMU_IMAGE_ERROR_WRONG_SIZE;
        // No file, a file too large, or the wrong size means a PNG that is not a cart
        // (CANNOT_LOAD); any other decoder error means the file is not a PNG.
        last_png_load_error = not_png ? PNG_CART_NOT_PNG : PNG_CART_CANNOT_LOAD;
        return nullptr;
    }
    return pixels;
}

// The caller owns file and keeps it open; the decoded pixels are freed here whether or not a cart
// came out.
zorva_cart *load_zorva_cart_png_from_file(cfile *file) {
    unsigned char *pixels = decode_cart_picture(file);
    if (!pixels) return nullptr;
    zorva_cart *cart = load_zorva_cart_png_pixels(pixels);
    std::free(pixels);
    return cart;
}

// The file is closed right after decoding, so every failure path leaves no open file.
zorva_cart *load_zorva_cart_png(const char *name, const char *inside) {
    cfile *file = name ? tamu_fopen_read(name, inside) : nullptr;
    unsigned char *pixels = decode_cart_picture(file);
    if (file) tamu_fclose(file);
    if (!pixels) return nullptr;
    // One decode gives both the cart and its label.
    zorva_cart *cart = load_zorva_cart_png_pixels(pixels);
    // The label is made only for a cart that loaded, from the same pixels, so the file is decoded
    // once.
    if (cart) cart->label = label_from_cart_pixels(pixels);
    std::free(pixels);
    return cart;
}

cbitmap *label_from_cart_pixels(const uint8_t *rgba) {
    if (!rgba) return nullptr;
    cbitmap *area = tamu_create_bitmap(128, 128, 32);
    for (int y = 0; y < 128; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(area->rows[y]);
        const uint8_t *p = rgba + 4 * ((CART_PNG_LABEL_Y + y) * CART_PNG_WIDTH + CART_PNG_LABEL_X);
        // Rebuilds each label pixel as an 0xAARRGGBB word from the R, G, B, A bytes, starting at
        // 16,24 in the 160-wide picture.
        for (int x = 0; x < 128; x++, p += 4)
            row[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    // Only the 16 console colours: the rest of the palette repeats colour 0,
    // which the conversion finds first.
    cpalette colours;
    // Entries 16 to 255 copy entry 0, so the colour search can only ever return one of the first
    // 16 indices.
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) {
            int entry = i < 16 ? i : 0;
            // With no video palette, entry i is grey at level i (0 to 15) in all three channels.
            colours.rgb[3 * i + c] = tamu_palette ? tamu_palette->rgb[3 * entry + c] : uint8_t(entry);
        }
    cbitmap *label = tamu_create_bitmap(128, 128, 8);
    // The conversion maps each 32-bit pixel to the nearest palette entry; the 32-bit copy is then
    // destroyed.
    tamu_convert_bitmap(area, label, &colours);
    tamu_destroy_bitmap(area);
    return label;
}

cbitmap *label_from_png_cart(const char *path) {
    cfile *file = path && path[0] ? tamu_fopen(path, "rb") : nullptr;
    if (!file) return nullptr;
    // Decoding sets the error word, so the old value is saved here and put back just after.
    int error = last_png_load_error;   // making a label is not loading a cart
    unsigned char *pixels = decode_cart_picture(file);
    last_png_load_error = error;
    tamu_fclose(file);
    cbitmap *label = label_from_cart_pixels(pixels);
    std::free(pixels);
    return label;
}

// ---------------------------------------------------------------------------
// Hex and binary forms

// Reads the first n bytes of the file at name into out; false when it
// cannot be opened or is shorter, or (whole) holds more.
static bool read_file_start(const char *name, std::vector<uint8_t> &out, int n, bool whole, const char *inside) {
    cfile *file = name ? tamu_fopen_read(name, inside) : nullptr;
    if (!file) return false;
    // One spare byte lets a whole-file read ask for n + 1 bytes and notice that the file is
    // longer.
    out.assign(size_t(n) + 1, 0);
    // For the binary form, a 17153-byte file returns 17153, not n, and is refused. The hex form
    // reads only n bytes, so any tail after the digits is never seen.
    int got = tamu_fread(out.data(), 1, whole ? n + 1 : n, file);
    tamu_fclose(file);
    out.resize(size_t(n));
    // Sizes the vector back to n so callers always get exactly n bytes.
    return got == n;
}

static int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hex and binary forms hold the data part alone, with no version:
// it is this version's, as it was written, and no legacy fix changes it.
static zorva_cart *cart_of_rom(const uint8_t *rom) {
    // Setting the current version means the legacy fixes leave these carts unchanged.
    zorva_cart *cart = tamu_create_zorva_cart();
    write_rom(cart, rom);
    cart->version = ZORVA_CART_VERSION;
    return cart;
}

zorva_cart *load_zorva_cart_hex(const char *name, const char *inside) {
    std::vector<uint8_t> text;
    if (!read_file_start(name, text, CART_HEX_SIZE, false, inside)) return nullptr;
    std::vector<uint8_t> rom(CART_ROM_SIZE);
    // Each ROM byte takes two characters: byte i is read from positions 2i and 2i + 1.
    for (int i = 0; i < CART_ROM_SIZE; i++) {
        // "%2x": the high digit of a value below 16 is a space.
        int high = text[2 * i] == ' ' ? 0 : hex_digit(text[2 * i]);
        // The low digit must be a real hex digit; a space is accepted only in the high position.
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return nullptr;
        rom[i] = uint8_t(high << 4 | low);
    }
    return cart_of_rom(rom.data());
}

zorva_cart *load_zorva_cart_bin(const char *name, const char *inside) {
    std::vector<uint8_t> rom;
    // Exactly the ROM: a longer file (a text cart among them) is no cart
    // in this form.
    if (!read_file_start(name, rom, CART_ROM_SIZE, true, inside)) return nullptr;
    // The check that the file is exactly the ROM size is already done by read_file_start.
    return cart_of_rom(rom.data());
}

// Writes the bytes as the file at name, whole or not at all: 0, or 1.
static int save_whole_file(const char *name, const void *bytes, int n, const char *inside) {
    // With null name or a failed open, nothing is written and 1 is returned.
    cfile *file = name ? tamu_fopen_save(name, inside) : nullptr;
    if (!file) return 1;
    // A short write aborts the save instead of closing it, so a partial file never replaces the
    // old one.
    if (tamu_fwrite(bytes, 1, n, file) != n) {
        tamu_abort_save(file);
        return 1;
    }
    // Closing the save can fail on its own too, and that also counts as 1.
    return tamu_fclose_save(file) == 0 ? 0 : 1;
}

int save_zorva_cart_hex(const zorva_cart *cart, const char *name, const char *inside) {
    if (!cart) return 1;
    std::vector<uint8_t> rom(CART_ROM_SIZE);
    read_rom(cart, rom.data());
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Always writes two lowercase digits per byte with no spaces, 34304 characters in all, which
    // load_zorva_cart_hex reads back.
    for (uint8_t b : rom) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return save_whole_file(name, text.data(), int(text.size()), inside);
}

int save_zorva_cart_bin(const zorva_cart *cart, const char *name, const char *inside) {
    if (!cart) return 1;
    std::vector<uint8_t> rom(CART_ROM_SIZE);
    read_rom(cart, rom.data());
    return save_whole_file(name, rom.data(), CART_ROM_SIZE, inside);
}

// ---------------------------------------------------------------------------
// Legacy fixes

const char *const legacy_011_marker = "print(\"zorva 0.1.1 demo\"";

// Lines put before the code of the marked 0.1.1 cart; every newline in it counts toward the line
// shift done by inject_011_api.
const char *const legacy_011_prelude =
    "--------------------------------\n"
    "-- legacy 0.1.1 api injected\n"
    "--------------------------------\n"
    "-- tables keep hidden fields:\n"
    "-- _num, _max, _min and _ci\n"
    "function _validate(c)\n"
    " if c._num==nil then\n"
    "  local n=0\n"
    "  while c[n+1]~=nil do n=n+1 end\n"
    "  c._num=n c._max=n c._min=n+1 c._ci=0\n"
    " end\n"
    "end\n"
    "function foreach(c,f)\n"
    " if c==nil then return end\n"
    " _validate(c)\n"
    " for i=1,c._max do\n"
    "  local v=c[i]\n"
    "  if v~=nil then c._ci=i f(v) end\n"
    " end\n"
    "end\n"
    "function all(c)\n"
    " if c==nil then return function() end end\n"
    " _validate(c)\n"
    " local i=0\n"
    " return function()\n"
    "  while i<c._max do\n"
    "   i=i+1\n"
    "   local v=c[i]\n"
    "   if v~=nil then c._ci=i return v end\n"
    "  end\n"
    " end\n"
    "end\n"
    "function add(c,v)\n"
    " if c==nil then return end\n"
    " _validate(c)\n"
    " local i=c._min\n"
    " while i<=c._max and c[i]~=nil do i=i+1 end\n"
    " c[i]=v\n"
    " c._num=c._num+1\n"
    " if i>c._max then c._max=i end\n"
    " c._min=i+1\n"
    " return v\n"
    "end\n"
    "function count(c)\n"
    " if c==nil then return end\n"
    " _validate(c)\n"
    " return c._num\n"
    "end\n"
    "function del(c,v)\n"
    " if c==nil or v==nil then return end\n"
    " _validate(c)\n"
    " local i=c._ci\n"
    " if c[i]~=v then\n"
    "  i=nil\n"
    "  for k=1,c._max do\n"
    "   if c[k]==v then i=k break end\n"
    "  end\n"
    " end\n"
    " if i==nil then return end\n"
    " c[i]=nil\n"
    " c._num=c._num-1\n"
    " if i<c._min then c._min=i end\n"
    " while c._max>0 and c[c._max]==nil do\n"
    "  c._max=c._max-1\n"
    " end\n"
    "end\n"
    "nd=0\n"
    "--------------------------------\n";

// A speed below 1 counts as 1, so a speed-0 effect lasts 32 and a speed-8 effect lasts 256.
static int sfx_duration(const sfx_record &sfx) { return (sfx.speed < 1 ? 1 : sfx.speed) * 32; }
static bool sfx_loops(const sfx_record &sfx) { return sfx.loop_end > sfx.loop_start; }

// The sound effect of a music channel, or null for a silent channel.
static const sfx_record *channel_sfx(const zorva_cart *cart, int pattern, int channel) {
    // Any pattern entry outside 0 to ZORVA_SFX_COUNT - 1, a negative one included, counts as a
    // silent channel.
    int n = cart->music[pattern][channel];
    return n >= 0 && n < ZORVA_SFX_COUNT ? &cart->sfx[n] : nullptr;
}

// Old players timed a pattern by its channel 0; the longest non-looping
// sound effect goes there.
static void fix_music_channel_order(zorva_cart *cart) {
    // Each pattern is handled on its own, with at most one swap per pattern.
    for (int p = 0; p < ZORVA_MUSIC_PATTERNS; p++) {
        int longest = 0;
        int first_one_shot = -1;
        for (int c = 0; c < ZORVA_MUSIC_CHANNELS; c++) {
            const sfx_record *sfx = channel_sfx(cart, p, c);
            if (!sfx) continue;
            // longest counts looping effects too. When a looping effect is the longest, no
            // non-looping one can match it below and nothing is swapped.
            if (sfx_duration(*sfx) > longest) longest = sfx_duration(*sfx);
            // Only channels with an effect are reached here, so first_one_shot always names a
            // non-silent channel.
            if (first_one_shot < 0 && !sfx_loops(*sfx)) first_one_shot = c;
        }
        // Skips patterns with no non-looping effect, or whose first one is already the longest.
        // Example: channel 0 speed 8 (256) and channel 2 speed 16 (512), neither looping: 256 <
        // 512, so the search runs.
        if (first_one_shot < 0 || sfx_duration(*channel_sfx(cart, p, first_one_shot)) >= longest) continue;
        // Starts at channel 1; the first non-looping channel whose length equals the longest is
        // swapped into channel 0. In the example that is channel 2.
        for (int c = 1; c < ZORVA_MUSIC_CHANNELS; c++) {
            const sfx_record *sfx = channel_sfx(cart, p, c);
            if (!sfx || sfx_loops(*sfx) || sfx_duration(*sfx) != longest) continue;
            // Swaps the raw pattern entries, so a silent channel 0 moves into the other channel's
            // place.
            int held = cart->music[p][0];
            cart->music[p][0] = cart->music[p][c];
            cart->music[p][c] = held;
            char text[64];
            std::snprintf(text, sizeof text, "legacy: pat %d swap chan: %d %d", p, 0, c);
            print_line(text);
            break;
        }
    }
}

static void inject_011_api(zorva_cart *cart) {
    // Only code holding the marker text gets the prelude; every other cart is left alone.
    if (!cart->code || !std::strstr(cart->code, legacy_011_marker)) return;
    size_t code_length = std::strlen(cart->code);
    size_t prelude_length = std::strlen(legacy_011_prelude);
    // Both texts must fit within ZORVA_CODE_LIMIT bytes together, or the buffer could not hold the
    // moved code.
    if (code_length + prelude_length > size_t(ZORVA_CODE_LIMIT)) {
        // The buffer has no room for both; the code is kept as it is.
        tamu_debug("legacy: 0.1.1 api not injected: code too long\n");
        return;
    }
    // Moves the code and its NUL up by the prelude's length; memmove is needed because the two
    // ranges overlap.
    std::memmove(cart->code + prelude_length, cart->code, code_length + 1);
    std::memcpy(cart->code, legacy_011_prelude, prelude_length);
    int prelude_lines = 0;
    // Counts the prelude's newlines and passes that line count to zorva_shift_code_runs.
    for (const char *c = legacy_011_prelude; *c; c++) prelude_lines += *c == '\n';
    zorva_shift_code_runs(cart, prelude_lines);
    print_line("legacy: 0.1.1 api injected");
}

void apply_legacy_changes(zorva_cart *cart, bool quiet) {
    if (!cart) return;
    // Set for the whole upgrade so every print_line call in the fixes goes to the log in quiet
    // mode; it is cleared at the end.
    upgrading_quietly = quiet;
    int v = cart->version;
    // A cart older than version 5 also gets the fixes for versions up to 10 below, so it is
    // upgraded step by step to the current version.
    if (v < 5) {
        fix_music_channel_order(cart);
        for (sfx_record &sfx : cart->sfx)
            for (sfx_note &note : sfx.notes)
                if (note.waveform == 6 && note.volume >= 6) note.volume = 5;
        inject_011_api(cart);
    }
    // Clears effect 1 on notes whose volume is 0; notes at other volumes keep the effect.
    if (v <= 10)
        for (sfx_record &sfx : cart->sfx)
            for (sfx_note &note : sfx.notes)
                if (note.effect == 1 && note.volume == 0) note.effect = 0;
    // Stamps the current version even when no fix changed anything, so running the upgrade again
    // changes nothing.
    cart->version = ZORVA_CART_VERSION;
    upgrading_quietly = false;
}

// ---------------------------------------------------------------------------
// Text transfer forms

static const char hex_digits[] = "0123456789abcdef";

int convert_binary_file_to_hex(const char *path, const char *output_path, const char *inside) {
    cfile *file = path ? tamu_fopen_read(path, inside) : nullptr;
    if (!file) return 1;
    // A negative size means the length could not be found and returns 1.
    int size = tamu_fsize(file);
    if (size < 0) {
        tamu_fclose(file);
        return 1;
    }
    // Files over 1 MiB return 3 before any bytes are read.
    if (size > CART_TRANSFER_MAX_BYTES) {
        tamu_fclose(file);
        return 3;
    }
    // The extra byte keeps the buffer non-empty for an empty file; such a file gives just
    // "[cart][/cart]".
    std::vector<uint8_t> bytes(size_t(size) + 1);
    int got = size > 0 ? tamu_fread(bytes.data(), 1, size, file) : 0;
    tamu_fclose(file);
    if (got != size) return 1;

    std::vector<char> text;
    // Two characters per byte plus room for the 13 characters of the tags; std::string_view from a
    // literal leaves out the NUL.
    text.reserve(size_t(size) * 2 + 14);
    for (char c : std::string_view("[cart]")) text.push_back(c);
    for (int i = 0; i < size; i++) {
        text.push_back(hex_digits[bytes[i] >> 4]);
        text.push_back(hex_digits[bytes[i] & 15]);
    }
    for (char c : std::string_view("[/cart]")) text.push_back(c);

    cfile *out = output_path ? tamu_fopen_save(output_path, inside) : nullptr;
    if (!out) return 2;
    int n = int(text.size());
    if (tamu_fwrite(text.data(), 1, n, out) != n) {
        tamu_abort_save(out);
        return 2;
    }
    return tamu_fclose_save(out) == 0 ? 0 : 2;
}

int convert_hex_to_binary_file(const char *text, const char *output_path, const char *inside) {
    if (!text || std::strncmp(text, "[cart]", 6) != 0) return 1;
    std::vector<uint8_t> bytes;
    // Stops at the end of the text, at a '[' in either position of a pair, or at a lone last
    // digit. Example: "[cart]0a1[" gives the one byte 0x0a.
    for (const char *p = text + 6; p[0] && p[0] != '[' && p[1] && p[1] != '['; p += 2) {
        int high = hex_digit(uint8_t(p[0])), low = hex_digit(uint8_t(p[1]));
        if (high < 0 || low < 0) return 1;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    cfile *out = output_path ? tamu_fopen_save(output_path, inside) : nullptr;
    if (!out) return 2;
    int n = int(bytes.size());
    // An empty text still makes an empty output file; the write is skipped when there are no
    // bytes.
    if (n > 0 && tamu_fwrite(bytes.data(), 1, n, out) != n) {
        tamu_abort_save(out);
        return 2;
    }
    return tamu_fclose_save(out) == 0 ? 0 : 2;
}

int convert_bmp_to_bbs_code(const cbitmap *bitmap, char *output, int capacity) {
    if (!bitmap || !bitmap->rows || bitmap->bpp != 8 || bitmap->width < 1 || bitmap->height < 1 ||
        bitmap->width > 255 || bitmap->height > 255)
        return 1;
    int w = bitmap->width, h = bitmap->height;
    // Enough room for "[gfx]", 4 size digits, w * h pixel digits, "[/gfx]" and the NUL (w * h + 16
    // bytes).
    std::vector<char> text(size_t(w) * size_t(h) + 32);
    // snprintf returns 9 here. Example: a 16 x 8 bitmap starts "[gfx]1008".
    int n = std::snprintf(text.data(), text.size(), "[gfx]%02x%02x", w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) text[size_t(n++)] = hex_digits[bitmap->rows[y][x] & 15];
    // The seven bytes include the NUL, but n grows by six so it stays the length of the text
    // without it.
    std::memcpy(text.data() + n, "[/gfx]", 7);
    n += 6;
    if (!output) return tamu_set_clipboard_text(text.data()) == 0 ? 0 : 3;
    // capacity must hold the text and its NUL.
    if (capacity < n + 1) return 2;
    std::memcpy(output, text.data(), size_t(n) + 1);
    return 0;
}

cbitmap *convert_bbs_code_to_bmp(const char *text) {
    if (!text || std::strncmp(text, "[gfx]", 5) != 0) return nullptr;
    int size[4];
    // All four size digits must be hex digits; a short text stops at its NUL, which hex_digit
    // rejects.
    for (int i = 0; i < 4; i++)
        if ((size[i] = hex_digit(uint8_t(text[5 + i]))) < 0) return nullptr;
    // Example: "[gfx]1008" gives w = 16 and h = 8.
    int w = size[0] * 16 + size[1], h = size[2] * 16 + size[3];
    cbitmap *bitmap = tamu_create_bitmap(w, h, 8);
    if (!bitmap) return nullptr;
    const char *p = text + 9;
    // Pixels fill in row-major order and stop at w * h, at the end of the text, or at '['; pixels
    // not reached stay as the new bitmap left them.
    for (int k = 0; k < w * h && p[k] && p[k] != '['; k++) {
        int value = hex_digit(uint8_t(p[k]));
        // A pixel character that is not a hex digit becomes 0 instead of failing the whole text.
        bitmap->rows[k / w][k % w] = uint8_t(value < 0 ? 0 : value);
    }
    return bitmap;
}

int set_cart_label() {
    // The cart comes from the shell's working_cart hook; with no hook set there is no cart and 1
    // is returned.
    zorva_cart *cart = zorva_shell.working_cart ? zorva_shell.working_cart() : nullptr;
    cbitmap *page = pstate.back_page;
    // The back page must be 8-bit and at least 128 x 128; only its top-left 128 x 128 corner is
    // copied.
    if (!cart || !page || page->bpp != 8 || page->width < 128 || page->height < 128) return 1;
    cbitmap *label = tamu_create_bitmap(128, 128, 8);
    tamu_blit(page, label, 0, 0, 0, 0, 128, 128);
    // The old label is destroyed only after the copy is made, and the cart takes ownership of the
    // new one.
    tamu_destroy_bitmap(cart->label);
    cart->label = label;
    return 0;
}
