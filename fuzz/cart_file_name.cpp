// Feeds arbitrary bytes as a folder and a name to the rule that keeps the
// names carts give inside a root folder, and checks what it lets through:
// the root, then components that are neither "." nor ".." nor "~", hold no
// separator other than '/', no control byte and none of the characters
// Windows keeps out of names, are UTF-8 of at most 255 bytes, do not end
// in '.' or ' ' and are no device name, and fit the path buffer; and that
// resolving the result again from the root gives it back.
#include "tamu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

static const char ROOT[] = "/home/player/.ostrel/zorva/carts/";

// Whether text is UTF-8: every sequence whole, shortest, no surrogate,
// nothing past U+10FFFF.
static bool is_utf8(const std::string &text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code;
        size_t n;
        if (c < 0x80) {
            code = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            n = 4;
        } else {
            return false;
        }
        if (i + n > text.size()) return false;
        for (size_t k = 1; k < n; k++) {
            unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = code << 6 | (d & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

static void check(const char *out, int inside) {
    size_t root = std::strlen(ROOT), n = std::strlen(out);
    if (inside < 0) {
        if (out[0]) std::abort();
        return;
    }
    if (n > 1023 || n != root + size_t(inside) || std::strncmp(out, ROOT, root) != 0) std::abort();
    std::string rest(out + root);
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(start, end - start);
        if (component.empty() || component == "." || component == ".." || component == "~") std::abort();
        for (unsigned char c : component)
            if (c < 32 || c == 127 || std::strchr(":\\<>\"|?*", c)) std::abort();
        if (component.size() > 255 || !is_utf8(component) || component.back() == '.' || component.back() == ' ' ||
            tamu_is_device_name(component.data(), component.size()))
            std::abort();
        start = end + 1;
    }
    // Resolving the result again from the root gives it back.
    char again[1024];
    if (tamu_resolve_inside(ROOT, "", rest.c_str(), rest.size(), again) != inside || std::strcmp(again, out) != 0)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // The first byte splits the rest into the current folder and the name.
    size_t split = size ? data[0] : 0;
    const char *bytes = reinterpret_cast<const char *>(data) + (size ? 1 : 0);
    size_t length = size ? size - 1 : 0;
    if (split > length) split = length;
    std::string folder(bytes, split);
    folder = folder.substr(0, std::strlen(folder.c_str()));   // the folder is a C string
    char out[1024];
    check(out, tamu_resolve_inside(ROOT, folder.c_str(), bytes + split, length - split, out));
    return 0;
}
