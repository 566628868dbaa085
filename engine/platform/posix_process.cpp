// The command line and standard output on Linux: arguments are the bytes
// the program was given (UTF-8 by convention), and a program started from
// a terminal writes to it already.
#include "tamu.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

char **tamu_platform_arguments(int *, char **argv) { return argv; }

tamu_output_kind tamu_platform_output_kind(int stream) {
    int fd = stream == 2 ? STDERR_FILENO : STDOUT_FILENO;
    struct stat st;
    if (fstat(fd, &st) != 0) return TAMU_OUTPUT_NONE;
    if (isatty(fd)) return TAMU_OUTPUT_CONSOLE;
    if (S_ISREG(st.st_mode)) return TAMU_OUTPUT_FILE;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return TAMU_OUTPUT_PIPE;
    return TAMU_OUTPUT_DEVICE;
}

void tamu_platform_attach_console() {}

namespace {

volatile std::sig_atomic_t quit_signal = 0;

void note_quit_signal(int number) { quit_signal = number; }

}  // namespace

void tamu_platform_watch_quit_signals() {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction now;
        if (sigaction(number, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
        struct sigaction mine = {};
        mine.sa_handler = note_quit_signal;
        sigemptyset(&mine.sa_mask);
        mine.sa_flags = SA_RESTART;
        sigaction(number, &mine, nullptr);
    }
}

int tamu_platform_quit_signalled() { return quit_signal; }

static const char *set_variable(const char *name) {
    const char *value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

int tamu_platform_desktop_session() {
    return set_variable("DISPLAY") || set_variable("WAYLAND_DISPLAY") ? 1 : 0;
}

void tamu_platform_no_display_reason(char *out, int size) {
    const char *x = set_variable("DISPLAY"), *wayland = set_variable("WAYLAND_DISPLAY");
    if (!x && !wayland)
        std::snprintf(out, size_t(size), "no display (DISPLAY is not set)");
    else if (x)
        std::snprintf(out, size_t(size), "the display %s could not be opened", x);
    else
        std::snprintf(out, size_t(size), "the Wayland display %s could not be opened", wayland);
}
