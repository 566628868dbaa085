// Files named by paths on Linux: the system takes the names' bytes as they
// are (UTF-8 by convention). Where a write lands, links followed.
#include "tamu.h"
#include "tamu_file_platform.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

FILE *tamu_platform_fopen(const char *path, const char *mode) {
    if (!path || !path[0] || !mode) return nullptr;
    return std::fopen(path, mode);
}

int tamu_platform_remove(const char *path) { return path && path[0] ? std::remove(path) : -1; }

int tamu_platform_rename(const char *from, const char *to) {
    return from && to && from[0] && to[0] ? std::rename(from, to) : -1;
}

const char *tamu_platform_getenv(const char *name) { return name ? std::getenv(name) : nullptr; }

// ---------------------------------------------------------------------------
// Where a write lands

namespace {

// The real path of an existing file or folder, every link followed.
bool real_path(const std::string &path, std::string &out) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

int tamu_platform_write_stays_inside(const char *folder, const char *path) {
    std::string real_folder;
    if (!real_path(folder, real_folder)) return 0;
    std::string target = path;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    size_t slash = target.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    // The folder the write goes into, through whatever links lead there;
    // then the name in it, itself a link or not.
    std::string lands;
    if (!real_path(parent, lands)) return 0;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link that leads nowhere (or round in a circle) is refused: a
        // write could make its target anywhere.
        if (!real_path(target, lands)) return 0;
    } else if (!name.empty() && name != "." && name != "..") {
        lands += (lands.back() == '/' ? "" : "/") + name;
    } else {
        return 0;
    }
    if (lands == real_folder) return 1;
    std::string prefix = real_folder.back() == '/' ? real_folder : real_folder + "/";
    return lands.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
}
