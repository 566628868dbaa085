// Writes the user expects to be kept and the system refuses: each kind is
// said when it happens, at the bottom of the screen and on standard error
// with the file it could not write. Standard error says it once, until a
// write of the kind succeeds again; the bar each time the user asked for
// the write with a key, otherwise once on the same terms.
#include "shell_session.h"

#include "zorva_message_bar.h"
#include "zorva_splore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int K_S = 22;

// A folder where the file should be: no write can replace it, on every
// system.
void block(const std::string &path) {
    fs::remove_all(path);
    fs::create_directories(path);
}

TEST(RefusedWrites, EachKindIsSaidWhenItHappens) {
    fs::remove_all(appdata_path("cstore"));
    shell_session s;
    const std::string cart = test_home() + "/mine/quick.zv";
    const std::string store = appdata_path("cstore/kept.zv");
    struct Case {
        const char *what;
        std::function<void()> start;    // the cart runs, or is loaded
        std::string file;               // the file the write must make
        std::function<void()> write;    // one write of the kind
        std::string notice;             // the bar's text
        bool asked;                     // the bar says it each time
        std::string said;               // the line on standard error
    } cases[] = {
        {"Ctrl+S", [&] {
             fs::create_directories(test_home() + "/mine");
             s.run_code("function _update() end", cart.c_str());
         },
         cart, [&] { s.press(K_S, {K_LCTRL}); }, "** save failed **", true,
         "cart not saved: could not write " + tamu_platform_shown_path(cart.c_str())},
        {"cstore", [&] { s.run_code("function _update() end"); }, store,
         [&] {
             // (A cart that wrote another cart's file is held a few frames.)
             s.run_code("cstore(0, 0, 1, 'kept.zv') stored = 1 function _update() end");
             for (int i = 0; i < 100 && cart_number("stored") != 1; i++) s.pass();
             ASSERT_EQ(cart_number("stored"), 1);
         },
         "** cstore failed: could not write " + path_for_user(store.c_str()), false,
         "cstore: could not write " + tamu_platform_shown_path(store.c_str())},
        {"favourites", [] {}, appdata_path("favourites.txt"), [] { save_splore_favourites(); },
         "** favourites not saved", true,
         "favourites not saved: could not write " + tamu_platform_shown_path(appdata_path("favourites.txt").c_str())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        block(c.file);
        ::testing::internal::CaptureStderr();
        app.message_text[0] = 0;
        c.write();
        EXPECT_EQ(app.message_text, c.notice);
        app.message_text[0] = 0;
        c.write();
        EXPECT_EQ(app.message_text, c.asked ? c.notice : "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zorva: " + c.said + "\n");

        // Written again, then refused again: said again.
        ::testing::internal::CaptureStderr();
        fs::remove_all(c.file);
        c.write();
        EXPECT_TRUE(fs::is_regular_file(c.file));
        block(c.file);
        app.message_text[0] = 0;
        c.write();
        EXPECT_EQ(app.message_text, c.notice);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "zorva: " + c.said + "\n");
        fs::remove_all(c.file);
    }
}

}  // namespace
