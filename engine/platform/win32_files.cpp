// UTF-8 and wide text, and files named by UTF-8 paths, on Windows. Where a
// write lands, reparse points followed.
#include "tamu.h"
#include "tamu_file_platform.h"
#include "win32_utf8.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

bool win32_wide_from_utf8(const char *text, std::wstring &out) {
    out.clear();
    if (!text) return false;
    if (!text[0]) return true;
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n) != n) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n) - 1);   // the terminator
    return true;
}

bool win32_utf8_from_wide(const wchar_t *text, std::string &out) {
    out.clear();
    if (!text) return false;
    if (!text[0]) return true;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), n, nullptr, nullptr) != n) {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(n) - 1);
    return true;
}

void win32_set_errno_from_last_error() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: errno = ENOENT; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_NOT_SAME_DEVICE: errno = EXDEV; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: errno = EINVAL; break;
    case ERROR_WRITE_PROTECT: errno = EROFS; break;
    default: errno = EACCES; break;
    }
}

FILE *tamu_platform_fopen(const char *path, const char *mode) {
    std::wstring wide_path, wide_mode;
    if (!path || !path[0] || !win32_wide_from_utf8(path, wide_path) || !win32_wide_from_utf8(mode, wide_mode)) {
        errno = path && path[0] ? EILSEQ : ENOENT;
        return nullptr;
    }
    return _wfopen(wide_path.c_str(), wide_mode.c_str());
}

int tamu_platform_remove(const char *path) {
    std::wstring wide;
    if (!path || !path[0] || !win32_wide_from_utf8(path, wide)) {
        errno = path && path[0] ? EILSEQ : ENOENT;
        return -1;
    }
    return _wremove(wide.c_str());
}

int tamu_platform_rename(const char *from, const char *to) {
    std::wstring wide_from, wide_to;
    if (!from || !to || !from[0] || !to[0] || !win32_wide_from_utf8(from, wide_from) ||
        !win32_wide_from_utf8(to, wide_to)) {
        errno = from && to && from[0] && to[0] ? EILSEQ : ENOENT;
        return -1;
    }
    // As on Linux, a file already at the new name is replaced.
    if (MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
    win32_set_errno_from_last_error();
    return -1;
}

const char *tamu_platform_getenv(const char *name) {
    thread_local std::string value;
    std::wstring wide_name;
    if (!name || !win32_wide_from_utf8(name, wide_name)) return nullptr;
    std::wstring wide(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetEnvironmentVariableW(wide_name.c_str(), wide.data(), static_cast<DWORD>(wide.size()));
        if (n == 0) {
            // An empty variable and a missing one differ only in the error.
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
            value.clear();
            return value.c_str();
        }
        if (n < wide.size()) {
            wide.resize(n);
            break;
        }
        wide.resize(n);   // n counts the terminator when the buffer was too small
    }
    if (!win32_utf8_from_wide(wide.c_str(), value)) return nullptr;
    return value.c_str();
}

// ---------------------------------------------------------------------------
// Where a write lands

namespace {

// Where an existing file or folder really is, every reparse point
// (symbolic link, junction) on the way followed: its volume and its path on
// that volume ("\games\x.zv"), as the handle that opened it names them.
// (GetFinalPathNameByHandleW would give the same as one text, but wine
// gives nothing for a path over 260 characters.)
struct final_place {
    DWORD volume = 0;
    std::wstring path;
};

bool final_path(const std::wstring &path, final_place &out) {
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION about;
    // A name of up to 32767 characters, and the length before it.
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    auto *name = reinterpret_cast<FILE_NAME_INFO *>(buffer.data());
    bool ok = GetFileInformationByHandle(h, &about) &&
              GetFileInformationByHandleEx(h, FileNameInfo, name, DWORD(buffer.size()));
    CloseHandle(h);
    if (!ok || name->FileNameLength == 0) return false;
    out.volume = about.dwVolumeSerialNumber;
    out.path.assign(name->FileName, name->FileNameLength / sizeof(wchar_t));
    return true;
}

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Names compare without letter case on Windows.
bool same_text(const std::wstring &a, size_t length, const std::wstring &b) {
    return length == b.size() &&
           CompareStringOrdinal(a.c_str(), int(length), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

int tamu_platform_write_stays_inside(const char *folder, const char *path) {
    std::wstring wide_folder, target;
    final_place real_folder;
    if (!win32_wide_from_utf8(folder, wide_folder) || !win32_wide_from_utf8(path, target)) return 0;
    if (!final_path(wide_folder, real_folder)) return 0;
    while (target.size() > 1 && is_separator(target.back())) target.pop_back();
    size_t slash = target.find_last_of(L"/\\");
    std::wstring parent = slash == std::wstring::npos ? L"." : target.substr(0, slash);
    if (slash != std::wstring::npos && (parent.empty() || parent.back() == L':')) parent += L'\\';
    std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);

    // The folder the write goes into, through whatever reparse points lead
    // there; then the name in it: what is there already is where it really
    // is (a reparse point followed; one that leads nowhere is refused, as
    // a write could make its target anywhere).
    final_place lands;
    if (!final_path(parent, lands)) return 0;
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (!final_path(target, lands)) return 0;
    } else if (!name.empty() && name != L"." && name != L"..") {
        if (!is_separator(lands.path.back())) lands.path += L'\\';
        lands.path += name;
    } else {
        return 0;
    }
    if (lands.volume != real_folder.volume) return 0;
    const std::wstring &inside = lands.path;
    if (same_text(inside, inside.size(), real_folder.path)) return 1;
    std::wstring prefix = real_folder.path;
    if (!is_separator(prefix.back())) prefix += L'\\';
    return inside.size() > prefix.size() && same_text(inside, prefix.size(), prefix) ? 1 : 0;
}
