// Path splitting and normalisation, and existence checks.
#include "tamu.h"
#include "tamu_file_platform.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int PATH_CAPACITY = 1024;
// The longest name of a file or folder in bytes (Linux counts bytes,
// Windows UTF-16 units, never more than the UTF-8 bytes).
constexpr size_t NAME_BYTES = 255;

// A path being built in a 1024-character buffer; once anything fails to
// fit, the whole result is dropped.
struct path_builder {
    char text[PATH_CAPACITY];
    int length;
    bool overflow;

    void clear() {
        text[0] = 0;
        length = 0;
    }
    void append(const char *s, int n) {
        if (overflow) return;
        if (length + n > PATH_CAPACITY - 1) {
            overflow = true;
            return;
        }
        std::memcpy(text + length, s, static_cast<size_t>(n));
        length += n;
        text[length] = 0;
    }
    void append(const char *s) { append(s, static_cast<int>(std::strlen(s))); }
    bool ends_with_separator() const { return length > 0 && text[length - 1] == '/'; }
};

bool is_separator(char c) { return c == '/' || c == '\\'; }

// ".." : drop the last component, stopping at a separator or a drive
// prefix ("D:"); a leading "/" always stays.
void go_up(path_builder &b) {
    if (b.length <= 1) return;
    if (b.text[b.length - 1] == '/') b.length--;
    while (b.length > 0) {
        char c = b.text[b.length - 1];
        if (c == '/' || c == ':' || c == '\\') break;
        b.length--;
    }
    b.text[b.length] = 0;
}

void copy_bounded(char *out, const char *from, size_t n) {
    if (!out) return;
    if (n > PATH_CAPACITY - 1) n = PATH_CAPACITY - 1;
    std::memcpy(out, from, n);
    out[n] = 0;
}

}  // namespace

void tamu_split_filename(const char *path, char *directory, char *base, char *extension) {
    if (directory) directory[0] = 0;
    if (base) base[0] = 0;
    if (extension) extension[0] = 0;
    if (!path) return;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (*p == '/') name = p + 1;
    const char *dot = std::strrchr(name, '.');
    const char *end = name + std::strlen(name);
    if (!dot) dot = end;
    copy_bounded(directory, path, static_cast<size_t>(name - path));
    copy_bounded(base, name, static_cast<size_t>(dot - name));
    copy_bounded(extension, dot, static_cast<size_t>(end - dot));
}

char *tamu_get_filename_extension(const char *name, char *out) {
    out[0] = 0;
    if (!name) return nullptr;
    // Only the last component: a dot in a folder's name is no extension.
    const char *last = name;
    for (const char *p = name; *p; p++)
        if (is_separator(*p)) last = p + 1;
    const char *dot = std::strrchr(last, '.');
    if (!dot) return nullptr;
    copy_bounded(out, dot + 1, std::strlen(dot + 1));
    return out;
}

void tamu_fix_backslashes(char *path) {
    if (!path) return;
    for (char *p = path; *p; p++)
        if (*p == '\\') *p = '/';
}

int tamu_resolve_filename(const char *path, char *out) {
    path_builder b{};
    b.clear();
    if (!path) {
        out[0] = 0;
        return 1;
    }
    const char *p = path;
    if (is_separator(*p)) b.append("/");
    while (*p) {
        while (is_separator(*p)) p++;
        if (!*p) break;
        const char *start = p;
        while (*p && !is_separator(*p)) p++;
        int n = static_cast<int>(p - start);
        if (n == 1 && start[0] == '.') continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            go_up(b);
            continue;
        }
        if (n == 1 && start[0] == '~') {
            char home[PATH_CAPACITY];
            if (tamu_platform_home_folder(home) == 0) {
                b.clear();
                b.append(home);
                if (!b.ends_with_separator()) b.append("/");
            }
            continue;
        }
        b.append(start, n);
        if (*p) b.append("/");  // a separator follows: inner, or kept at the end
    }
    if (b.overflow) {
        out[0] = 0;
        return 1;
    }
    std::memcpy(out, b.text, static_cast<size_t>(b.length) + 1);
    return 0;
}

int tamu_unroll_filename(const char *path, char *out) {
    if (tamu_resolve_filename(path, out) != 0) return 1;
    size_t n = std::strlen(out);
    if (n > 0 && out[n - 1] == '/') return 0;
    if (n + 1 > PATH_CAPACITY - 1) {
        out[0] = 0;
        return 1;
    }
    out[n] = '/';
    out[n + 1] = 0;
    return 0;
}

namespace {

bool lower_equal(const char *s, size_t n, const char *word) {
    size_t w = std::strlen(word);
    if (n != w) return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

}  // namespace

// A name Windows takes for a device whatever follows its first dot: con,
// prn, aux, nul, conin$, conout$, com1-com9 and lpt1-lpt9, the last two
// also with a superscript 1, 2 or 3 (UTF-8) for the digit.
int tamu_is_device_name(const char *component, size_t n) {
    if (!component) return 0;
    size_t stem = 0;
    while (stem < n && component[stem] != '.') stem++;
    while (stem > 0 && component[stem - 1] == ' ') stem--;
    for (const char *word : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (lower_equal(component, stem, word)) return true;
    if (stem < 4 || !(lower_equal(component, 3, "com") || lower_equal(component, 3, "lpt"))) return false;
    const unsigned char *digit = reinterpret_cast<const unsigned char *>(component) + 3;
    if (stem == 4) return digit[0] >= '1' && digit[0] <= '9';
    // U+00B9, U+00B2, U+00B3
    return stem == 5 && digit[0] == 0xC2 && (digit[1] == 0xB9 || digit[1] == 0xB2 || digit[1] == 0xB3);
}

namespace {

// The components of a folder being built inside root: each step either
// keeps the path inside or fails.
struct inside_builder {
    path_builder b{};
    int root_length = 0;
    bool refused = false;

    void up() {
        if (b.length <= root_length) {
            refused = true;
            return;
        }
        // Drop the last component and the separator before it.
        int n = b.length;
        while (n > root_length && b.text[n - 1] != '/') n--;
        if (n > root_length) n--;
        b.length = n;
        b.text[n] = 0;
    }
    // One component of n characters (none of them a separator).
    void add(const char *start, size_t n) {
        if (n == 1 && start[0] == '.') return;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            up();
            return;
        }
        if ((n == 1 && start[0] == '~') || start[n - 1] == '.' || start[n - 1] == ' ' || n > NAME_BYTES ||
            tamu_is_device_name(start, n)) {
            refused = true;
            return;
        }
        if (b.length > root_length) b.append("/");
        b.append(start, static_cast<int>(n));
    }
    // Every component of the n characters at text.
    void add_all(const char *text, size_t n) {
        size_t i = 0;
        while (i < n && !refused) {
            while (i < n && is_separator(text[i])) i++;
            size_t start = i;
            while (i < n && !is_separator(text[i])) i++;
            if (i > start) add(text + start, i - start);
        }
    }
};

// The length of the UTF-8 sequence at text (of n bytes), 0 when it is not
// one (cut short, overlong, a surrogate, past U+10FFFF).
size_t utf8_length(const unsigned char *text, size_t n) {
    unsigned char c = text[0];
    size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0 || length > n) return 0;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && text[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && text[1] >= 0xA0) return 0;  // a surrogate
    if (c == 0xF0 && text[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && text[1] >= 0x90) return 0;  // past U+10FFFF
    return length;
}

// Every character a file name may hold on both platforms: UTF-8 (Windows
// holds names as UTF-16), no control character and none of the
// characters Windows keeps out of names (a backslash separates).
bool acceptable_characters(const char *text, size_t n) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < n;) {
        unsigned char c = bytes[i];
        if (c < 32 || c == 127 || std::strchr("<>:\"|?*", c)) return false;
        size_t length = utf8_length(bytes + i, n - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

}  // namespace

int tamu_resolve_inside(const char *root, const char *folder, const char *name, size_t length, char *out) {
    out[0] = 0;
    if (!root || !root[0] || !name) return -1;
    if (!folder) folder = "";
    size_t folder_length = std::strlen(folder);
    if (!acceptable_characters(name, length) || !acceptable_characters(folder, folder_length)) return -1;
    if (length >= 2 && is_separator(name[0]) && is_separator(name[1])) return -1;

    inside_builder in;
    in.b.clear();
    in.b.append(root);
    if (!is_separator(in.b.text[in.b.length - 1])) in.b.append("/");
    in.root_length = in.b.length;
    if (length == 0 || !is_separator(name[0])) in.add_all(folder, folder_length);
    in.add_all(name, length);
    // A name that names a folder (empty, or ending with a separator) ends
    // with '/'.
    bool folder_name = length == 0 || is_separator(name[length - 1]);
    if (!in.refused && folder_name && in.b.length > in.root_length) in.b.append("/");
    if (in.refused || in.b.overflow) return -1;
    std::memcpy(out, in.b.text, static_cast<size_t>(in.b.length) + 1);
    return in.b.length - in.root_length;
}

const char *tamu_path_below(const char *folder, const char *path) {
    if (!folder || !folder[0] || !path) return nullptr;
    size_t n = std::strlen(folder);
    while (n > 1 && is_separator(folder[n - 1])) n--;
    if (std::strncmp(folder, path, n) != 0) return nullptr;
    const char *rest = path + n;
    if (!rest[0]) return rest;
    // A folder named "/" (or "D:/") ends with its separator.
    if (!is_separator(folder[n - 1])) {
        if (!is_separator(rest[0])) return nullptr;
        rest++;
    }
    return rest;
}

int tamu_write_stays_inside(const char *folder, const char *path) {
    if (!folder || !folder[0] || !path || !path[0]) return 0;
    return tamu_platform_write_stays_inside(folder, path);
}

int tamu_file_exists(const char *path) {
    cfile *f = tamu_fopen(path, "rb");
    if (!f) return 0;
    tamu_fclose(f);
    return 1;
}

int tamu_directory_exists(const char *path) {
    cfind search;
    int found = tamu_find_first(path, "", &search, TAMU_FIND_DIRECTORY) == 0;
    tamu_find_close(&search);
    return found ? 1 : 0;
}

int tamu_path_join(char *out, const char *a, const char *b, const char *c, const char *d) {
    char joined[1024];
    int n = std::snprintf(joined, sizeof joined, "%s%s%s%s", a ? a : "", b, c, d ? d : "");
    if (n < 0 || n > 1023) {
        out[0] = 0;
        return 1;
    }
    std::memcpy(out, joined, static_cast<size_t>(n) + 1);
    return 0;
}

bool tamu_path_is_set(const char *path) { return path[0] != 0 && path[0] != ' '; }

int tamu_make_folders(const char *path) {
    if (!path || !path[0]) return 1;
    char prefix[PATH_CAPACITY];
    size_t n = std::strlen(path);
    if (n >= sizeof prefix) return 1;
    // Each folder on the way, from the first below the root ("/", "D:/",
    // "//server/"); those that cannot be made (a drive, a share, one that
    // is there) are left to the last step to judge.
    for (size_t i = 1; i < n; i++) {
        if (!is_separator(path[i]) || is_separator(path[i - 1])) continue;
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        tamu_mkdir(prefix);
    }
    std::memcpy(prefix, path, n + 1);
    while (n > 1 && is_separator(prefix[n - 1])) prefix[--n] = 0;
    return tamu_mkdir(prefix);
}

int tamu_folder_writable(const char *folder) {
    if (!folder || !folder[0]) return 0;
    char target[PATH_CAPACITY];
    size_t n = std::strlen(folder);
    if (tamu_path_join(target, folder, is_separator(folder[n - 1]) ? "" : "/", "write-test")) return 0;
    // A new file of its own, removed again: the folder's permissions,
    // access lists and a read-only file system all have their say.
    char temp[PATH_CAPACITY];
    FILE *f = tamu_platform_open_temp(target, temp);
    if (!f) return 0;
    std::fclose(f);
    tamu_platform_remove(temp);
    return 1;
}

int tamu_find_prepare(const char *directory, const char *pattern, cfind *search, uint32_t mask) {
    std::memset(search, 0, sizeof *search);
    if (!directory) return 1;
    size_t length = std::strlen(directory);
    if (length > sizeof search->directory - 1) return 1;
    std::memcpy(search->directory, directory, length + 1);
    if (pattern && pattern[0] == '*') {
        size_t n = std::strlen(pattern + 1);
        // No name is longer than 255 characters, so neither is a suffix
        // that can match.
        if (n > sizeof search->suffix - 1) return 1;
        std::memcpy(search->suffix, pattern + 1, n + 1);
        search->suffix_length = static_cast<int32_t>(n);
    }
    search->mask = mask;
    return 0;
}
