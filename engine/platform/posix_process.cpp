// The command line and standard output on Linux: arguments are the bytes
// the program was given (UTF-8 by convention), and a program started from
// a terminal writes to it already.
#include "tamu.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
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
    else if (wayland[0] != '/' && !set_variable("XDG_RUNTIME_DIR"))
        // (Wayland finds a display by a name only in that folder.)
        std::snprintf(out, size_t(size), "the Wayland display %s could not be opened (XDG_RUNTIME_DIR is not set)",
                      wayland);
    else
        std::snprintf(out, size_t(size), "the Wayland display %s could not be opened", wayland);
}

// ---------------------------------------------------------------------------
// Standard error held while libraries are probed

namespace {

int kept_stderr = -1;        // the real standard error while a hold lasts
FILE *held_lines = nullptr;  // where the libraries' lines go meanwhile (null: /dev/null)

// A held text is a few lines; a library that writes without end is cut.
constexpr long HELD_LIMIT = 64 * 1024;
constexpr size_t HELD_LINE_LIMIT = 400;

}  // namespace

void tamu_platform_hold_stderr() {
    if (kept_stderr >= 0) return;
    std::fflush(stderr);
    // A file no one else sees, gone once closed; /dev/null when the
    // folder for temporary files takes none.
    held_lines = std::tmpfile();
    int target = held_lines ? fileno(held_lines) : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) return;
    kept_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (kept_stderr < 0 || dup2(target, STDERR_FILENO) < 0) {
        if (kept_stderr >= 0) close(kept_stderr);
        kept_stderr = -1;
        if (held_lines) std::fclose(held_lines);
        else close(target);
        held_lines = nullptr;
        return;
    }
    if (!held_lines) close(target);
}

int tamu_platform_release_stderr() {
    if (kept_stderr < 0) return 0;
    std::fflush(stderr);
    dup2(kept_stderr, STDERR_FILENO);
    close(kept_stderr);
    kept_stderr = -1;
    if (!held_lines) return 0;
    // (The lines were written to the descriptor, past stdio's buffer.)
    std::string text;
    struct stat st;
    if (fstat(fileno(held_lines), &st) == 0 && st.st_size > 0) {
        text.resize(size_t(st.st_size < HELD_LIMIT ? st.st_size : HELD_LIMIT));
        ssize_t got = pread(fileno(held_lines), &text[0], text.size(), 0);
        text.resize(got > 0 ? size_t(got) : 0);
    }
    std::fclose(held_lines);
    held_lines = nullptr;
    int lines = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at < HELD_LINE_LIMIT ? end - at : HELD_LINE_LIMIT);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            tamu_debugf("system: %s\n", line.c_str());
            lines++;
        }
        at = end + 1;
    }
    return lines;
}
