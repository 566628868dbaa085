// Paths, folders, directory search and dates.
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

namespace {

// Sets or unsets an environment variable for one test.
class ScopedEnv {
  public:
    // Records whether the variable existed and copies its old text into old_ before changing it,
    // because the pointer getenv returns can be invalidated by the setenv or unsetenv that
    // follows.
    ScopedEnv(const char *name, const char *value) : name_(name) {
        const char *old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        // A null value unsets the variable rather than setting it, so a test can check behaviour
        // with the variable absent, which differs from one set to ""
        // (AppdataFolderWithoutHomeIsTheName sets HOME to "").
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the state the constructor found: the old text if the variable existed, otherwise
    // removal. Objects are destroyed in reverse order, so two ScopedEnv on one name in the same
    // scope still restore correctly.
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // The pointer is stored as given, not copied, so the name must outlive the object; every
    // caller passes a string literal.
    const char *name_;
    // Needed beside old_ because an empty old_ cannot tell "was unset" from "was set to the empty
    // string".
    bool had_;
    std::string old_;
};

// Resets the configuration before and after each test, so a home_path or desktop_path written by
// one test does not reach the next.
class Paths : public ::testing::Test {
  protected:
    void SetUp() override {
        // Also clears the settings TearDown left, which matters for the first test run.
        tamu_config_default();
        // The application-data paths checked below end in the same name, "tamu".
        std::snprintf(tamu_state.application_title, sizeof tamu_state.application_title, "tamu");
    }
    void TearDown() override { tamu_config_default(); }
};

// stat follows symbolic links, so a link to a folder counts as a folder; a failed stat, such as on
// a missing path, gives false.
bool is_directory(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------
// Splitting and normalising

TEST_F(Paths, SplitFilename) {
    struct Case {
        const char *path, *directory, *base, *extension;
    };
    // Each row gives the expected directory, base and extension. The directory keeps its trailing
    // slash, and only the last dot after the last slash starts the extension, so "c.zv.png" splits
    // into base "c.zv" and extension ".png".
    const Case cases[] = {
        {"a/b/c.zv.png", "a/b/", "c.zv", ".png"},
        {"c", "", "c", ""},
        {"/c.zv", "/", "c", ".zv"},
        {"dir.d/file", "dir.d/", "file", ""},
        {"a/b/", "a/b/", "", ""},
        {".hidden", "", "", ".hidden"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Each buffer starts as "x", so a call that left an output untouched would fail the cases
        // that expect an empty string.
        char d[1024] = "x", b[1024] = "x", e[1024] = "x";
        tamu_split_filename(c.path, d, b, e);
        EXPECT_STREQ(d, c.directory);
        EXPECT_STREQ(b, c.base);
        EXPECT_STREQ(e, c.extension);
    }
    char b[1024];
    // Null outputs are allowed; here only the base is asked for.
    tamu_split_filename("x/y.txt", nullptr, b, nullptr);
    EXPECT_STREQ(b, "y");
}

TEST_F(Paths, ExtensionAndBackslashes) {
    char out[1024];
    // On success the call returns out itself, holding the extension without its dot. With no
    // extension it returns null and leaves out empty.
    EXPECT_EQ(tamu_get_filename_extension("cart.zv.png", out), out);
    EXPECT_STREQ(out, "png");
    EXPECT_EQ(tamu_get_filename_extension("noext", out), nullptr);
    EXPECT_STREQ(out, "");
    // The dot in "my.carts" belongs to a folder name, so it does not count; only a dot after the
    // last slash does.
    EXPECT_EQ(tamu_get_filename_extension("my.carts/readme", out), nullptr);  // a folder's dot
    EXPECT_STREQ(out, "");
    EXPECT_STREQ(tamu_get_filename_extension("my.carts/x.zv", out), "zv");

    // An array rather than a pointer to a literal, because the conversion rewrites the text in
    // place. Only backslashes change; the forward slash already there stays.
    char path[] = "C:\\games\\carts/x.zv";
    tamu_fix_backslashes(path);
    EXPECT_STREQ(path, "C:/games/carts/x.zv");
}

TEST_F(Paths, ResolveFilename) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.ResolveFilename";
#else
    // A fixed HOME makes the "~" expansions below predictable.
    ScopedEnv home("HOME", "/home/player");
    struct Case {
        const char *path, *resolved;
    };
    // Traced: in "/a/b/../c/./d" the "." is dropped and ".." removes "b", giving "/a/c/d". A ".."
    // at "/" stays at "/", a leading relative ".." disappears ("../x" gives "x"), and a trailing
    // "/" or "/." leaves the result ending in a slash.
    const Case cases[] = {
        {"/a/b/../c/./d", "/a/c/d"},
        {"a//b", "a/b"},
        {"~/x", "/home/player/x"},
        {"carts/~/x", "/home/player/x"},     // "~" starts over at home
        {"a/~b/c", "a/~b/c"},                // only a whole component
        {"D:/a/..", "D:/"},
        {"D:\\a\\b\\..", "D:/a/"},
        {"x/..", ""},
        {"/x/..", "/"},
        {"/..", "/"},
        {"..", ""},
        {"../x", "x"},
        {"a/b/", "a/b/"},
        {"a/b/.", "a/b/"},
        {"./a", "a"},
        {"/", "/"},
        {"", ""},
        {"a/b/../../..", ""},
        {"/carts/caf\xc3\xa9.zv", "/carts/caf\xc3\xa9.zv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Prefilled so that each expected result, the empty ones included, must actually be
        // written.
        char out[1024] = "garbage";
        // The call returns 0 whenever the result fits.
        EXPECT_EQ(tamu_resolve_filename(c.path, out), 0);
        EXPECT_STREQ(out, c.resolved);
    }
    char out[1024];
    // The result always ends in a slash, one added when the input has none: "a/./b" gives "a/b/".
    tamu_unroll_filename("a/./b", out);
    EXPECT_STREQ(out, "a/b/");
    tamu_unroll_filename("a/b/", out);
    EXPECT_STREQ(out, "a/b/");
#endif
}

TEST_F(Paths, TildeWithoutHomeIsDropped) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.TildeUsesWhatOfTheHomeVariablesIsSet";
#else
    // With HOME unset the "~" component is dropped and the parts on either side are joined.
    ScopedEnv home("HOME", nullptr);
    char out[1024];
    tamu_resolve_filename("a/~/b", out);
    EXPECT_STREQ(out, "a/b");
#endif
}

TEST_F(Paths, ResolvedPathsThatDoNotFitFail) {
    char out[1024];
    // 1023 bytes plus the terminator fill the 1024-byte buffer exactly, so this is the longest
    // result that fits.
    std::string long_name(1023, 'n');
    EXPECT_EQ(tamu_resolve_filename(long_name.c_str(), out), 0);
    EXPECT_EQ(std::strlen(out), 1023u);
    // One more byte needs 1025 with the terminator, so the call fails and empties out rather than
    // leaving a cut path.
    EXPECT_NE(tamu_resolve_filename((long_name + "/").c_str(), out), 0);
    EXPECT_STREQ(out, "");
    // The same 1023 bytes overflow here because the trailing slash this call adds makes 1024
    // before the terminator.
    EXPECT_NE(tamu_unroll_filename(long_name.c_str(), out), 0);
    EXPECT_STREQ(out, "");
    // Growing past the buffer, then shrinking, still fails.
    EXPECT_NE(tamu_resolve_filename((long_name + "/x/../..").c_str(), out), 0);

#ifndef _WIN32   // the Linux rule; Windows: win32_path_test.cpp
    // A home of 1001 bytes, then "/" and 40 more bytes, is over 1023, so the expansion of "~"
    // alone makes the result too long.
    std::string long_home = "/" + std::string(1000, 'h');
    ScopedEnv home("HOME", long_home.c_str());
    EXPECT_NE(tamu_resolve_filename(("~/" + std::string(40, 'x')).c_str(), out), 0);
    EXPECT_STREQ(out, "");
#endif
}

// Names from outside resolved inside a root folder: whatever the
// spelling, the result begins with the root or the name is refused.
TEST_F(Paths, ResolveInsideKeepsNamesInTheRoot) {
    struct Case {
        std::string folder, name;
        const char *resolved;   // null: refused
    };
    // The explicit length keeps the bytes after the embedded NUL, so the call, which takes a
    // length, sees the "/../../y" a C-string reading would miss.
    const std::string nul_inside("x.zv\0/../../y", 14);
    // Each row gives the folder under the root, the name and the expected result, null where the
    // call must refuse. Accepted results all begin with "/r/".
    const Case cases[] = {
        {"", "x.zv", "/r/x.zv"},
        {"games/", "x.zv", "/r/games/x.zv"},
        {"games/", "/x.zv", "/r/x.zv"},
        {"games/", "../x.zv", "/r/x.zv"},
        {"games", "a/./b/../x.zv", "/r/games/a/x.zv"},
        {"", "a\\b\\x.zv", "/r/a/b/x.zv"},
        {"", "a//b/", "/r/a/b/"},
        {"", "d.zv/x", "/r/d.zv/x"},
        {"", "a..b", "/r/a..b"},
        {"", "", "/r/"},
        {"games/", "", "/r/games/"},
        {"games/", "..", "/r/"},
        {"", "/", "/r/"},
        {"", "caf\xc3\xa9.zv", "/r/caf\xc3\xa9.zv"},
        // Out of the root in every spelling.
        {"", "..", nullptr},
        {"", "../x.zv", nullptr},
        {"", "/../x.zv", nullptr},
        {"", "a/../../x.zv", nullptr},
        {"", "d.zv/../../../home/.bashrc", nullptr},
        {"d.zv/", "../../x.zv", nullptr},
        {"", "..\\x.zv", nullptr},
        {"", "a\\..\\..\\x.zv", nullptr},
        {"", "./../x.zv", nullptr},
        {"", "a/b/../../../x", nullptr},
        {"../", "x.zv", nullptr},
        // Other names Windows would read as something else.
        {"", "...", nullptr},
        {"", ".. /x.zv", nullptr},
        {"", "a/.. ", nullptr},
        {"", "x.", nullptr},
        {"", "c:/x.zv", nullptr},
        {"", "C:x.zv", nullptr},
        {"", "C:\\x.zv", nullptr},
        {"", "x.zv:stream", nullptr},
        {"", "\\\\host\\share\\x.zv", nullptr},
        {"", "//host/share/x.zv", nullptr},
        {"", "con", nullptr},
        {"", "a/NUL.zv", nullptr},
        {"", "com1.txt", nullptr},
        {"", "lpt9", nullptr},
        // Home, NUL and control characters.
        {"", "~", nullptr},
        {"", "~/x.zv", nullptr},
        {"", "a/~/x.zv", nullptr},
        {"", nul_inside, nullptr},
        {"", "tab\there", nullptr},
        {"", std::string(1030, 'n'), nullptr},
        {"", std::string(600, 'n') + "/" + std::string(600, 'n') + "/../../x", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.name);
        char out[1024] = "garbage";
        // The name goes in as a pointer and a length, not as a NUL-terminated string.
        int inside = tamu_resolve_inside("/r/", c.folder.c_str(), c.name.data(), c.name.size(), out);
        // A refusal returns -1 and leaves out empty, never a partial path.
        if (!c.resolved) {
            EXPECT_EQ(inside, -1);
            EXPECT_STREQ(out, "");
            continue;
        }
        EXPECT_STREQ(out, c.resolved);
        // The return value is the length of the part after the root: "/r/games/x.zv" is 13 bytes,
        // minus the 3 of "/r/", giving 10.
        EXPECT_EQ(inside, int(std::strlen(c.resolved)) - 3);
    }
    char out[1024];
    // A root given without a trailing slash gets one, so the part after it, "x", has length 1.
    EXPECT_EQ(tamu_resolve_inside("/r", "", "x", 1, out), 1);   // a separator after the root
    EXPECT_STREQ(out, "/r/x");
    // An empty root is refused rather than read as the current folder.
    EXPECT_EQ(tamu_resolve_inside("", "", "x", 1, out), -1);    // no root: no absolute path either
    EXPECT_EQ(tamu_resolve_inside("/r/", "", nullptr, 0, out), -1);
    EXPECT_EQ(tamu_resolve_inside("/r/", "", "comma.zv", 8, out), 8);
    // Names that only begin with a device name, such as "console.zv", are accepted; the returned
    // length 10 is the whole name.
    EXPECT_EQ(tamu_resolve_inside("/r/", "", "console.zv", 10, out), 10);   // only the device names themselves
}

// A name a cart gives means the same on every platform: what one of them
// cannot hold (Windows: its devices and the characters it keeps out of
// names; names over 255 bytes; text that is not UTF-8) is refused on all,
// and every name accepted is saved and read back whole on each. The one
// table runs on Linux and on Windows.
TEST_F(Paths, EveryNameMeansTheSameOnEveryPlatform) {
    // Each name is either refused on every platform or must be saved and read back byte for byte.
    struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"plain.zv", true},
        {"a b.zv", true},
        {" leading space.zv", true},
        {".hidden", true},
        {"a..b.zv", true},
        {"a'b&c%d#e[f]{g};h=i+j,k@l!m~n`o$.zv", true},
        {"console.zv", true},
        {"conin.zv", true},
        {"con_.zv", true},
        {"nul_", true},
        {"com10.zv", true},
        {"lpt\xc2\xb9x.zv", true},     // "lpt" and a superscript, then more
        {"com\xc2\xb4.zv", true},      // an acute accent is no superscript digit
        {"caf\xc3\xa9.zv", true},
        {"\xd0\xae\xd1\x80\xd0\xb8\xd0\xb9 \xe9\x81\x8a\xe6\x88\xb2.zv", true},
        {"\xf0\x9f\x98\x80.zv", true},   // past U+FFFF: two UTF-16 units
        {std::string(250, 'n'), true},
        {std::string(251, 'n') + ".zv", true},
        {std::string(255, 'n'), true},
        {[] {
             std::string s;
             // 127 two-byte sequences make 254 bytes, just under the 255-byte limit.
             for (int i = 0; i < 127; i++) s += "\xc3\xa9";
             return s;
         }(), true},                                  // 254 bytes, 127 characters
        // Devices, whatever follows the first dot, in any letter case.
        {"con", false},
        {"CON.zv", false},
        {"Con.txt.zv", false},
        {"con .zv", false},
        {"nul", false},
        {"aux.zv", false},
        {"prn.zv", false},
        {"com1", false},
        {"COM9.zv", false},
        {"lpt1.zv", false},
        {"conin$", false},
        {"conout$", false},
        {"conin$.zv", false},
        {"CONOUT$.zv", false},
        {"COM\xc2\xb9", false},
        {"com\xc2\xb2.zv", false},
        {"LPT\xc2\xb3.zv", false},
        {"lpt\xc2\xb9", false},
        {"games/con/x.zv", false},
        // Characters Windows keeps out of names.
        {"a?b.zv", false},
        {"a*b.zv", false},
        {"a<b.zv", false},
        {"a>b.zv", false},
        {"a|b.zv", false},
        {"a\"b.zv", false},
        {"a:b.zv", false},
        {"a\x01" "b", false},
        {"a\x1f" "b", false},
        {"a\x7f" "b", false},
        // Names Windows would cut to another.
        {"trailing.", false},
        {"trailing ", false},
        {"x.zv.", false},
        {"dir./x.zv", false},
        // Longer than a name may be, or not UTF-8.
        {std::string(256, 'n'), false},
        {[] {
             std::string s;
             // 128 two-byte sequences make 256 bytes, one past the limit, though the name has only
             // 128 characters.
             for (int i = 0; i < 128; i++) s += "\xc3\xa9";
             return s;
         }(), false},                                 // 256 bytes, 128 characters
        {"\xff.zv", false},
        {"caf\xc3.zv", false},                        // cut short
        {"\xc0\xaf.zv", false},                       // overlong '/'
        {"\xed\xa0\x80.zv", false},                   // a surrogate
        {"\xf4\x90\x80\x80.zv", false},               // past U+10FFFF
    };
    // A fresh empty folder, so the final is_empty check shows that every file written in the loop
    // was removed again.
    std::string root = test_home() + "/names";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.size() > 40 ? c.name.substr(0, 40) + "... (" + std::to_string(c.name.size()) + ")" : c.name);
        char path[1024];
        // Any accepted name here is nonempty, so acceptance shows as a positive length after the
        // root.
        int inside = tamu_resolve_inside(root.c_str(), "", c.name.data(), c.name.size(), path);
        EXPECT_EQ(inside > 0, c.accepted);
        if (inside <= 0) continue;
        // The file is opened for saving inside root, written with the name's own bytes and closed,
        // and the close must report 0.
        cfile *f = tamu_fopen_save(path, root.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(tamu_fwrite(c.name.data(), 1, int(c.name.size()), f), int(c.name.size()));
        EXPECT_EQ(tamu_fclose_save(f), 0);
        f = tamu_fopen_read(path, root.c_str());
        ASSERT_NE(f, nullptr);
        // The buffer is one byte longer than the name, so a file holding extra bytes would read
        // back longer and fail the comparison; resize keeps only the bytes actually read.
        std::string back(c.name.size() + 1, '\0');
        back.resize(size_t(tamu_fread(back.data(), 1, int(back.size()), f)));
        tamu_fclose(f);
        EXPECT_EQ(back, c.name);
        // Removing each file at once keeps the folder empty for the check after the loop.
        EXPECT_EQ(tamu_platform_remove(path), 0);
    }
    // Catches any file the saves left behind, under the name or beside it.
    EXPECT_TRUE(std::filesystem::is_empty(root));   // no temporary file left
}

// ---------------------------------------------------------------------------
// Folders

TEST_F(Paths, AppdataFolderUnderHome) {
    char out[1024];
    // With default settings the path sits under the test's home, and the folder it names is
    // created by the call.
    EXPECT_EQ(tamu_prefix_with_appdata_path("config.txt", out), 0);
    EXPECT_EQ(std::string(out), test_home() + "/.ostrel/tamu/config.txt");
    EXPECT_TRUE(is_directory(test_home() + "/.ostrel/tamu"));
}

TEST_F(Paths, AppdataFolderFromTheHomeOption) {
    struct Case {
        std::string home_path, expected;
    };
    // A trailing slash in the setting is not doubled, and a value starting with a space, as in the
    // third row, falls back to the default folder under home.
    const Case cases[] = {
        {test_home() + "/custom", test_home() + "/custom/log.txt"},
        {test_home() + "/slashed/", test_home() + "/slashed/log.txt"},
        {" not set", test_home() + "/.ostrel/tamu/log.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.home_path);
        std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", c.home_path.c_str());
        char out[1024];
        EXPECT_EQ(tamu_prefix_with_appdata_path("log.txt", out), 0);
        EXPECT_EQ(out, c.expected);
#ifndef _WIN32   // Windows uses the home option's folder as it is, creating nothing
        // The folder part of the expected path, up to its last slash, must exist after the call.
        EXPECT_TRUE(is_directory(c.expected.substr(0, c.expected.rfind('/'))));
#endif
    }
}

TEST_F(Paths, AppdataFolderWithoutHomeIsTheName) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.AppdataFolderFallsBackToTheProfileThenTheProgramFolder";
#else
    // HOME set but empty, not unset, gives the bare name with no folder before it.
    ScopedEnv home("HOME", "");
    char out[1024];
    tamu_prefix_with_appdata_path("config.txt", out);
    EXPECT_STREQ(out, "config.txt");
#endif
}

TEST_F(Paths, FolderPathsThatDoNotFitFail) {
    // A 1000-byte name plus any folder path goes past the 1023 bytes a result can hold.
    std::string name(1000, 'n');
    std::string long_folder = test_home() + "/" + std::string(100, 'f');
    char out[1024] = "x";
    EXPECT_NE(tamu_prefix_with_appdata_path(name.c_str(), out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_NE(tamu_prefix_with_desktop_path(name.c_str(), out), 0);
    EXPECT_STREQ(out, "");
    // 1023 bytes of name leave no room for the program folder before them.
    EXPECT_NE(tamu_prefix_with_program_path(std::string(1023, 'p').c_str(), out), 0);
    EXPECT_STREQ(out, "");

    // The home option is used here, so its longer folder also overflows.
    std::snprintf(cconfig.home_path, sizeof cconfig.home_path, "%s", long_folder.c_str());
    EXPECT_NE(tamu_prefix_with_appdata_path(name.c_str(), out), 0);
    EXPECT_STREQ(out, "");

#ifndef _WIN32   // the Linux rule; Windows: win32_path_test.cpp
    // With the option cleared, HOME is used; 1021 bytes of home plus "/" and a folder under it
    // overflow even with a short name.
    std::string long_home = "/" + std::string(1020, 'h');
    cconfig.home_path[0] = 0;
    ScopedEnv home("HOME", long_home.c_str());
    EXPECT_NE(tamu_prefix_with_appdata_path("config.txt", out), 0);
    EXPECT_STREQ(out, "");
#endif
}

TEST_F(Paths, DesktopFolder) {
    char out[1024];
#ifndef _WIN32
    // A home of its own and XDG_CONFIG_HOME unset, so no user-dirs file is found and the default
    // Desktop folder is used and created.
    std::string home = test_home() + "/desktop_home";
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
    // A home without a desktop folder gets one.
    EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0);
    EXPECT_EQ(std::string(out), home + "/Desktop/shot.png");
    EXPECT_TRUE(is_directory(home + "/Desktop"));
#else
    EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0);
    EXPECT_EQ(std::string(out), test_home() + "/Desktop/shot.png");
#endif

    std::string desk = test_home() + "/pictures";
    // The desktop_path setting takes the place of the home's desktop folder, and the call creates
    // it.
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", desk.c_str());
    EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0);
    EXPECT_EQ(std::string(out), desk + "/shot.png");
    EXPECT_TRUE(is_directory(desk));

#ifndef _WIN32   // the Linux rule; Windows: win32_path_test.cpp
    // With neither the setting nor HOME, the result is the bare name.
    cconfig.desktop_path[0] = 0;
    ScopedEnv no_home("HOME", nullptr);
    tamu_prefix_with_desktop_path("shot.png", out);
    EXPECT_STREQ(out, "shot.png");
#endif
}

#ifndef _WIN32
// The desktop folder named by the user's xdg-user-dirs file.
TEST_F(Paths, DesktopFolderOfTheUserDirsFile) {
    std::string home = test_home() + "/xdg_home";
    // XDG_CONFIG_HOME unset makes the call read the file under home's .config folder.
    ScopedEnv home_env("HOME", home.c_str());
    ScopedEnv config_env("XDG_CONFIG_HOME", nullptr);
    struct Case {
        // The expected part is appended to home, so "" means the desktop is home itself.
        const char *file, *expected;   // expected folder under home ("" = home itself)
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/Schreibtisch"},
        {"# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n"
         "  XDG_DESKTOP_DIR=\"$HOME/my \\\"desk\\\"/inner/\"\n", "/my \"desk\"/inner"},   // made with its parents
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},   // the desktop is the home folder
        {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", "/b"},   // the last line counts
        {"XDG_DESKTOP_DIR=\"Desktop\"\n", "/Desktop"},        // relative: not allowed, the default
        {"XDG_DESKTOP_DIR=\"$HOMEX/desk\"\n", "/Desktop"},    // not $HOME
        {"XDG_DESKTOP_DIR=\"$HOME/open\n", "/Desktop"},        // no closing quote
        {"XDG_DESKTOP_DIR=$HOME/bare\n", "/Desktop"},           // unquoted
    };
    for (const Case &c : cases) {
        // Each case starts from an empty home whose only content is a .config folder; the single
        // quotes keep the shell from splitting the path.
        std::system(("rm -rf '" + home + "' && mkdir -p '" + home + "/.config'").c_str());
        write_file(home + "/.config/user-dirs.dirs", c.file);
        char out[1024];
        EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0) << c.file;
        std::string folder = home + c.expected;
        EXPECT_EQ(std::string(out), folder + "/shot.png") << c.file;
        // The folder named in the file is created when missing, along with its parents, as the "my
        // \"desk\"/inner" row shows.
        EXPECT_TRUE(is_directory(folder)) << c.file;
    }

    // An absolute path, from the file in $XDG_CONFIG_HOME.
    std::string config = test_home() + "/xdg_config";
    std::string absolute = test_home() + "/xdg_elsewhere/desk";
    std::system(("rm -rf '" + config + "' '" + absolute + "' && mkdir -p '" + config + "'").c_str());
    // A value that is an absolute path is used as it stands rather than appended to home.
    write_file(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + absolute + "\"\n");
    // Setting XDG_CONFIG_HOME makes the call read user-dirs.dirs from that folder instead of
    // home's .config.
    ScopedEnv config_set("XDG_CONFIG_HOME", config.c_str());
    char out[1024];
    EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0);
    EXPECT_EQ(std::string(out), absolute + "/shot.png");
    EXPECT_TRUE(is_directory(absolute));

    // The desktop_path setting comes first.
    std::string set = test_home() + "/xdg_setting";
    // The setting is preferred even though a user-dirs file is still in place.
    std::snprintf(cconfig.desktop_path, sizeof cconfig.desktop_path, "%s", set.c_str());
    EXPECT_EQ(tamu_prefix_with_desktop_path("shot.png", out), 0);
    EXPECT_EQ(std::string(out), set + "/shot.png");
}
#endif

TEST_F(Paths, ProgramFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.ProgramFolderIsTheModuleFolderWithForwardSlashes";
#else
    char exe[1024];
    // readlink does not write a terminator, so at most sizeof exe - 1 bytes are read and the
    // terminator is placed at n.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    // The folder keeps its trailing slash, so the expected path is that folder with the name
    // appended directly.
    std::string folder(exe, std::strrchr(exe, '/') + 1);
    char out[1024];
    EXPECT_EQ(tamu_prefix_with_program_path("data.pod", out), 0);
    EXPECT_EQ(std::string(out), folder + "data.pod");
#endif
}

TEST_F(Paths, ProgramFileAndPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.ProgramFolderIsTheModuleFolderWithForwardSlashes";
#else
    char exe[1024];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    char out[1024];
    // The full path of the running program, the same /proc/self/exe gives.
    EXPECT_EQ(tamu_get_program_filename(out), 0);
    EXPECT_STREQ(out, exe);

    std::string file = test_home() + "/runme";
    write_file(file, "x");
    struct stat st;
    // The mode is compared through 07777, the permission bits alone. chmod does not apply the
    // umask, so the bits set are the bits read.
    for (int mode : {0775, 0640}) {
        EXPECT_EQ(tamu_chmod(file.c_str(), mode), 0);
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), mode);
    }
    // A missing file and an empty path both give a nonzero result.
    EXPECT_NE(tamu_chmod((test_home() + "/absent").c_str(), 0775), 0);
    EXPECT_NE(tamu_chmod("", 0775), 0);
#endif
}

TEST_F(Paths, MkdirUsesMode0755AndSaysWhenItCannot) {
#ifdef _WIN32
    GTEST_SKIP() << "the Linux rule; Windows: WinPaths.MkdirCreatesOneFolderAndSaysWhenItCannot";
#else
    // A zero umask makes the created folder's bits show exactly the mode tamu_mkdir asks for; the
    // old mask is put back before the check.
    mode_t old = umask(0);
    std::string dir = test_home() + "/made";
    rmdir(dir.c_str());
    EXPECT_EQ(tamu_mkdir(dir.c_str()), 0);
    // A folder that already exists counts as success.
    EXPECT_EQ(tamu_mkdir(dir.c_str()), 0);  // already there
    EXPECT_NE(tamu_mkdir((test_home() + "/no/such/parent").c_str()), 0);
    write_file(test_home() + "/plain", "x");
    // A file with the same name is in the way, which is a failure, unlike an existing folder.
    EXPECT_NE(tamu_mkdir((test_home() + "/plain").c_str()), 0);  // a file is in the way
    EXPECT_NE(tamu_mkdir(""), 0);
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The failed call for "no/such/parent" made none of the missing parents.
    EXPECT_FALSE(is_directory(test_home() + "/no"));
#endif
}

TEST_F(Paths, FileAndDirectoryExist) {
    std::string file = test_home() + "/present.txt";
    write_file(file, "x");
    EXPECT_EQ(tamu_file_exists(file.c_str()), 1);
    EXPECT_EQ(tamu_file_exists((test_home() + "/absent.txt").c_str()), 0);
    // The file is opened on the virtual disk by its bare name and is then found under "carts/".
    tamu_fopen_vdisk("packed.zv", "w");
    EXPECT_EQ(tamu_file_exists("carts/packed.zv"), 1);  // the virtual disk counts

    EXPECT_EQ(tamu_directory_exists(test_home().c_str()), 1);
    // A plain file is not a folder.
    EXPECT_EQ(tamu_directory_exists(file.c_str()), 0);
    EXPECT_EQ(tamu_directory_exists((test_home() + "/absent").c_str()), 0);
}

// A symbolic link at `at` to `to` (Windows: a reparse point, where the
// system lets the test make one).
bool make_link(const std::string &to, const std::string &at, bool folder) {
#ifdef _WIN32
    // Converts UTF-8 to UTF-16 with a length of -1, so the count includes the terminator; n - 1
    // drops it, and a failed conversion gives an empty string. Forward slashes become backslashes.
    auto wide = [](const std::string &text) {
        std::wstring out(text.size() + 1, L'\0');
        int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), int(out.size()));
        out.resize(n > 0 ? size_t(n - 1) : 0);
        for (wchar_t &c : out)
            if (c == L'/') c = L'\\';
        return out;
    };
    // The flag is given by its number, with the name it has in the Windows headers beside it.
    const DWORD unprivileged = 2;   // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // (wine says it made one and makes nothing)
    return CreateSymbolicLinkW(wide(at).c_str(), wide(to).c_str(), (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | unprivileged) &&
           (GetFileAttributesW(wide(at).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
           GetFileAttributesW(wide(at).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    // The error_code overloads report failure without throwing, so a system that refuses links
    // gives false instead of ending the test.
    std::error_code error;
    if (folder)
        std::filesystem::create_directory_symlink(to, at, error);
    else
        std::filesystem::create_symlink(to, at, error);
    return !error;
#endif
}

// Where a write lands: inside the folder unless a link on the way (a
// folder of the path, or the name itself) leads out, or leads nowhere.
TEST_F(Paths, WritesStayInsideTheirFolderThroughLinks) {
    namespace fs = std::filesystem;
    // Builds a folder with a file and a subfolder, and a sibling "outside" with a file and a
    // subfolder, all under a fresh base.
    std::string base = test_home() + "/stays";
    fs::remove_all(base);
    fs::create_directories(base + "/folder/sub");
    fs::create_directories(base + "/outside/deep");
    write_file(base + "/folder/file", "");
    write_file(base + "/outside/file", "");
    std::string folder = base + "/folder";
    struct {
        const char *path;   // under base
        // Results without links: paths under the folder count as inside whether or not the name
        // exists, but a missing parent such as "gone" gives 0, as does a ".." path leading out.
        int inside;
    } plain[] = {
        {"folder/file", 1}, {"folder/new", 1},      {"folder/sub/new", 1}, {"folder/sub/", 1},
        {"folder/sub", 1},  {"folder/gone/new", 0}, {"outside/file", 0},   {"folder/../outside/new", 0},
    };
    for (const auto &c : plain)
        EXPECT_EQ(tamu_write_stays_inside(folder.c_str(), (base + "/" + c.path).c_str()), c.inside) << c.path;
    // An empty folder never counts as containing anything.
    EXPECT_EQ(tamu_write_stays_inside("", (base + "/folder/file").c_str()), 0);
    // A folder that does not exist gives 0 even for a path under it.
    EXPECT_EQ(tamu_write_stays_inside((base + "/nowhere").c_str(), (base + "/nowhere/file").c_str()), 0);

    // Whether links can be made is judged by the first one; later failures are errors.
    if (!make_link(base + "/outside/file", folder + "/out", false)) GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(make_link(folder + "/file", folder + "/in", false));
    ASSERT_TRUE(make_link(base + "/outside/none", folder + "/dangling", false));
    ASSERT_TRUE(make_link(base + "/outside/deep", folder + "/away", true));
    ASSERT_TRUE(make_link(folder + "/sub", folder + "/near", true));
    // "alias" is a folder link to the folder itself.
    ASSERT_TRUE(make_link(folder, base + "/alias", true));
    struct {
        const char *folder, *path;
        // With links: a link named in the folder counts only if its target is inside, so "out",
        // "away" and the dangling link give 0. "alias/new" and "folder/new" count for either
        // spelling of the folder, so both sides are compared after the links are followed.
        int inside;
    } linked[] = {
        {"folder", "folder/out", 0},       {"folder", "folder/in", 1},         {"folder", "folder/dangling", 0},
        {"folder", "folder/away/new", 0},  {"folder", "folder/away", 0},       {"folder", "folder/near/new", 1},
        {"alias", "alias/new", 1},         {"alias", "folder/new", 1},         {"folder", "alias/out", 0},
    };
    for (const auto &c : linked)
        EXPECT_EQ(tamu_write_stays_inside((base + "/" + c.folder).c_str(), (base + "/" + c.path).c_str()), c.inside)
            << c.folder << " " << c.path;
}

// ---------------------------------------------------------------------------
// Directory search

class PathsFind : public Paths {
  protected:
    std::string dir;
    void SetUp() override {
        Paths::SetUp();
        // Entries: two files with the suffix in different cases, one without it, one named "zv"
        // that is shorter than the suffix, and a folder with the suffix.
        dir = test_home() + "/carts";
        tamu_mkdir(dir.c_str());
        write_file(dir + "/game.zv", "12345");
        write_file(dir + "/LOUD.ZV", "1");
        write_file(dir + "/notes.txt", "");
        write_file(dir + "/zv", "");  // shorter than the suffix
        tamu_mkdir((dir + "/folder.zv").c_str());
    }
    // Lists every entry the search returns: tamu_find_first and tamu_find_next return 0 while an
    // entry is found. Closing must report 0 and leave dir null.
    std::set<std::string> find_all(const char *pattern, uint32_t mask) {
        std::set<std::string> names;
        cfind search;
        for (int r = tamu_find_first(dir.c_str(), pattern, &search, mask); r == 0; r = tamu_find_next(&search))
            names.insert(search.name);
        EXPECT_EQ(tamu_find_close(&search), 0);
        EXPECT_EQ(search.dir, nullptr);
        return names;
    }
};

TEST_F(PathsFind, SuffixFilterIgnoresCaseAndMaskSelectsKinds) {
    const uint32_t any = TAMU_FIND_FILE | TAMU_FIND_DIRECTORY;
    // The suffix is compared without regard to case, so both "game.zv" and "LOUD.ZV" match "*.ZV";
    // the mask keeps files only.
    EXPECT_EQ(find_all("*.ZV", TAMU_FIND_FILE), (std::set<std::string>{"game.zv", "LOUD.ZV"}));
    EXPECT_EQ(find_all("*.zv", any), (std::set<std::string>{"game.zv", "LOUD.ZV", "folder.zv"}));
    EXPECT_EQ(find_all("*.zv", TAMU_FIND_DIRECTORY), (std::set<std::string>{"folder.zv"}));
    // "*" with both kinds includes the "." and ".." entries.
    EXPECT_EQ(find_all("*", any),
              (std::set<std::string>{".", "..", "game.zv", "LOUD.ZV", "notes.txt", "zv", "folder.zv"}));
    // A pattern without a leading '*' lists everything.
    EXPECT_EQ(find_all("game.zv", TAMU_FIND_FILE),
              (std::set<std::string>{"game.zv", "LOUD.ZV", "notes.txt", "zv"}));
    EXPECT_EQ(find_all("*.png", any), std::set<std::string>{});
}

TEST_F(PathsFind, FoundEntriesCarrySizeModeAndTime) {
    // Sets both access and change time to a known value, which search.time must report.
    utimbuf times{1700000000, 1700000000};
    utime((dir + "/game.zv").c_str(), &times);
    cfind search;
    ASSERT_EQ(tamu_find_first(dir.c_str(), "*game.zv", &search, TAMU_FIND_FILE), 0);
    EXPECT_STREQ(search.name, "game.zv");
    // "12345" was written in SetUp, so the size is 5.
    EXPECT_EQ(search.size, 5u);
    EXPECT_TRUE(search.mode & TAMU_FIND_FILE);
    EXPECT_EQ(search.time, 1700000000);
    // Only one entry matches, so the next call reports none with 1.
    EXPECT_EQ(tamu_find_next(&search), 1);
    tamu_find_close(&search);
    // After closing, searching on returns 1 instead of reading a closed folder.
    EXPECT_EQ(tamu_find_next(&search), 1);  // closed
}

TEST_F(PathsFind, FoldersThatCannotBeListedFail) {
    cfind search;
    // A missing folder fails with 1 and leaves dir null, and closing it afterwards is still
    // allowed.
    EXPECT_EQ(tamu_find_first((dir + "/absent").c_str(), "*", &search, TAMU_FIND_FILE), 1);
    EXPECT_EQ(search.dir, nullptr);
    tamu_find_close(&search);

#ifndef _WIN32   // Windows' ANSI calls cannot make a folder with so long a path
    // A real folder whose path is over 255 characters: refused, never
    // listed under a cut (and so different) path.
    std::string deep = dir;
    // Appends 41-byte components, creating each, until the path is over 300 bytes.
    while (deep.size() <= 300) {
        deep += "/" + std::string(40, 'd');
        tamu_mkdir(deep.c_str());
    }
    write_file(deep + "/inside.zv", "");
    ASSERT_TRUE(is_directory(deep));
    // The folder exists but its path is over 255 bytes, so the search fails, and
    // tamu_directory_exists also reports 0.
    EXPECT_EQ(tamu_find_first(deep.c_str(), "*", &search, TAMU_FIND_FILE), 1);
    EXPECT_EQ(search.dir, nullptr);
    tamu_find_close(&search);
    EXPECT_EQ(tamu_directory_exists(deep.c_str()), 0);
#endif
    // A pattern over 300 bytes makes the search fail too.
    EXPECT_EQ(tamu_find_first(dir.c_str(), ("*" + std::string(300, 'z')).c_str(), &search, TAMU_FIND_FILE), 1);
    tamu_find_close(&search);
}

// ---------------------------------------------------------------------------
// Dates

TEST_F(Paths, DatesInLocalTime) {
    // A fixed zone and tzset make local time equal UTC, so the constant's date and time are known.
    ScopedEnv tz("TZ", "UTC");
    tzset();
    const int64_t december_9_2026_noon = 1796817600;
    int y = 0, m = 0, d = 0;
    // The date comes back packed as y * 10000 + m * 100 + d, and the separate outputs are
    // optional, as the null call shows.
    EXPECT_EQ(tamu_get_date_at(december_9_2026_noon, &y, &m, &d), 20261209);
    EXPECT_EQ(y, 2026);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(tamu_get_date_at(december_9_2026_noon, nullptr, nullptr, nullptr), 20261209);
    char text[32];
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds, so noon becomes 13:02:03.
    tamu_print_date(december_9_2026_noon + 3723, text);
    EXPECT_STREQ(text, "2026-12-09 13:02:03");

    // The current date, checked against the clock on both sides.
    int before = tamu_get_date_at(std::time(nullptr), nullptr, nullptr, nullptr);
    // Reading the clock on both sides lets the check pass even when the date changes between the
    // three calls.
    int now = tamu_get_date(&y, &m, &d);
    int after = tamu_get_date_at(std::time(nullptr), nullptr, nullptr, nullptr);
    EXPECT_TRUE(now == before || now == after);
    EXPECT_EQ(now, y * 10000 + m * 100 + d);
}

}  // namespace
