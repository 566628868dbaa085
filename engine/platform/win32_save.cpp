// Saving files whole on Windows: a temporary sibling, flushed to the disk,
// then moved over the target in one step (MoveFileExW replaces an existing
// file and returns only once the move is on the disk). Names are UTF-8,
// handed to the system as wide text.
#include "tamu.h"
#include "tamu_file_platform.h"
#include "win32_utf8.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

static std::atomic<unsigned> temp_counter{0};

static void remove_file(const char *path) {
    std::wstring wide;
    if (win32_wide_from_utf8(path, wide)) DeleteFileW(wide.c_str());
}

// The last component of path.
static const char *last_name(const char *path) {
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// The length of the last component of path in UTF-16 units, as the file
// system counts a name's length.
static size_t name_units(const char *path) {
    const char *name = last_name(path);
    size_t units = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        if ((*p & 0xC0) != 0x80) units++;   // a character begins
        if ((*p & 0xF8) == 0xF0) units++;   // past U+FFFF: two units
    }
    return units;
}

// The length of the last component of path in bytes of UTF-8, as a file
// system that keeps its names in UTF-8 counts it (wine's, on Linux).
static size_t name_bytes(const char *path) { return std::strlen(last_name(path)); }

// The temporary name: the target's own name with a suffix, or, when that
// would be a name over 255 units (or 255 bytes, where the names are kept
// in UTF-8), a short hidden name in the same folder (as on Linux), so that
// every name that can be saved can be saved whole.
static int temp_name(char *out, const char *target, unsigned n) {
    char suffix[48];
    int length = std::snprintf(suffix, sizeof suffix, ".tmp-%lu-%u", static_cast<unsigned long>(GetCurrentProcessId()), n);
    if (name_units(target) + size_t(length) <= 255 && name_bytes(target) + size_t(length) <= 255)
        return std::snprintf(out, 1024, "%s%s", target, suffix);
    int folder = 0;
    for (int i = 0; target[i]; i++)
        if (target[i] == '/' || target[i] == '\\') folder = i + 1;
    return std::snprintf(out, 1024, "%.*s%s", folder, target, suffix);
}

FILE *tamu_platform_open_temp(const char *target, char *temp_path) {
    temp_path[0] = 0;
    for (int attempt = 0; attempt < 16; attempt++) {
        int length = temp_name(temp_path, target, temp_counter.fetch_add(1));
        if (length < 0 || length > 1023) break;
        std::wstring wide;
        if (!win32_wide_from_utf8(temp_path, wide)) break;
        // Not inherited by programs the player starts.
        int fd = _wopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        FILE *stream = _fdopen(fd, "wb");
        if (!stream) {
            _close(fd);
            DeleteFileW(wide.c_str());
            break;
        }
        return stream;
    }
    temp_path[0] = 0;
    return nullptr;
}

int tamu_platform_commit_temp(FILE *stream, const char *temp_path, const char *target) {
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    if (ok && _commit(_fileno(stream)) != 0) ok = false;
    if (std::fclose(stream) != 0) ok = false;
    std::wstring wide_temp, wide_target;
    if (ok && (!win32_wide_from_utf8(temp_path, wide_temp) || !win32_wide_from_utf8(target, wide_target)))
        ok = false;
    if (ok && !MoveFileExW(wide_temp.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ok = false;
    if (!ok) {
        remove_file(temp_path);
        return 1;
    }
    return 0;
}
