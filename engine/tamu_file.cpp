// File handles over disk files, memory blocks and virtual-disk entries,
// and saving files whole.
#include "tamu.h"
#include "tamu_file_platform.h"

#include <lz4.h>
#include <lz4hc.h>

#include <bit>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

// The byte-order hooks and the array helpers below store values as the
// host holds them; the formats are little-endian.
static_assert(std::endian::native == std::endian::little, "big-endian targets need byte swapping");

cfile *vdisk_file[TAMU_VDISK_MAX_FILES];
int vdisk_files = 0;

// Per-save bookkeeping hung off cfile::save; a non-null save pointer is what makes tamu_fclose
// commit the handle instead of simply closing it.
struct tamu_save_state {
    tamu_save_place place;
};

// The zero fill gives every new handle mode 0, a null stream, no save state, vdisk 0 and capacity
// 0, so callers set only the fields that differ.
static cfile *new_handle() {
    auto *f = static_cast<cfile *>(tamu_malloc(sizeof(cfile)));
    std::memset(f, 0, sizeof(cfile));
    return f;
}

// ---------------------------------------------------------------------------
// Opening and closing

int tamu_path_kind(const char *path) {
    // A null or empty path is reported as missing without touching the filesystem.
    if (!path || !path[0]) return TAMU_PATH_NONE;
    std::error_code error;
    // Names are UTF-8 on every platform.
    std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(reinterpret_cast<const char8_t *>(path)), error);
    // A status error and a path that does not exist both count as TAMU_PATH_NONE.
    if (error || !std::filesystem::exists(status)) return TAMU_PATH_NONE;
    if (std::filesystem::is_regular_file(status)) return TAMU_PATH_FILE;
    if (std::filesystem::is_directory(status)) return TAMU_PATH_FOLDER;
    // Anything that exists but is neither a regular file nor a directory lands here.
    return TAMU_PATH_OTHER;
}

// Read modes try the disk first and fall back to the virtual disk, keyed by base name; write modes
// never check the path kind and never fall back. For example, reading "data/level1.map" with no
// such disk file opens the virtual entry "level1.map".
cfile *tamu_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    bool reading = mode[0] == 'r';
    int kind = reading ? tamu_path_kind(path) : TAMU_PATH_NONE;
    if (kind == TAMU_PATH_FOLDER || kind == TAMU_PATH_OTHER) return tamu_fopen_vdisk(path, mode);
    // An empty path skips the platform open; a read then falls through to the virtual disk, which
    // rejects the empty key.
    FILE *stream = path[0] ? tamu_platform_fopen(path, mode) : nullptr;
    if (!stream) {
        if (mode[0] == 'r') return tamu_fopen_vdisk(path, mode);
        return nullptr;
    }
    cfile *f = new_handle();
    f->mode = 0;
    f->stream = stream;
    return f;
}

// Borrows the caller's bytes: capacity stays 0, so tamu_fclose leaves them alone and tamu_fwrite
// clips writes to the given length instead of growing.
cfile *tamu_fopen_memory(const void *bytes, int length) {
    cfile *f = new_handle();
    f->mode = 1;
    f->data = static_cast<uint8_t *>(const_cast<void *>(bytes));
    // A negative length or null bytes gives an empty handle, where reads return 0 and tamu_feof
    // reports the end.
    f->size = length > 0 && bytes ? length : 0;
    return f;
}

// The key of a path: its base name and extension, directory dropped.
static const char *vdisk_key(const char *path) {
    // The last '/' or '\\' wins, so "a/b\\c.txt" gives "c.txt"; a path ending in a separator gives
    // an empty key.
    const char *key = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') key = p + 1;
    return key;
}

cfile *tamu_fopen_vdisk(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    const char *key = vdisk_key(path);
    size_t key_length = std::strlen(key);
    // The copy below writes key_length + 1 bytes into name, so keys are held to 63 characters plus
    // the terminator.
    if (key_length == 0 || key_length > 63) return nullptr;
    cfile *found = nullptr;
    // Linear search with an exact, case-sensitive match.
    for (int i = 0; i < vdisk_files; i++)
        if (std::strcmp(vdisk_file[i]->name, key) == 0) {
            found = vdisk_file[i];
            break;
        }
    // A read of a missing key returns null. Every opener gets the same cfile, so rewinding here
    // also moves the position any earlier opener sees.
    if (mode[0] == 'r') {
        if (found) found->position = 0;
        return found;
    }
    // Only modes starting with 'r' or 'w' are served; anything else gets null.
    if (mode[0] != 'w') return nullptr;
    // Reopening for write truncates by resetting size and position; the entry keeps its buffer.
    if (found) {
        found->size = 0;
        found->position = 0;
        return found;
    }
    if (vdisk_files >= TAMU_VDISK_MAX_FILES) return nullptr;
    cbuffer *entry = tamu_create_buffer(0);
    // vdisk makes tamu_fclose a no-op for this entry, so it outlives every handle that reaches it.
    entry->vdisk = 1;
    std::memcpy(entry->name, key, key_length + 1);
    vdisk_file[vdisk_files++] = entry;
    return entry;
}

int vdisk_file_owned(const cfile *handle) { return handle && handle->vdisk ? 1 : 0; }

// Virtual-disk entries are left alone. Save handles are committed, not discarded; use
// tamu_abort_save to throw one away.
int tamu_fclose(cfile *handle) {
    if (!handle || handle->vdisk) return 0;
    if (handle->save) return tamu_fclose_save(handle);
    if (handle->mode == 0 && handle->stream) std::fclose(handle->stream);
    // A nonzero capacity marks memory grown through tamu_allocate_buffer_size; borrowed memory has
    // capacity 0 and is not freed.
    if (handle->mode == 1 && handle->capacity) tamu_free(handle->data);
    tamu_free(handle);
    return 0;
}

// ---------------------------------------------------------------------------
// Saving whole

cfile *tamu_fopen_save(const char *path, const char *inside) {
    // The 1023-byte limit fits the copy into place.target, terminator included. An empty inside
    // string is refused, while a null inside means a plain path.
    if (!path || !path[0] || std::strlen(path) > 1023) return nullptr;
    if (inside && !inside[0]) return nullptr;
    auto *state = static_cast<tamu_save_state *>(tamu_malloc(sizeof(tamu_save_state)));
    std::memset(state, 0, sizeof *state);
    tamu_save_place &place = state->place;
    // folder -1 marks a plain temporary file; drop_temp and tamu_fclose_save pick their branch on
    // folder >= 0.
    place.folder = -1;
    FILE *stream = inside ? tamu_platform_open_temp_inside(inside, path, &place)
                          : tamu_platform_open_temp(path, place.temp);
    if (!stream) {
        tamu_free(state);
        return nullptr;
    }
    // Only plain saves record the target here; the inside variant gets its place fields from the
    // platform call.
    if (!inside) std::memcpy(place.target, path, std::strlen(path) + 1);
    cfile *f = new_handle();
    f->mode = 0;
    f->stream = stream;
    f->save = state;
    return f;
}

// Frees the state, then the handle; the stream must already be closed or handed to a commit.
static void free_save_handle(cfile *handle) {
    tamu_free(handle->save);
    tamu_free(handle);
}

// The temporary file of a save goes, its stream closed already.
static void drop_temp(tamu_save_place &place) {
    if (place.folder >= 0)
        tamu_platform_drop_place(&place);
    else
        tamu_platform_remove(place.temp);
}

// Null gives 1. A handle without save state is closed and still reports 1, so the caller never
// takes it as a completed save.
int tamu_fclose_save(cfile *handle) {
    if (!handle) return 1;
    if (!handle->save) {
        tamu_fclose(handle);
        return 1;
    }
    tamu_save_place &place = handle->save->place;
    int result;
    // Any stream error, such as a short write, discards the temporary file instead of committing
    // it.
    if (std::ferror(handle->stream)) {
        std::fclose(handle->stream);
        drop_temp(place);
        result = 1;
    } else if (place.folder >= 0) {
        result = tamu_platform_commit_place(handle->stream, &place);
    } else {
        result = tamu_platform_commit_temp(handle->stream, place.temp, place.target);
    }
    free_save_handle(handle);
    return result;
}

// Closes the stream and drops the temporary file; a handle that is not a save is just closed.
void tamu_abort_save(cfile *handle) {
    if (!handle) return;
    if (!handle->save) {
        tamu_fclose(handle);
        return;
    }
    std::fclose(handle->stream);
    drop_temp(handle->save->place);
    free_save_handle(handle);
}

cfile *tamu_fopen_read(const char *path, const char *inside) {
    // With no inside, this is tamu_fopen in "rb", virtual-disk fallback included; the inside
    // variant has no fallback.
    if (!inside) return tamu_fopen(path, "rb");
    if (!path || !path[0] || !inside[0]) return nullptr;
    FILE *stream = tamu_platform_fopen_inside(inside, path);
    if (!stream) return nullptr;
    cfile *f = new_handle();
    f->mode = 0;
    f->stream = stream;
    return f;
}

int tamu_mkdir_inside(const char *path, const char *inside) {
    // Bad arguments give 1; otherwise the platform result passes through.
    if (!path || !path[0] || !inside || !inside[0]) return 1;
    return tamu_platform_mkdir_inside(inside, path);
}

// ---------------------------------------------------------------------------
// Reading and writing

int tamu_fread(void *buffer, int size, int count, cfile *handle) {
    // Disk handles return whole items, as fread does, but memory handles return bytes. With size
    // 4, count 3 and 10 bytes left, memory gives 10, not 2.
    if (!handle || size <= 0 || count <= 0) return 0;
    if (handle->mode == 0) return static_cast<int>(std::fread(buffer, size, count, handle->stream));
    // The 64-bit product keeps size * count from overflowing int.
    int64_t wanted = static_cast<int64_t>(size) * count;
    int64_t left = static_cast<int64_t>(handle->size) - handle->position;
    int n = static_cast<int>(wanted < left ? wanted : left);
    if (n <= 0) return 0;
    std::memcpy(buffer, handle->data + handle->position, n);
    handle->position += n;
    return n;
}

int tamu_fwrite(const void *buffer, int size, int count, cfile *handle) {
    if (!handle || size <= 0 || count <= 0) return 0;
    if (handle->mode == 0) {
        // Zeros go out in 4096-byte chunks; any short chunk makes the call return 0, and success
        // returns count.
        if (!buffer) {
            // A null buffer writes zeros in either mode.
            static const uint8_t zeros[4096] = {};
            int64_t left = static_cast<int64_t>(size) * count;
            while (left > 0) {
                size_t n = left < 4096 ? static_cast<size_t>(left) : 4096;
                if (std::fwrite(zeros, 1, n, handle->stream) != n) return 0;
                left -= static_cast<int64_t>(n);
            }
            return count;
        }
        return static_cast<int>(std::fwrite(buffer, size, count, handle->stream));
    }
    int64_t wanted = static_cast<int64_t>(size) * count;
    // A growable buffer expands to fit the write. A borrowed block clips the write to what remains
    // before size. Either way the return is bytes, not items.
    if (handle->capacity) {
        // The cap keeps position plus the write within int.
        if (handle->position + wanted > 0x7FFFFFF0) return 0;
        tamu_allocate_buffer_size(handle, static_cast<int>(handle->position + wanted));
    } else {
        int64_t left = static_cast<int64_t>(handle->size) - handle->position;
        if (wanted > left) wanted = left;
    }
    int n = static_cast<int>(wanted);
    if (n <= 0) return 0;
    if (buffer)
        std::memcpy(handle->data + handle->position, buffer, n);
    else
        std::memset(handle->data + handle->position, 0, n);
    handle->position += n;
    // size tracks the furthest byte written, so writing after a seek back overwrites without
    // shrinking.
    if (handle->size < handle->position) handle->size = handle->position;
    return n;
}

int tamu_feof(cfile *handle) {
    if (!handle) return 1;
    // A disk stream reports the end only after a read has hit it; a memory handle reports it as
    // soon as position reaches size.
    if (handle->mode == 0) return std::feof(handle->stream) ? 1 : 0;
    return handle->position >= handle->size ? 1 : 0;
}

int tamu_ferror(cfile *handle) {
    // Memory handles never report errors.
    if (!handle || handle->mode != 0) return 0;
    return std::ferror(handle->stream) ? 1 : 0;
}

int tamu_fseek(cfile *handle, int offset, int whence) {
    // Only SEEK_CUR is served; any other whence gives -1.
    if (!handle || whence != SEEK_CUR) return -1;
    if (handle->mode == 0) return std::fseek(handle->stream, offset, SEEK_CUR) == 0 ? 0 : -1;
    int64_t target = static_cast<int64_t>(handle->position) + offset;
    // Memory targets must fall within [0, size]; landing exactly on size is allowed.
    if (target < 0 || target > handle->size) return -1;
    handle->position = static_cast<int32_t>(target);
    return 0;
}

int tamu_ftell(cfile *handle) {
    if (!handle) return -1;
    if (handle->mode == 1) return handle->position;
    long at = std::ftell(handle->stream);
    return at < 0 || at > INT_MAX ? -1 : static_cast<int>(at);
}

// Disk size is found by seeking to the end and back to the saved position; if that seek fails, -1
// comes back with the position unchanged.
int tamu_fsize(cfile *handle) {
    if (!handle) return -1;
    if (handle->mode == 1) return handle->size;
    long at = std::ftell(handle->stream);
    if (at < 0 || std::fseek(handle->stream, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(handle->stream);
    std::fseek(handle->stream, at, SEEK_SET);
    return end < 0 || end > INT_MAX ? -1 : static_cast<int>(end);
}

// Moves to an absolute position (the line reader's and lz4 reader's undo).
static void seek_to(cfile *handle, int position) {
    if (handle->mode == 0)
        std::fseek(handle->stream, position, SEEK_SET);
    else
        handle->position = position;
}

int tamu_fgetc(cfile *handle) {
    if (!handle) return -1;
    if (handle->mode == 0) return std::fgetc(handle->stream);
    // Unlike the disk stream's EOF of -1, a memory handle returns 0 at the end; tamu_feof tells
    // the two apart.
    if (handle->position < 0 || handle->position >= handle->size) return 0;
    return handle->data[handle->position++];
}

char *tamu_fgets(char *buffer, int n, cfile *handle) {
    if (!handle) return nullptr;
    // Disk lines keep their newline as fgets does; memory lines go through tamu_fgets_sensitive,
    // which strips line endings.
    if (handle->mode == 0) return std::fgets(buffer, n, handle->stream);
    return tamu_fgets_sensitive(buffer, n, handle);
}

// The next byte, or -1 at the end, in either mode.
static int next_byte(cfile *handle) {
    if (handle->mode == 0) return std::fgetc(handle->stream);
    // Unlike tamu_fgetc, the end is -1 here in both modes, so a zero byte can be told from the
    // end.
    if (handle->position < 0 || handle->position >= handle->size) return -1;
    return handle->data[handle->position++];
}

static void put_back(cfile *handle, int c) {
    // The memory branch steps back one byte, so it is only right straight after next_byte returned
    // a byte.
    if (handle->mode == 0)
        std::ungetc(c, handle->stream);
    else
        handle->position--;
}

// Reads up to n-1 characters and stops at "\n", "\r" or "\r\n", which counts as a single ending.
// The ending is consumed but not stored. On "ab\r\ncd", the first call gives "ab" and the second
// gives "cd".
char *tamu_fgets_sensitive(char *buffer, int n, cfile *handle) {
    if (!handle || !buffer || n < 1) return nullptr;
    buffer[0] = 0;
    if (n < 2) return nullptr;  // no room for a character: never report a line
    // A memory handle at its end returns null; the disk case is caught when the first byte read
    // fails.
    if (handle->mode == 1 && handle->position >= handle->size) return nullptr;
    int count = 0;
    // An overlong line stops at n-1 characters; the rest, with its ending, is left for the next
    // call.
    while (count < n - 1) {
        int c = next_byte(handle);
        if (c < 0) {
            if (count == 0 && handle->mode == 0) return nullptr;
            break;
        }
        if (c == '\n') break;
        if (c == '\r') {
            int d = next_byte(handle);
            // After a lone '\r', the following byte is pushed back so the next line starts with
            // it.
            if (d >= 0 && d != '\n') put_back(handle, d);
            break;
        }
        buffer[count++] = static_cast<char>(c);
    }
    buffer[count] = 0;
    return buffer;
}

static int write_text(cfile *handle, const char *text) {
    int n = static_cast<int>(std::strlen(text));
    // Write failures are not reported; the return is always 0.
    if (n > 0) tamu_fwrite(text, 1, n, handle);
    return 0;
}

int tamu_fprintf_1d(cfile *handle, const char *format, int value) {
    char text[1024] = {};
    // snprintf truncates output to 1023 characters; the format must take exactly one int.
    std::snprintf(text, sizeof text, format, value);
    return write_text(handle, text);
}

int tamu_fprintf_1s(cfile *handle, const char *format, const char *text) {
    char out[1024] = {};
    std::snprintf(out, sizeof out, format, text ? text : "");
    return write_text(handle, out);
}

int tamu_fprintf_4x(cfile *handle, const char *format, int a, int b, int c, int d) {
    char text[1024] = {};
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return write_text(handle, text);
}

// ---------------------------------------------------------------------------
// Typed values

// Reads n bytes (1, 2 or 4) as a little-endian value; missing bytes are 0.
static uint32_t read_le(cfile *handle, int n) {
    // The zero start makes short reads yield 0 in the missing high bytes. Two bytes {0x34, 0x12}
    // give 0x1234.
    uint8_t bytes[4] = {};
    tamu_fread(bytes, 1, n, handle);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

static int write_le(cfile *handle, uint32_t value, int n) {
    // Only the low n bytes are written; the return is the byte count from tamu_fwrite.
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return tamu_fwrite(bytes, 1, n, handle);
}

// The signed casts sign-extend: byte 0xFF reads as -1 through int8 but as 255 through uint8.
int tamu_fread_int8(cfile *handle) { return static_cast<int8_t>(read_le(handle, 1)); }
int tamu_fread_uint8(cfile *handle) { return static_cast<int>(read_le(handle, 1)); }
int tamu_fread_int16(cfile *handle) { return static_cast<int16_t>(read_le(handle, 2)); }
int tamu_fread_uint16(cfile *handle) { return static_cast<int>(read_le(handle, 2)); }
int32_t tamu_fread_int32(cfile *handle) { return static_cast<int32_t>(read_le(handle, 4)); }
uint32_t tamu_fread_uint32(cfile *handle) { return read_le(handle, 4); }
// bit_cast reuses the four bytes as float bits without any numeric conversion.
float tamu_fread_float(cfile *handle) { return std::bit_cast<float>(read_le(handle, 4)); }

// Signed and unsigned writers behave the same and keep only the low bytes. For example, 300
// written as one byte becomes 0x2C.
int tamu_fwrite_int8(cfile *handle, int value) { return write_le(handle, static_cast<uint32_t>(value), 1); }
int tamu_fwrite_uint8(cfile *handle, int value) { return write_le(handle, static_cast<uint32_t>(value), 1); }
int tamu_fwrite_int16(cfile *handle, int value) { return write_le(handle, static_cast<uint32_t>(value), 2); }
int tamu_fwrite_uint16(cfile *handle, int value) { return write_le(handle, static_cast<uint32_t>(value), 2); }
int tamu_fwrite_int32(cfile *handle, int32_t value) { return write_le(handle, static_cast<uint32_t>(value), 4); }
int tamu_fwrite_uint32(cfile *handle, uint32_t value) { return write_le(handle, value, 4); }
int tamu_fwrite_float(cfile *handle, float value) { return write_le(handle, std::bit_cast<uint32_t>(value), 4); }

// Moves count values of width bytes; returns whole values moved. Disk
// reads go byte-wise so that a cut last value still lands in the array.
static int value_bytes(int width, int count) {
    // A total past INT_MAX is cut to a whole number of values. Width 4 with 600000000 values gives
    // 2147483644 bytes.
    int64_t bytes = static_cast<int64_t>(width) * count;
    return bytes > INT_MAX ? INT_MAX / width * width : static_cast<int>(bytes);
}

static int write_values(const void *values, int width, int count, cfile *handle) {
    if (count <= 0 || !values) return 0;
    // Dividing by width counts only whole values; bytes of a cut last value still move. Values
    // travel in host order, which the static_assert makes match the format.
    return tamu_fwrite(values, 1, value_bytes(width, count), handle) / width;
}

static int read_values(void *values, int width, int count, cfile *handle) {
    if (count <= 0 || !values) return 0;
    return tamu_fread(values, 1, value_bytes(width, count), handle) / width;
}

int tamu_fwrite_int16s(const int16_t *values, int count, cfile *handle) { return write_values(values, 2, count, handle); }
int tamu_fwrite_int32s(const int32_t *values, int count, cfile *handle) { return write_values(values, 4, count, handle); }
int tamu_fread_int16s(int16_t *values, int count, cfile *handle) { return read_values(values, 2, count, handle); }
int tamu_fread_int32s(int32_t *values, int count, cfile *handle) { return read_values(values, 4, count, handle); }

// Returns the value unchanged; host and format byte order already agree.
int16_t tamu_fix_int16(int16_t value) { return value; }
uint16_t tamu_fix_uint16(uint16_t value) { return value; }
int32_t tamu_fix_int32(int32_t value) { return value; }
uint32_t tamu_fix_uint32(uint32_t value) { return value; }

// ---------------------------------------------------------------------------
// LZ4 blocks

int tamu_fwrite_lz4(const void *bytes, int length, cfile *handle) {
    // Writes a little-endian int32 packed length, then the packed bytes. Returns the packed
    // length, not counting the 4-byte header, or 0 on failure.
    if (!handle || length < 0 || (length > 0 && !bytes)) return 0;
    int bound = LZ4_compressBound(length);  // 0 beyond LZ4's largest block
    if (bound <= 0) return 0;
    auto *packed = static_cast<char *>(tamu_malloc(bound));
    int packed_length =
        LZ4_compress_HC(static_cast<const char *>(bytes), packed, length, bound, LZ4HC_CLEVEL_DEFAULT);
    int result = 0;
    if (packed_length > 0 && tamu_fwrite_int32(handle, packed_length) == 4 &&
        tamu_fwrite(packed, 1, packed_length, handle) == packed_length)
        result = packed_length;
    tamu_free(packed);
    return result;
}

// Returns the decoded byte count, or -1; on failure the position goes back to where the block
// began. Needs a handle that supports tamu_ftell and tamu_fsize.
int tamu_fread_lz4(void *destination, int capacity, cfile *handle) {
    if (!handle || capacity < 0 || (capacity > 0 && !destination)) return -1;
    int start = tamu_ftell(handle);
    int size = tamu_fsize(handle);
    if (start < 0 || size < 0) return -1;
    if (size - start < 4) return -1;
    int32_t packed_length = tamu_fread_int32(handle);
    // The length comes from the file: never trust it for an allocation.
    if (packed_length <= 0 || packed_length > size - start - 4) {
        seek_to(handle, start);
        return -1;
    }
    auto *packed = static_cast<char *>(tamu_malloc(packed_length));
    int got = tamu_fread(packed, 1, packed_length, handle);
    int result = -1;
    if (got == packed_length) {
        char empty = 0;
        // With capacity 0, a one-byte dummy gives LZ4 a valid pointer; only a block that decodes
        // to nothing then succeeds.
        char *out = capacity > 0 ? static_cast<char *>(destination) : &empty;
        // A negative result covers both malformed data and output that would exceed capacity.
        int n = LZ4_decompress_safe(packed, out, packed_length, capacity);
        if (n >= 0) result = n;
    }
    tamu_free(packed);
    if (result < 0) seek_to(handle, start);
    return result;
}

// ---------------------------------------------------------------------------
// Copying

int tamu_copy_file(const char *from, const char *to, const char *from_inside, const char *to_inside) {
    // Returns 0 on success, 1 if the source won't open, 2 if the target won't, 3 on a write or
    // commit failure, 4 on a read error and 5 when quitting.
    cfile *source = tamu_fopen_read(from, from_inside);
    if (!source) return 1;
    cfile *target = tamu_fopen_save(to, to_inside);
    if (!target) {
        tamu_fclose(source);
        return 2;
    }
    constexpr int chunk = 65536;
    auto *buffer = static_cast<uint8_t *>(tamu_malloc(chunk));
    int result = 0;
    for (;;) {
        // A long copy hears the player being asked to quit.
        if (tamu_quit_requested()) {
            result = 5;
            break;
        }
        int n = tamu_fread(buffer, 1, chunk, source);
        // n <= 0 means either end of file or a read error; tamu_ferror below tells them apart, and
        // only disk sources can report an error.
        if (n <= 0) break;
        if (tamu_fwrite(buffer, 1, n, target) != n) {
            result = 3;
            break;
        }
    }
    if (result == 0 && tamu_ferror(source)) result = 4;
    tamu_free(buffer);
    tamu_fclose(source);
    // On any failure the temporary file is dropped instead of committed.
    if (result != 0)
        tamu_abort_save(target);
    else if (tamu_fclose_save(target) != 0)
        result = 3;
    return result;
}
