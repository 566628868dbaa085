// Files under a name a cart gave, on Windows: where the name lands is
// checked (reparse points followed, tamu_platform_write_stays_inside),
// then it is used by its path. The final move (MoveFileExW) replaces a
// link at the name rather than what it leads to, and a temporary file is
// only ever made new.
#include "tamu.h"
#include "tamu_file_platform.h"
#include "win32_utf8.h"

#include <windows.h>
#include <io.h>

#include <cstdio>
#include <string>

FILE *tamu_platform_open_temp_inside(const char *folder, const char *path, tamu_save_place *place) {
    place->folder = -1;
    place->temp[0] = place->target[0] = 0;
    const char *rest = tamu_path_below(folder, path);
    if (!rest || !rest[0] || std::snprintf(place->target, sizeof place->target, "%s", path) > 1023 ||
        !tamu_platform_write_stays_inside(folder, path))
        return nullptr;
    return tamu_platform_open_temp(path, place->temp);
}

int tamu_platform_commit_place(FILE *stream, tamu_save_place *place) {
    return tamu_platform_commit_temp(stream, place->temp, place->target);
}

void tamu_platform_drop_place(tamu_save_place *place) { tamu_platform_remove(place->temp); }

FILE *tamu_platform_fopen_inside(const char *folder, const char *path) {
    const char *rest = tamu_path_below(folder, path);
    if (!rest || !rest[0] || !tamu_platform_write_stays_inside(folder, path)) return nullptr;
    // (A folder does not open as a file.)
    FILE *stream = tamu_platform_fopen(path, "rb");
    // Only a file on the disk: no device or pipe.
    if (stream && GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != FILE_TYPE_DISK) {
        std::fclose(stream);
        return nullptr;
    }
    return stream;
}

int tamu_platform_mkdir_inside(const char *folder, const char *path) {
    const char *rest = tamu_path_below(folder, path);
    if (!rest || !tamu_platform_write_stays_inside(folder, path)) return 1;
    return tamu_mkdir(path);
}
