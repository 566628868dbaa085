// Paths on Linux: the home, application-data, program and desktop folders.
#include "tamu.h"
#include "tamu_file_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Returns 0 when the folder was made, or when the path already exists as a folder; stat follows
// links, so a link to a folder also counts. Returns 1 for a null or empty path, any other mkdir
// error, or an existing non-folder.
int tamu_mkdir(const char *path) {
    if (!path || !path[0]) return 1;
    if (mkdir(path, 0755) == 0) return 0;
    if (errno != EEXIST) return 1;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
}

int tamu_platform_home_folder(char *out) {
    const char *home = std::getenv("HOME");
    // With no usable HOME, out is emptied so that callers never read a stale path.
    if (!home || !home[0]) {
        out[0] = 0;
        return 1;
    }
    return tamu_path_join(out, home);
}

// Tries three places in order: the configured home_path, then
// $HOME/.ostrel/<application_title>/name, then the bare name. Folders on the way are made, and a
// failure to make them is ignored. A non-zero join result is failure, and out is then emptied.
int tamu_prefix_with_appdata_path(const char *name, char *out) {
    if (tamu_path_is_set(cconfig.home_path)) {
        tamu_mkdir(cconfig.home_path);
        size_t n = std::strlen(cconfig.home_path);
        // This avoids a doubled slash: "/data/" with "f" gives "/data/f", and "/data" with "f"
        // gives the same.
        const char *sep = cconfig.home_path[n - 1] == '/' ? "" : "/";
        return tamu_path_join(out, cconfig.home_path, sep, name);
    }
    const char *home = std::getenv("HOME");
    if (home && home[0]) {
        char base[1024];
        if (tamu_path_join(base, home, "/.ostrel")) {
            out[0] = 0;
            return 1;
        }
        tamu_mkdir(base);
        char folder[1024];
        if (tamu_path_join(folder, base, "/", tamu_state.application_title)) {
            out[0] = 0;
            return 1;
        }
        tamu_mkdir(folder);
        return tamu_path_join(out, folder, "/", name);
    }
    return tamu_path_join(out, name);
}

int tamu_prefix_with_program_path(const char *name, char *out) {
    char exe[512];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    // A path that fills the buffer may have been cut: never use a wrong folder.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof exe)) {
        tamu_debug("** ERROR: tamu_prefix_with_program_path failed.\n");
        return tamu_path_join(out, "./", name);
    }
    exe[n] = 0;
    // Cutting after the last slash keeps the folder with its slash: "/opt/p/run" becomes
    // "/opt/p/", so name is joined directly.
    char *slash = std::strrchr(exe, '/');
    if (slash) slash[1] = 0;
    return tamu_path_join(out, exe, name);
}

int tamu_get_program_filename(char *out) {
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof exe)) {
        out[0] = 0;
        return 1;
    }
    exe[n] = 0;
    return tamu_path_join(out, exe);
}

int tamu_chmod(const char *path, int mode) {
    if (!path || !path[0]) return 1;
    return chmod(path, static_cast<mode_t>(mode)) == 0 ? 0 : 1;
}

namespace {

// The desktop folder the user's environment names: XDG_DESKTOP_DIR in
// user-dirs.dirs (in $XDG_CONFIG_HOME, else ~/.config), a quoted value
// that is "$HOME/..." or an absolute path. 0 with the folder in out (no
// trailing '/'), else non-zero.
int xdg_desktop_folder(const char *home, char *out) {
    char file[1024];
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only when it is absolute; otherwise ~/.config is read.
    int joined = config && config[0] == '/' ? tamu_path_join(file, config, "/user-dirs.dirs")
                                            : tamu_path_join(file, home, "/.config/user-dirs.dirs");
    if (joined) return 1;
    FILE *f = std::fopen(file, "r");
    if (!f) return 1;
    int found = 1;
    char line[1024];
    while (std::fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        const char key[] = "XDG_DESKTOP_DIR=\"";
        // The key must start the line after any blanks, so commented-out lines are skipped.
        if (std::strncmp(p, key, sizeof key - 1) != 0) continue;
        p += sizeof key - 1;
        char value[1024];
        size_t n = 0;
        bool closed = false;
        // A backslash takes the next character literally. Copying stops at the closing quote or
        // when the buffer is full, so an unclosed or overlong value is skipped.
        for (; *p && n + 1 < sizeof value; p++) {
            if (*p == '"') {
                closed = true;
                break;
            }
            if (*p == '\\' && p[1]) p++;
            value[n++] = *p;
        }
        value[n] = 0;
        if (!closed) continue;
        // The last line that names the folder counts.
        if (std::strncmp(value, "$HOME", 5) == 0 && (value[5] == 0 || value[5] == '/'))
            found = tamu_path_join(out, home, value + 5);
        else if (value[0] == '/')
            found = tamu_path_join(out, value);
        else
            continue;
        // Trailing slashes are trimmed but a lone "/" is kept. Because later matching lines
        // overwrite out, the last one wins.
        size_t length = std::strlen(out);
        while (length > 1 && out[length - 1] == '/') out[--length] = 0;
    }
    std::fclose(f);
    // This stays 1 when no line matched, and otherwise it is the result of the last join.
    return found;
}

}  // namespace

// Tries the configured desktop_path first, then the XDG desktop folder, then $HOME/Desktop, and
// finally the bare name.
int tamu_prefix_with_desktop_path(const char *name, char *out) {
    if (tamu_path_is_set(cconfig.desktop_path)) {
        tamu_make_folders(cconfig.desktop_path);
        size_t n = std::strlen(cconfig.desktop_path);
        const char *sep = cconfig.desktop_path[n - 1] == '/' ? "" : "/";
        return tamu_path_join(out, cconfig.desktop_path, sep, name);
    }
    const char *home = std::getenv("HOME");
    if (home && home[0]) {
        char folder[1024];
        // The $HOME/Desktop join runs only when the XDG lookup failed, so the XDG folder is never
        // overwritten.
        if (xdg_desktop_folder(home, folder) != 0 && tamu_path_join(folder, home, "/Desktop")) {
            out[0] = 0;
            return 1;
        }
        tamu_make_folders(folder);
        size_t n = std::strlen(folder);
        return tamu_path_join(out, folder, folder[n - 1] == '/' ? "" : "/", name);
    }
    return tamu_path_join(out, name);
}

// The path is shown unchanged, and null gives an empty string.
std::string tamu_platform_shown_path(const char *path) { return path ? path : ""; }
