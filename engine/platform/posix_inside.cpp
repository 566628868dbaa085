// Files under a name a cart gave, on Linux: reached from their folder one
// component at a time through descriptors, so that what is checked is
// what is written (see tamu_fopen_save with a folder, tamu_file.h).
#include "tamu.h"
#include "tamu_file_platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Links followed in one walk before it is given up (a circle).
constexpr int LINK_HOPS = 40;
constexpr size_t NAME_LIMIT = 255;

std::atomic<unsigned> temp_counter{0};

// The folders a walk went down, the first the folder it began at; each an
// open descriptor, closed when the walk ends.
struct folder_stack {
    std::vector<int> fds;
    ~folder_stack() { clear(); }
    void clear() {
        for (int fd : fds) close(fd);
        fds.clear();
    }
    int top() const { return fds.back(); }
};

// The names of a path in the order they are walked, kept reversed so that
// the next one is at the back.
void push_components(std::vector<std::string> &todo, const std::string &path) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') i++;
        size_t start = i;
        while (i < path.size() && path[i] != '/') i++;
        if (i > start) names.push_back(path.substr(start, i - start));
    }
    for (size_t k = names.size(); k-- > 0;) todo.push_back(names[k]);
}

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The part of an absolute link text below folder (named as given, or as
// its real path), or false when the link leads elsewhere.
bool below_folder(const std::string &text, const std::vector<std::string> &names, std::string &rest) {
    for (const std::string &name : names) {
        if (name.empty()) continue;
        if (text == name) {
            rest.clear();
            return true;
        }
        std::string prefix = name == "/" ? name : name + "/";
        if (text.compare(0, prefix.size(), prefix) == 0) {
            rest = text.substr(prefix.size());
            return true;
        }
    }
    return false;
}

// Where a name inside a folder is: the descriptor of the folder that holds
// its last component (the caller closes it) and that component, empty
// when the path names a folder (empty, or ending in "." or ".."). Links
// on the way (and at the end, with follow_last) are read and walked
// themselves, as long as they stay inside the folder; a link that leads
// out of it, a missing folder on the way, or a link swapped in while the
// walk is at it (O_NOFOLLOW) ends the walk with false.
bool walk_inside(const char *folder, const char *rest, bool follow_last, int *dir, std::string &last) {
    *dir = -1;
    last.clear();
    std::string given = without_trailing_slashes(folder);
    std::vector<std::string> names{given};
    if (char *real = realpath(folder, nullptr)) {
        names.push_back(real);
        std::free(real);
    }
    folder_stack stack;
    int root = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return false;
    stack.fds.push_back(root);

    std::vector<std::string> todo;
    push_components(todo, rest);
    int hops = 0;
    while (!todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            if (stack.fds.size() == 1) return false;   // out of the folder
            close(stack.top());
            stack.fds.pop_back();
            continue;
        }
        bool is_last = todo.empty();
        struct stat st;
        bool exists = fstatat(stack.top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(st.st_mode) && (!is_last || follow_last)) {
            if (++hops > LINK_HOPS) return false;
            char text[PATH_MAX];
            ssize_t n = readlinkat(stack.top(), name.c_str(), text, sizeof text);
            if (n <= 0 || size_t(n) >= sizeof text) return false;   // none, or cut short
            std::string target(text, size_t(n));
            if (target[0] == '/') {
                std::string below;
                if (!below_folder(target, names, below)) return false;
                // From the folder itself again.
                while (stack.fds.size() > 1) {
                    close(stack.top());
                    stack.fds.pop_back();
                }
                target = below;
            }
            push_components(todo, target);
            continue;
        }
        if (is_last) {
            last = name;
            break;
        }
        int fd = openat(stack.top(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        stack.fds.push_back(fd);
    }
    *dir = stack.top();
    stack.fds.pop_back();   // handed to the caller
    return true;
}

// The temporary name beside target: its own name with a suffix, or, when
// that would be too long a name, a short hidden one.
std::string temp_name(const std::string &target, unsigned n) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(getpid()), n);
    if (target.size() + std::strlen(suffix) <= NAME_LIMIT) return target + suffix;
    return suffix;
}

bool fits(const std::string &name, char *out) {
    if (name.size() > 1023) return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

}  // namespace

FILE *tamu_platform_open_temp_inside(const char *folder, const char *path, tamu_save_place *place) {
    place->folder = -1;
    place->temp[0] = place->target[0] = 0;
    const char *rest = tamu_path_below(folder, path);
    int dir = -1;
    std::string last;
    if (!rest || !walk_inside(folder, rest, true, &dir, last)) return nullptr;
    if (last.empty() || !fits(last, place->target)) {
        close(dir);
        return nullptr;
    }
    // Keep the file's permissions when it is replaced.
    struct stat old;
    bool replacing = fstatat(dir, last.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 16; attempt++) {
        std::string temp = temp_name(last, temp_counter.fetch_add(1));
        int fd = openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        if (replacing) fchmod(fd, old.st_mode & 07777);
        FILE *stream = fdopen(fd, "wb");
        if (!stream) {
            close(fd);
            unlinkat(dir, temp.c_str(), 0);
            break;
        }
        fits(temp, place->temp);
        place->folder = dir;
        return stream;
    }
    close(dir);
    return nullptr;
}

int tamu_platform_commit_place(FILE *stream, tamu_save_place *place) {
    bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
    if (ok && fsync(fileno(stream)) != 0) ok = false;
    if (std::fclose(stream) != 0) ok = false;
    // Within the folder the walk found, never found again by name: the
    // rename replaces whatever entry has the name now (a link swapped in
    // meanwhile is replaced, not written through).
    if (ok && renameat(place->folder, place->temp, place->folder, place->target) != 0) ok = false;
    if (ok)
        fsync(place->folder);
    else
        unlinkat(place->folder, place->temp, 0);
    close(place->folder);
    place->folder = -1;
    return ok ? 0 : 1;
}

void tamu_platform_drop_place(tamu_save_place *place) {
    if (place->folder < 0) return;
    unlinkat(place->folder, place->temp, 0);
    close(place->folder);
    place->folder = -1;
}

FILE *tamu_platform_fopen_inside(const char *folder, const char *path) {
    const char *rest = tamu_path_below(folder, path);
    int dir = -1;
    std::string last;
    if (!rest || !walk_inside(folder, rest, true, &dir, last)) return nullptr;
    // Not blocking on a named pipe while it is found to be no file.
    int fd = last.empty() ? -1 : openat(dir, last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    close(dir);
    if (fd < 0) return nullptr;
    struct stat st;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

int tamu_platform_mkdir_inside(const char *folder, const char *path) {
    const char *rest = tamu_path_below(folder, path);
    int dir = -1;
    std::string last;
    if (!rest || !walk_inside(folder, rest, true, &dir, last)) return 1;
    int result = 0;
    if (!last.empty() && mkdirat(dir, last.c_str(), 0755) != 0) {
        struct stat st;
        result = errno == EEXIST && fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) ? 0 : 1;
    }
    close(dir);
    return result;
}
