// zorva.exe carries what the system shows in its properties (Details): the
// product's name, the player's own version and what the program is.
#include "zorva_app.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Widens each byte into one wchar_t, which is exact only for ASCII text such as the names and
// versions below.
std::wstring wide(const std::string &text) { return std::wstring(text.begin(), text.end()); }

TEST(WindowsProgram, ItsPropertiesNameTheProductVersionAndDescription) {
    std::wstring exe = wide(ZORVA_BINARY_DIR "/zorva.exe");
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

    struct Case {
        const wchar_t *name;
        std::string value;
    } cases[] = {
        {L"ProductName", "zorva"},
        {L"ProductVersion", ZORVA_VERSION},
        {L"FileVersion", ZORVA_VERSION},
        {L"FileDescription", "zorva fantasy console player"},
        {L"OriginalFilename", "zorva.exe"},
    };
    for (const Case &c : cases) {
        wchar_t *value = nullptr;
        UINT length = 0;
        // 040904B0 selects the US English string table in the Unicode (1200) code page, so the
        // resource must declare its strings under that language and code page.
        std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + c.name;
        ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&value), &length))
            << std::string(c.value);
        EXPECT_EQ(std::wstring(value), wide(c.value));
    }

    // The numbers of the version, as Windows compares them.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    int major = -1, minor = -1, patch = -1;
    // The sscanf pattern stops at the first non-digit, so "0.1.11b" gives 0, 1 and 11 and still
    // returns 3; the letter is not part of the numeric version.
    ASSERT_EQ(std::sscanf(ZORVA_VERSION, "%d.%d.%d", &major, &minor, &patch), 3);
    // Major is packed in the high word and minor in the low word, so 0.1 gives 0x00000001.
    EXPECT_EQ(fixed->dwProductVersionMS, DWORD(major) << 16 | DWORD(minor));
    // The patch number fills the high word of the low part, so 11 gives 0x000B0000, and the fourth
    // field must be zero.
    EXPECT_EQ(fixed->dwProductVersionLS, DWORD(patch) << 16);
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
}

}  // namespace
