// Start-up failures that must reach the user: where the standard streams
// go, and the decision to show a message box: only where a display can
// show one, and only when neither stream shows the text where the user
// looks.
#include "tamu.h"
#include "test_util.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>

namespace {

TEST(StartupError, MessageBoxOnlyWhenNothingShowsTheText) {
    const tamu_output_kind none = TAMU_OUTPUT_NONE, console = TAMU_OUTPUT_CONSOLE, file = TAMU_OUTPUT_FILE,
                           pipe = TAMU_OUTPUT_PIPE, device = TAMU_OUTPUT_DEVICE;
    struct Case {
        int windows_program;
        tamu_output_kind out, err;
        int display;
        int box;
    };
    const Case cases[] = {
        {1, none, none, 1, 1},       // started from the desktop
        {1, device, none, 1, 1},     // output thrown away (the null device)
        {1, device, device, 1, 1},
        {1, console, none, 1, 0},    // attached to the console that started it
        {1, none, console, 1, 0},
        {1, file, none, 1, 0},       // redirected into a file
        {1, none, pipe, 1, 0},       // read by another program
        {1, pipe, pipe, 1, 0},
        {1, file, device, 1, 0},
        {1, none, none, 0, 0},       // no display (a run without a window)
        {0, none, none, 1, 1},       // Linux, started from a file manager
        {0, device, device, 1, 1},
        {0, file, file, 1, 1},       // output into a session log nobody reads
        {0, pipe, pipe, 1, 1},       // or into the system journal
        {0, console, pipe, 1, 0},    // a terminal shows it
        {0, pipe, console, 1, 0},
        {0, console, console, 1, 0},
        {0, none, none, 0, 0},       // no display
        {0, pipe, pipe, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.windows_program << " " << c.out << " " << c.err << " " << c.display);
        EXPECT_EQ(tamu_error_needs_message_box(c.windows_program, c.out, c.err, c.display), c.box);
    }
}

// Standard output sent to each kind of place in turn, as the system reports it.
class OutputKinds : public ::testing::Test {
  protected:
#ifdef _WIN32
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    void send_to(HANDLE h) { SetStdHandle(STD_OUTPUT_HANDLE, h); }
    void TearDown() override { SetStdHandle(STD_OUTPUT_HANDLE, saved); }
#else
    int saved = dup(STDOUT_FILENO);
    void send_to(int fd) {
        std::fflush(stdout);
        if (fd < 0)
            close(STDOUT_FILENO);
        else
            dup2(fd, STDOUT_FILENO);
    }
    void TearDown() override {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
#endif
};

TEST_F(OutputKinds, EachPlaceIsTold) {
    const std::string path = test_home() + "/out.txt";
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE null_device = CreateFileA("NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE read_end, write_end;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    HANDLE nothing = nullptr;
#else
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null_device = open("/dev/null", O_WRONLY);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    int write_end = ends[1];
    int nothing = -1;
#endif
    send_to(file);
    EXPECT_EQ(tamu_platform_output_kind(1), TAMU_OUTPUT_FILE);
    send_to(null_device);
    EXPECT_EQ(tamu_platform_output_kind(1), TAMU_OUTPUT_DEVICE);
    send_to(write_end);
    EXPECT_EQ(tamu_platform_output_kind(1), TAMU_OUTPUT_PIPE);
    send_to(nothing);
    EXPECT_EQ(tamu_platform_output_kind(1), TAMU_OUTPUT_NONE);
#ifdef _WIN32
    for (HANDLE h : {file, null_device, read_end, write_end}) CloseHandle(h);
#else
    for (int fd : {file, null_device, ends[0], ends[1]}) close(fd);
#endif
}

// The tests run on SDL's dummy drivers, as a run the user asked to have
// no window would: no display, so a start-up error is printed and never
// waits on a box that nobody could close. Headless runs have none either.
TEST(StartupError, NoBoxWithoutADisplay) {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(driver && std::string(driver) == "dummy");
    EXPECT_EQ(tamu_platform_display_available(), 0);
    EXPECT_EQ(tamu_show_startup_error("couldn't load data.pod"), 0);
    cconfig.headless = 1;
    EXPECT_EQ(tamu_platform_display_available(), 0);
    cconfig.headless = 0;
}

}  // namespace
