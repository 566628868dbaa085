// Image files, general compression and the 6-bit character code.
#include "tamu_image.h"

#include "tamu_bitmap.h"
#include "tamu_file.h"
#include "tamu_main.h"
#include "tamu_memory.h"

#include <lodepng.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The signature (8), and the header chunk's length, type, 13 bytes of
// content and check (25).
constexpr size_t PNG_HEADER_BYTES = 33;
// Counts decodes that got past the header and the limits and reached lodepng_decode. A refused
// file or a header-only inspection is not counted; a decode that starts and then fails is.
std::atomic<int> png_decodes{0};

// ---------------------------------------------------------------------------
// Shared helpers

// The whole content of a file: a memory handle lends its block, a disk
// file is read into an owned block.
struct whole_file {
    // Points either at a memory handle's own block (borrowed) or at owned. Owned is released by
    // the destructor, so bytes must not be used after the whole_file goes out of scope.
    const uint8_t *bytes = nullptr;
    int64_t length = 0;
    uint8_t *owned = nullptr;
    ~whole_file() { tamu_free(owned); }
};

// Returns 0 or an error code. A mode-1 handle lends its block and has its position reset. A disk
// file is rewound, sized and read into a new owned block.
unsigned read_whole(cfile *file, whole_file &out) {
    if (!file) return TAMU_IMAGE_ERROR_NO_FILE;
    if (file->mode == 1) {
        file->position = 0;
        out.bytes = file->data;
        // An empty memory handle, or one with no block, succeeds with length 0; the PNG decoder
        // then reports lodepng's empty-input code 48.
        out.length = file->size > 0 && file->data ? file->size : 0;
        return 0;
    }
    if (!file->stream) return TAMU_IMAGE_ERROR_NO_FILE;
    std::rewind(file->stream);
    int size = tamu_fsize(file);
    if (size < 0) return TAMU_IMAGE_ERROR_NO_FILE;
    // The size is checked before allocating, so a 300 MB file gets TOO_LARGE against the 256 MB
    // limit without anything being read.
    if (size > TAMU_IMAGE_MAX_FILE_BYTES) return TAMU_IMAGE_ERROR_TOO_LARGE;
    // An empty disk file succeeds with bytes null and length 0.
    if (size == 0) return 0;
    out.owned = static_cast<uint8_t *>(tamu_malloc(size));
    // On a short read the partly filled owned block is released by the destructor.
    if (tamu_fread(out.owned, 1, size, file) != size) return TAMU_IMAGE_ERROR_NO_FILE;
    out.bytes = out.owned;
    out.length = size;
    return 0;
}

// found tells whether the path opened at all, so tamu_load_tga can log "not found" apart from a
// read or decode failure. Errors after opening leave found true.
unsigned read_whole_path(const char *path, whole_file &out, bool &found) {
    found = false;
    if (!path) return TAMU_IMAGE_ERROR_NO_FILE;
    cfile *f = tamu_fopen(path, "rb");
    if (!f) return TAMU_IMAGE_ERROR_NO_FILE;
    found = true;
    unsigned e = read_whole(f, out);
    // Only the borrowed case (owned null, length above 0) is copied; a disk read already owns its
    // block.
    if (e == 0 && out.owned == nullptr && out.length > 0) {
        // A virtual-disk entry's block may change once the handle is
        // handed back; keep a copy (entries are never closed, though).
        out.owned = static_cast<uint8_t *>(tamu_malloc(static_cast<int>(out.length)));
        std::memcpy(out.owned, out.bytes, static_cast<size_t>(out.length));
        out.bytes = out.owned;
    }
    // The handle is closed only after the copy, so out no longer points into the handle's storage.
    tamu_fclose(f);
    return e;
}

// Writes the bytes as the whole new content of path (a cart's name inside
// that folder, or inside null). 0, or 1 on failure (the old file is then
// left as it was).
int write_whole(const char *path, const uint8_t *bytes, size_t length, const char *inside = nullptr) {
    // tamu_fwrite takes an int count, so longer content is refused before any file is created.
    if (length > size_t(INT_MAX)) return 1;
    cfile *f = tamu_fopen_save(path, inside);
    if (!f) return 1;
    int n = static_cast<int>(length);
    if (n > 0 && tamu_fwrite(bytes, 1, n, f) != n) {
        // Aborting instead of closing keeps the partial content from being committed.
        tamu_abort_save(f);
        return 1;
    }
    // Committing the new file can itself fail, and that is reported as 1 too.
    return tamu_fclose_save(f) != 0 ? 1 : 0;
}

// Both sides are at most 8192, so w * h cannot overflow int64. 8192 x 2048 is exactly the pixel
// limit and is allowed; 8192 x 2049 is refused although both sides are in range.
bool size_allowed(int64_t w, int64_t h) {
    return w >= 1 && h >= 1 && w <= TAMU_IMAGE_MAX_SIDE && h <= TAMU_IMAGE_MAX_SIDE &&
           w * h <= TAMU_IMAGE_MAX_PIXELS;
}

// The shared precondition of all three savers; any depth other than 8 or 32 is refused.
bool writable(const cbitmap *b) {
    return b && b->rows && b->width >= 1 && b->height >= 1 && (b->bpp == 8 || b->bpp == 32);
}

// The palette 8-bit bitmaps are written through: the video palette, or the
// grey ramp a missing one stands for.
const cpalette *video_palette() {
    // Built once on first use; entry i is (i, i, i).
    static const cpalette grey = [] {
        cpalette p;
        for (int i = 0; i < 256; i++) p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = uint8_t(i);
        return p;
    }();
    // tamu_palette is read on every call, so a palette set later is used from then on.
    return tamu_palette ? tamu_palette : &grey;
}

// Valid only for 32-bit bitmaps.
uint32_t *row32(const cbitmap *b, int y) { return reinterpret_cast<uint32_t *>(b->rows[y]); }

// RGBA bytes 10, 20, 30, 255 give 0xFF0A141E.
uint32_t rgba_to_word(const uint8_t *p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Least significant byte first: put_le(v, 0x1234, 2) appends 0x34, then 0x12.
void put_le(std::vector<uint8_t> &v, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) v.push_back(uint8_t(value >> (8 * i)));
}

// A bounds-checked little-endian reader over a block.
struct reader {
    const uint8_t *bytes;
    int64_t length;
    // Written as n <= length - at so that at + n is never formed and cannot overflow. With length
    // 10, has(8, 2) is true and has(8, 3) is false.
    bool has(int64_t at, int64_t n) const { return at >= 0 && n >= 0 && at <= length && n <= length - at; }
    // Out-of-range reads give 0 rather than touching memory; decoders call has first for the
    // regions they index directly.
    uint32_t u8(int64_t at) const { return has(at, 1) ? bytes[at] : 0; }
    uint32_t u16(int64_t at) const { return has(at, 2) ? bytes[at] | uint32_t(bytes[at + 1]) << 8 : 0; }
    uint32_t u32(int64_t at) const {
        return has(at, 4) ? bytes[at] | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                                uint32_t(bytes[at + 3]) << 24
                          : 0;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// PNG

unsigned LodePNG_decode_tamu_file(unsigned char **out, unsigned *width, unsigned *height, cfile *file,
                                  int colour_type, unsigned bit_depth) {
    // Outputs are cleared first, so every later error path leaves null and zero sizes.
    if (!out || !width || !height) return TAMU_IMAGE_ERROR_ARGUMENT;
    *out = nullptr;
    *width = *height = 0;
    whole_file content;
    // content keeps an owned block alive until return, which outlasts every use of in.
    unsigned e = read_whole(file, content);
    if (e) return e;
    const uint8_t *in = content.bytes;
    size_t in_length = static_cast<size_t>(content.length);

    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = static_cast<LodePNGColorType>(colour_type);
    state.info_raw.bitdepth = bit_depth;
    // Text and unknown chunks are of no use here; skipping them also skips
    // decompressing text.
    state.decoder.read_text_chunks = 0;
    state.decoder.remember_unknown_chunks = 0;

    // The header first: refuse an image over the limits before the decoder
    // allocates its scanlines and pixels.
    unsigned w = 0, h = 0;
    // lodepng_inspect reads only the signature and header chunk. Empty input gets 48 without
    // calling it.
    e = in_length ? lodepng_inspect(&w, &h, &state, in, in_length) : 48;
    if (!e && !size_allowed(w, h)) e = TAMU_IMAGE_ERROR_TOO_LARGE;
    if (!e) {
        // Scanlines of the file's own format (an interlaced image has a
        // filter byte and a partial byte more per row of each pass).
        uint64_t bpp = lodepng_get_bpp(&state.info_png.color);
        // bpp is the file's own format, not the requested output. For a 100x100 RGBA8 file: rows
        // of 1 + 400 = 401 bytes, 40100 in all, plus 1600 + 64, giving 41764.
        uint64_t scanlines = uint64_t(h) * (1 + (uint64_t(w) * bpp + 7) / 8) + 16 * uint64_t(h) + 64;
        // Caps how much inflated data lodepng produces, so a small file cannot inflate far beyond
        // what its header's size needs.
        state.decoder.zlibsettings.max_output_size = static_cast<size_t>(scanlines);
        png_decodes++;
        e = lodepng_decode(out, &w, &h, &state, in, in_length);
    }
    // Cleaned on every path, success or not.
    lodepng_state_cleanup(&state);
    if (e) {
        // lodepng allocates with malloc and may leave a partial buffer; free(nullptr) is harmless.
        std::free(*out);
        *out = nullptr;
        return e;
    }
    *width = w;
    *height = h;
    return 0;
}

unsigned LodePNG_decode32_tamu_file(unsigned char **out, unsigned *width, unsigned *height, cfile *file) {
    return LodePNG_decode_tamu_file(out, width, height, file, LCT_RGBA, 8);
}

int tamu_png_decodes() { return png_decodes; }

unsigned tamu_png_size_from_bytes(const uint8_t *bytes, size_t length, unsigned *width, unsigned *height) {
    unsigned w = 0, h = 0;
    // Also the result for null bytes.
    unsigned e = 48;   // lodepng's "empty input"
    if (bytes && length > 0) {
        LodePNGState state;
        lodepng_state_init(&state);
        // At most 33 bytes are passed, so the answer depends on the header alone; fewer bytes make
        // lodepng report an error.
        e = lodepng_inspect(&w, &h, &state, bytes, length < PNG_HEADER_BYTES ? length : PNG_HEADER_BYTES);
        lodepng_state_cleanup(&state);
    }
    // Sizes are zeroed on error so callers never see a half-read size.
    if (e) w = h = 0;
    if (width) *width = w;
    if (height) *height = h;
    return e;
}

unsigned tamu_png_size_from_file(cfile *file, unsigned *width, unsigned *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!file) return TAMU_IMAGE_ERROR_NO_FILE;
    if (file->mode == 1) {
        file->position = 0;
        // Inspected straight from the block, with the position reset as read_whole does.
        return tamu_png_size_from_bytes(file->data, file->data && file->size > 0 ? size_t(file->size) : 0, width,
                                        height);
    }
    if (!file->stream) return TAMU_IMAGE_ERROR_NO_FILE;
    uint8_t header[PNG_HEADER_BYTES];
    std::rewind(file->stream);
    // Reads the stream directly. Rewinding afterwards leaves the file at its start for a following
    // full decode; a file shorter than 33 bytes gives n < 33 and an error from the inspection.
    size_t n = std::fread(header, 1, sizeof header, file->stream);
    std::rewind(file->stream);
    return tamu_png_size_from_bytes(header, n, width, height);
}

// For 1x1: raw = 9 + 15 + 64 = 88; zlib = 88 + 5 + 6 = 99; the result is 99 + 12 + 45 + 65536 =
// 65692.
int64_t tamu_png_file_bound(int width, int height) {
    // Sizes below 1 give 0, so any non-empty file is refused for them.
    if (width < 1 || height < 1) return 0;
    int64_t w = width, h = height;
    // Rows of 8 bytes a pixel and a filter byte; an interlaced picture has
    // up to seven passes, each row of a pass with a filter byte and a
    // partly used byte.
    int64_t raw = h * (8 * w + 1) + 15 * h + 64;
    // Stored deflate blocks: 5 bytes per 65535; the zlib header and check.
    int64_t zlib = raw + 5 * (raw / 65535 + 1) + 6;
    // The data in chunks of at least 1024 bytes (12 bytes around each);
    // signature, header and end; and 64 KB of small chunks besides.
    return zlib + 12 * (zlib / 1024 + 1) + 8 + 25 + 12 + 65536;
}

unsigned LodePNG_decode32_tamu_file_sized(unsigned char **out, cfile *file, unsigned width, unsigned height,
                                          unsigned *got_width, unsigned *got_height) {
    if (got_width) *got_width = 0;
    if (got_height) *got_height = 0;
    if (!out) return TAMU_IMAGE_ERROR_ARGUMENT;
    *out = nullptr;
    unsigned w = 0, h = 0;
    unsigned e = tamu_png_size_from_file(file, &w, &h);
    if (e) return e;
    if (got_width) *got_width = w;
    if (got_height) *got_height = h;
    // The size mismatch is caught from the header alone, before the file is read whole.
    if (w != width || h != height) return TAMU_IMAGE_ERROR_WRONG_SIZE;
    // A memory handle's length comes from its size field, a disk file's from tamu_fsize. A
    // negative size passes the bound and read_whole then reports it.
    int64_t length = file->mode == 1 ? file->size : tamu_fsize(file);
    if (length > tamu_png_file_bound(int(width), int(height))) return TAMU_IMAGE_ERROR_TOO_LARGE;
    e = LodePNG_decode32_tamu_file(out, &w, &h, file);
    // The full decode reads the header again, so its size is checked against the request once
    // more; on a mismatch the pixels are freed.
    if (!e && (w != width || h != height)) {
        std::free(*out);
        *out = nullptr;
        e = TAMU_IMAGE_ERROR_WRONG_SIZE;
    }
    return e;
}

cbitmap *tamu_load_png_from_file(cfile *file) {
    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    if (LodePNG_decode32_tamu_file(&pixels, &w, &h, file) != 0) return nullptr;
    // Repeated here before the unsigned sizes are cast to int for the bitmap.
    cbitmap *bitmap = size_allowed(w, h) ? tamu_create_bitmap(int(w), int(h), 32) : nullptr;
    if (bitmap) {
        const uint8_t *p = pixels;
        for (int y = 0; y < bitmap->height; y++) {
            uint32_t *d = row32(bitmap, y);
            // lodepng's output is tightly packed with no row padding, so p just steps 4 bytes per
            // pixel.
            for (int x = 0; x < bitmap->width; x++, p += 4) d[x] = rgba_to_word(p);
        }
    }
    std::free(pixels);
    return bitmap;
}

cbitmap *tamu_load_png(const char *path) {
    if (!path) return nullptr;
    cfile *f = tamu_fopen(path, "rb");
    if (!f) return nullptr;
    // The handle is closed whether or not decoding succeeds.
    cbitmap *bitmap = tamu_load_png_from_file(f);
    tamu_fclose(f);
    return bitmap;
}

unsigned tamu_save_png(const char *path, cbitmap *bitmap, const char *inside) {
    if (!path || !writable(bitmap)) return TAMU_IMAGE_ERROR_ARGUMENT;
    // Both depths are brought to 32 bits, so a single conversion loop follows.
    cbitmap *copy = tamu_create_bitmap(bitmap->width, bitmap->height, 32);
    if (!copy) return TAMU_IMAGE_ERROR_ARGUMENT;
    if (bitmap->bpp == 8)
        tamu_convert_bitmap(bitmap, copy, video_palette());
    else
        tamu_blit(bitmap, copy, 0, 0, 0, 0, bitmap->width, bitmap->height);

    // Computed in size_t from a bitmap that writable accepted.
    std::vector<uint8_t> rgba(size_t(copy->width) * size_t(copy->height) * 4);
    uint8_t *p = rgba.data();
    for (int y = 0; y < copy->height; y++) {
        const uint32_t *s = row32(copy, y);
        for (int x = 0; x < copy->width; x++, p += 4) {
            uint32_t c = s[x];
            // The reverse of rgba_to_word: 0xFF0A141E becomes 10, 20, 30, 255.
            p[0] = uint8_t(c >> 16);
            p[1] = uint8_t(c >> 8);
            p[2] = uint8_t(c);
            p[3] = uint8_t(c >> 24);
        }
    }
    // The sizes are taken before the copy is destroyed.
    unsigned w = unsigned(copy->width), h = unsigned(copy->height);
    tamu_destroy_bitmap(copy);

    unsigned char *png = nullptr;
    size_t png_size = 0;
    unsigned e = lodepng_encode_memory(&png, &png_size, rgba.data(), w, h, LCT_RGBA, 8);
    // Nothing is written after an encoder error, so the existing file stays as it was.
    if (!e && write_whole(path, png, png_size, inside) != 0) e = TAMU_IMAGE_ERROR_WRITE;
    // The PNG buffer comes from lodepng's malloc and is freed on every path.
    std::free(png);
    return e;
}

// ---------------------------------------------------------------------------
// TGA

static cpalette tga_palette;

// The one shared palette; each colour-mapped TGA that decode_tga reads overwrites it, so its
// contents change with later loads.
cpalette *get_tga_palette() { return &tga_palette; }

// The bitmap of a TGA file, or null; *w and *h are set once the header is
// read (0 before).
static cbitmap *decode_tga(const reader &r, int &w, int &h) {
    // Zeroed so the caller logs sizes only once the header has been parsed.
    w = h = 0;
    if (!r.has(0, 18)) return nullptr;
    // Standard TGA header offsets: id length, map type, image type, map first entry, map length,
    // map entry bits, then width and height at 12 and 14, depth and descriptor at 16 and 17.
    uint32_t id_length = r.u8(0), map_type = r.u8(1), type = r.u8(2);
    uint32_t map_first = r.u16(3), map_length = r.u16(5), map_bits = r.u8(7);
    w = int(r.u16(12));
    h = int(r.u16(14));
    uint32_t depth = r.u8(16), descriptor = r.u8(17);
    // w and h stay set on this refusal, so the caller still logs them.
    if (map_type > 1 || !size_allowed(w, h)) return nullptr;

    int64_t at = 18 + int64_t(id_length);
    // Entry bits are rounded up to bytes: 256 entries of 24 bits take 768 bytes.
    int64_t map_bytes = map_type ? int64_t(map_length) * ((map_bits + 7) / 8) : 0;
    if (!r.has(at, map_bytes)) return nullptr;

    int out_bpp, in_bytes;
    if (type == 1 && map_type == 1 && depth == 8 && (map_bits == 24 || map_bits == 32) && map_length >= 1 &&
        map_first + map_length <= 256) {
        out_bpp = 8, in_bytes = 1;
        // Cleared first so entries the file does not give read as black.
        std::memset(tga_palette.rgb, 0, sizeof tga_palette.rgb);
        int entry = int(map_bits / 8);
        for (uint32_t i = 0; i < map_length; i++) {
            const uint8_t *e = r.bytes + at + int64_t(i) * entry;
            uint8_t *d = tga_palette.rgb + 3 * (map_first + i);
            // Map entries are stored B, G, R (and A); they are reversed into R, G, B, and the
            // alpha byte of 32-bit entries is dropped.
            d[0] = e[2];
            d[1] = e[1];
            d[2] = e[0];
        }
    } else if (type == 2 && (depth == 24 || depth == 32)) {
        out_bpp = 32, in_bytes = int(depth / 8);
    } else if (type == 3 && depth == 8) {
        // Grey pixels are copied as indices and tga_palette is left untouched.
        out_bpp = 8, in_bytes = 1;
    } else {
        return nullptr;
    }
    at += map_bytes;
    int64_t row_bytes = int64_t(w) * in_bytes;
    // Every pixel row must be present before any bitmap is created.
    if (!r.has(at, row_bytes * h)) return nullptr;

    cbitmap *bitmap = tamu_create_bitmap(w, h, out_bpp);
    if (!bitmap) return nullptr;
    bool top_down = descriptor & 0x20, mirrored = descriptor & 0x10;
    for (int y = 0; y < h; y++) {
        // Bottom-up files fill bitmap row 0 from their last row.
        const uint8_t *s = r.bytes + at + row_bytes * (top_down ? y : h - 1 - y);
        for (int x = 0; x < w; x++) {
            const uint8_t *p = s + int64_t(mirrored ? w - 1 - x : x) * in_bytes;
            if (out_bpp == 8)
                bitmap->rows[y][x] = p[0];
            else
                row32(bitmap, y)[x] = (in_bytes == 4 ? uint32_t(p[3]) << 24 : 0xFF000000u) |
                                      uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return bitmap;
}

cbitmap *tamu_load_tga(const char *path) {
    tamu_debugf("tamu_load_tga %s ", path ? path : "(null)");
    whole_file content;
    bool found = false;
    unsigned e = read_whole_path(path, content, found);
    if (!found) {
        tamu_debug("not found\n");
        return nullptr;
    }
    int w = 0, h = 0;
    // A read error after the path opened skips decoding and is logged as failed.
    cbitmap *bitmap = e ? nullptr : decode_tga(reader{content.bytes, content.length}, w, h);
    if (w || h) tamu_debugf("[%d %d]", w, h);
    tamu_debug(bitmap ? "\n" : "failed\n");
    return bitmap;
}

int tamu_save_tga(const char *path, cbitmap *bitmap) {
    tamu_debugf("tamu_save_tga %s\n", path ? path : "(null)");
    if (!path || !writable(bitmap)) return 1;
    bool mapped = bitmap->bpp == 8;
    std::vector<uint8_t> v;
    // Header 18 bytes, map 768, then the pixels.
    v.reserve(18 + 768 + size_t(bitmap->width) * bitmap->height * (mapped ? 1 : 4));
    put_le(v, 0, 1);                 // no identification field
    put_le(v, mapped ? 1 : 0, 1);    // colour map present
    put_le(v, mapped ? 1 : 2, 1);    // colour-mapped or true colour
    put_le(v, 0, 2);                 // first map entry
    put_le(v, mapped ? 256 : 0, 2);  // map length
    put_le(v, mapped ? 24 : 0, 1);   // map entry bits
    put_le(v, 0, 2);                 // origin
    put_le(v, 0, 2);
    put_le(v, uint32_t(bitmap->width), 2);
    put_le(v, uint32_t(bitmap->height), 2);
    put_le(v, mapped ? 8 : 32, 1);
    put_le(v, mapped ? 0x20 : 0x28, 1);  // top-left origin; 8 alpha bits
    if (mapped) {
        const cpalette *p = video_palette();
        for (int i = 0; i < 256; i++) {
            // Written B, G, R, the reverse of what decode_tga reads.
            v.push_back(p->rgb[3 * i + 2]);
            v.push_back(p->rgb[3 * i + 1]);
            v.push_back(p->rgb[3 * i]);
        }
    }
    size_t row_bytes = size_t(bitmap->width) * (mapped ? 1 : 4);
    // Rows are copied raw: 32-bit words lie in memory as B, G, R, A, which is TGA's own byte
    // order.
    for (int y = 0; y < bitmap->height; y++) v.insert(v.end(), bitmap->rows[y], bitmap->rows[y] + row_bytes);
    if (write_whole(path, v.data(), v.size()) != 0) return 1;
    tamu_debugf("saved %s\n", path);
    return 0;
}

// ---------------------------------------------------------------------------
// BMP

static cbitmap *decode_bmp(const reader &r) {
    // 54 is the 14-byte file header plus the smallest, 40-byte, information header.
    if (!r.has(0, 54) || r.u8(0) != 'B' || r.u8(1) != 'M') return nullptr;
    int64_t pixel_offset = r.u32(10);
    int64_t info_size = r.u32(14);
    // Read as signed: a negative height means top-down, and a negative width fails size_allowed.
    int64_t w = int32_t(r.u32(18));
    int64_t h = int32_t(r.u32(22));
    uint32_t planes = r.u16(26), bits = r.u16(28), compression = r.u32(30);
    uint32_t colours_used = r.u32(46);
    bool top_down = h < 0;
    if (top_down) h = -h;
    // Longer, later information headers are accepted; the table position is taken from info_size.
    if (info_size < 40 || planes != 1 || !size_allowed(w, h)) return nullptr;
    if (compression == 3) {
        // Bit fields are accepted only in the usual 32-bit layout.
        if (bits != 32 || !r.has(54, 12) || r.u32(54) != 0xFF0000 || r.u32(58) != 0xFF00 || r.u32(62) != 0xFF)
            return nullptr;
    } else if (compression != 0) {
        return nullptr;
    }
    if (bits != 8 && bits != 24 && bits != 32) return nullptr;

    uint32_t table[256];
    // Entries beyond the file's table default to opaque black.
    for (uint32_t &c : table) c = 0xFF000000;
    if (bits == 8) {
        // A count of 0 means a full 256-entry table.
        int64_t entries = colours_used ? colours_used : 256;
        int64_t table_at = 14 + info_size;
        // The table must also end before the pixel data.
        if (entries > 256 || !r.has(table_at, entries * 4) || table_at + entries * 4 > pixel_offset)
            return nullptr;
        // Each little-endian entry is already 0x00RRGGBB; its reserved byte is dropped and alpha
        // forced opaque.
        for (int64_t i = 0; i < entries; i++) table[i] = 0xFF000000 | (r.u32(table_at + 4 * i) & 0xFFFFFF);
    }
    // Rows are padded to 4 bytes: width 3 at 24 bits gives a stride of 12 and 9 used bytes.
    int64_t stride = (w * bits + 31) / 32 * 4;
    int64_t row_bytes = w * bits / 8;
    // The last row may come without its padding.
    if (pixel_offset < 14 + info_size || !r.has(pixel_offset, stride * (h - 1) + row_bytes)) return nullptr;

    cbitmap *bitmap = tamu_create_bitmap(int(w), int(h), 32);
    if (!bitmap) return nullptr;
    bool any_alpha = false;
    for (int y = 0; y < h; y++) {
        const uint8_t *s = r.bytes + pixel_offset + stride * (top_down ? y : h - 1 - y);
        uint32_t *d = row32(bitmap, y);
        for (int x = 0; x < w; x++) {
            if (bits == 8) {
                // An index is a byte, so it always falls within the 256-entry table.
                d[x] = table[s[x]];
            } else {
                const uint8_t *p = s + x * (bits / 8);
                uint32_t alpha = bits == 32 ? uint32_t(p[3]) << 24 : 0xFF000000u;
                any_alpha |= alpha != 0;
                d[x] = alpha | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
    }
    // If every 32-bit pixel had a fourth byte of 0, the whole image is made opaque.
    if (bits == 32 && !any_alpha)
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) row32(bitmap, y)[x] |= 0xFF000000;
    return bitmap;
}

cbitmap *tamu_load_bmp(const char *path) {
    whole_file content;
    bool found = false;
    // Any failure to open or read gives null; found is not used here.
    if (read_whole_path(path, content, found) != 0) return nullptr;
    return decode_bmp(reader{content.bytes, content.length});
}

int tamu_save_bmp(const char *path, cbitmap *bitmap) {
    tamu_debugf("tamu_save_bmp %s\n", path ? path : "(null)");
    if (!path || !writable(bitmap)) return 1;
    // 8-bit bitmaps are expanded through the palette to 24 bits.
    uint32_t bits = bitmap->bpp == 8 ? 24 : 32;
    uint32_t w = uint32_t(bitmap->width), h = uint32_t(bitmap->height);
    uint32_t stride = (w * bits + 31) / 32 * 4;
    uint32_t image_bytes = stride * h;
    std::vector<uint8_t> v;
    v.reserve(54 + size_t(image_bytes));
    v.push_back('B');
    v.push_back('M');
    // The file size field: header plus padded pixel rows.
    put_le(v, 54 + image_bytes, 4);
    put_le(v, 0, 4);
    put_le(v, 54, 4);
    put_le(v, 40, 4);
    put_le(v, w, 4);
    put_le(v, h, 4);  // positive: rows bottom-up
    put_le(v, 1, 2);
    put_le(v, bits, 2);
    put_le(v, 0, 4);  // uncompressed
    put_le(v, image_bytes, 4);
    put_le(v, 2835, 4);  // 72 dots per inch
    put_le(v, 2835, 4);
    put_le(v, 0, 4);
    put_le(v, 0, 4);
    const cpalette *palette = video_palette();
    // Last row first, matching the positive height.
    for (int y = int(h) - 1; y >= 0; y--) {
        size_t start = v.size();
        for (int x = 0; x < int(w); x++) {
            if (bits == 24) {
                // The index selects an R, G, B triple, which is written as B, G, R.
                const uint8_t *c = palette->rgb + 3 * bitmap->rows[y][x];
                v.push_back(c[2]);
                v.push_back(c[1]);
                v.push_back(c[0]);
            } else {
                // A little-endian word 0xAARRGGBB gives the bytes B, G, R, A.
                put_le(v, row32(bitmap, y)[x], 4);
            }
        }
        // Pads each row to the stride with zeros; 32-bit rows already fill it.
        v.resize(start + stride, 0);
    }
    return write_whole(path, v.data(), v.size()) != 0 ? 1 : 0;
}

cbitmap *tamu_load_image(const char *path) {
    cbitmap *bitmap = tamu_load_bmp(path);
    // A file that is not a BMP is opened and read again for the TGA reader.
    return bitmap ? bitmap : tamu_load_tga(path);
}

// ---------------------------------------------------------------------------
// General compression

static LodePNGCompressSettings &compress_settings() {
    // Shared by every tamu_compress call, so a window size that is set stays until changed.
    static LodePNGCompressSettings settings = [] {
        LodePNGCompressSettings s;
        lodepng_compress_settings_init(&s);
        return s;
    }();
    return settings;
}

int tamu_set_zlib_window_size(int size) {
    // size & (size - 1) is zero only for powers of two: 4096 passes, 3000 is refused.
    if (size < 2 || size > 32768 || (size & (size - 1)) != 0) return 1;
    compress_settings().windowsize = unsigned(size);
    return 0;
}

// Moves a lodepng result into a new engine block.
static unsigned take_output(unsigned e, unsigned char *buffer, size_t size, uint8_t **out, int *out_length) {
    // out_length is an int, so larger results are refused.
    if (!e && size > size_t(INT_MAX)) e = TAMU_IMAGE_ERROR_TOO_LARGE;
    // An empty result succeeds with *out null and *out_length 0.
    if (!e && size > 0) {
        *out = static_cast<uint8_t *>(tamu_malloc(int(size)));
        std::memcpy(*out, buffer, size);
        *out_length = int(size);
    }
    // lodepng's buffer is freed in every case; the caller owns only the tamu_malloc copy.
    std::free(buffer);
    return e;
}

unsigned tamu_compress(const void *data, int length, uint8_t **out, int *out_length) {
    if (!out || !out_length) return TAMU_IMAGE_ERROR_ARGUMENT;
    *out = nullptr;
    *out_length = 0;
    // Null data is accepted only with length 0.
    if (length < 0 || (!data && length > 0)) return TAMU_IMAGE_ERROR_ARGUMENT;
    // Gives lodepng a valid pointer even for empty input.
    static const uint8_t nothing = 0;
    unsigned char *buffer = nullptr;
    size_t size = 0;
    unsigned e = lodepng_zlib_compress(&buffer, &size, data ? static_cast<const uint8_t *>(data) : &nothing,
                                       size_t(length), &compress_settings());
    return take_output(e, buffer, size, out, out_length);
}

unsigned tamu_decompress_bounded(const void *data, int length, uint8_t **out, int *out_length, int max_bytes) {
    if (!out || !out_length) return TAMU_IMAGE_ERROR_ARGUMENT;
    *out = nullptr;
    *out_length = 0;
    if (length < 0 || max_bytes < 0 || (!data && length > 0)) return TAMU_IMAGE_ERROR_ARGUMENT;
    // Empty input is refused before the decoder is set up.
    if (length == 0) return 48;  // lodepng's code for empty input
    LodePNGDecompressSettings settings;
    lodepng_decompress_settings_init(&settings);
    // lodepng takes 0 as "no limit"; 1 stops a non-empty result as early.
    settings.max_output_size = max_bytes > 0 ? size_t(max_bytes) : 1;
    unsigned char *buffer = nullptr;
    size_t size = 0;
    unsigned e = lodepng_zlib_decompress(&buffer, &size, static_cast<const uint8_t *>(data), size_t(length),
                                         &settings);
    // The decoder's limit is advisory: check the size it actually gave.
    if (!e && size > size_t(max_bytes)) e = 109;
    return take_output(e, buffer, size, out, out_length);
}

unsigned tamu_decompress(const void *data, int length, uint8_t **out, int *out_length) {
    // The fixed 64 MB ceiling.
    return tamu_decompress_bounded(data, length, out, out_length, TAMU_DECOMPRESS_MAX_BYTES);
}

// ---------------------------------------------------------------------------
// 6-bit character code

static const char int6_characters[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZ01234_abcdefghijklmnopqrstuvwxyz56789";
// 64 characters plus the terminating null.
static_assert(sizeof int6_characters == 65);

// 0 is '.', 1 is 'A', 27 is '0', 32 is '_', 33 is 'a' and 63 is '9'.
int tamu_int6_to_ascii(int value) { return value >= 0 && value < 64 ? int6_characters[value] : 0; }

int tamu_ascii_to_int6(int character) {
    // The inverse table, built once. Characters outside the set stay 0, the same as '.', so both
    // map to 0.
    static const auto table = [] {
        std::array<uint8_t, 128> t{};
        for (int i = 0; i < 64; i++) t[uint8_t(int6_characters[i])] = uint8_t(i);
        return t;
    }();
    // Negative codes and codes of 128 or more give 0 as well.
    return character >= 0 && character < 128 ? table[size_t(character)] : 0;
}
