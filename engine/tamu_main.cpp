// Process start-up, the main loop, shut-down, the library options and the log.
#include "tamu.h"
#include "tamu_file_platform.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Zeroed by tamu_init with memset, so its log pointer is null until open_log runs and every
// earlier tamu_debug call writes nothing.
tamu_state_record tamu_state;
tamu_upper_hooks tamu_hooks;

int tamu_inited = 0;
int tamu_console = 0;
// Nonzero ends tamu_main's loop once the current frame's pump is done; tamu_readkey also gives up
// its wait on it and returns 0.
volatile int tamu_quit = 0;
int tamu_exit_status = 0;
// While 0 (the window hidden, minimized or unfocused), each tamu_handle_messages call pumps ten
// extra times before its own pump.
int tamu_system_active = 1;
// Set around tamu_process_gui so that a tamu_handle_messages reached from inside it (tamu_readkey
// pumps while it waits) skips the GUI rather than running it inside itself.
int tamu_processing_gui = 0;
int tamu_argc = 0;
char **tamu_argv = nullptr;
char tamu_argv0[512];
int tamu_start_time = 0;
int tamu_debug_indentation = 0;
char tamu_debug_string[4096];
int tamu_items_created = 0;
// Written at the end of every tamu_handle_messages; tamu_get_mouse_deltas measures movement from
// here.
int tamu_last_mouse_x = 0, tamu_last_mouse_y = 0;

// Takes effect only before tamu_init, which copies it into both the application and the window
// title.
static char pending_application_title[256] = "tamu";

// snprintf with "%s" cuts the text to capacity - 1 characters and ends it with a null; a null text
// gives an empty string.
static void copy_text(char *out, int capacity, const char *text) {
    std::snprintf(out, capacity, "%s", text ? text : "");
}

void tamu_set_application_title(const char *title) {
    // Ignored once initialized: the titles were already copied from the pending one.
    if (tamu_inited) return;
    copy_text(pending_application_title, sizeof pending_application_title, title);
}

void tamu_set_window_title(const char *title) {
    // A null title drops the pointer instead of copying, leaving window_title_text null.
    if (!title) {
        tamu_state.window_title_text = nullptr;
        return;
    }
    copy_text(tamu_state.window_title, sizeof tamu_state.window_title, title);
    tamu_state.window_title_text = tamu_state.window_title;
}

void tamu_set_argv0(const char *text) { copy_text(tamu_argv0, sizeof tamu_argv0, text); }

void tamu_set_paused(int value) { tamu_state.paused = value; }

void tamu_reset_timer() { tamu_start_time = tamu_get_time(); }

int tamu_get_elapsed_time() {
    int elapsed = tamu_get_time() - tamu_start_time;
    // A negative difference means the clock went back past the start, so the timer restarts and
    // this call reports 0.
    if (elapsed < 0) {
        tamu_reset_timer();
        return 0;
    }
    return elapsed;
}

int tamu_console_program() {
    tamu_console = 1;
    return 0;
}

void tamu_skip_frame() {}
void tamu_set_application_icon() {}

// ---------------------------------------------------------------------------
// The log

// The log of one run holds at most this much (a cart that fails a call
// over and over would otherwise fill the disk with the same line); then
// one line says so and the rest of the run's lines are left out.
constexpr long LOG_LIMIT = 4L << 20;
constexpr const char *LOG_FULL = "\n[the log is full: the rest of this run's lines are left out]\n";
// With full_at, marks the stream that got the full notice: writes to it are dropped while its
// position is at or past full_at.
static FILE *full_log = nullptr;   // the stream that is full
static long full_at = 0;            // its length then

void tamu_debug(const char *text) {
    FILE *log = tamu_state.log;
    if (!log || !text) return;
    long at = std::ftell(log);
    if (at < 0) at = 0;
    // (A new log, or the same stream started again, is not full.)
    if (log == full_log && at >= full_at) return;
    size_t length = std::strlen(text);
    // Estimates the bytes this call writes: an over-long text only writes the short notice, and
    // each indentation level adds two spaces; LOG_FULL's length is added on top so that the notice
    // still fits under LOG_LIMIT.
    long needed = long(length > 512 ? 25 : length) + 2L * tamu_debug_indentation;
    if (at + needed + long(std::strlen(LOG_FULL)) > LOG_LIMIT) {
        std::fputs(LOG_FULL, log);
        std::fflush(log);
        full_log = log;
        full_at = std::ftell(log);
        return;
    }
    if (length > 512) {
        std::fputs("[debug string too long!]\n", log);
        std::fflush(log);
        return;
    }
    // A leading '<' closes a level before printing and a leading '>' opens one after, so
    // ">tamu_init\n" prints at depth 0 and the lines after it at depth 1 until "<ok\n" brings
    // depth back to 0.
    if (text[0] == '<') {
        if (tamu_debug_indentation > 0) tamu_debug_indentation--;
        text++;
    }
    for (int i = 0; i < tamu_debug_indentation; i++) std::fputs("  ", log);
    bool open_level = false;
    if (text[0] == '>') {
        open_level = true;
        text++;
    }
    std::fputs(text, log);
    std::fflush(log);
    if (open_level) tamu_debug_indentation++;
}

void tamu_debugf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the result at 4095 characters; tamu_debug then replaces anything over 512
    // with its notice.
    std::vsnprintf(tamu_debug_string, sizeof tamu_debug_string, format, args);
    va_end(args);
    tamu_debug(tamu_debug_string);
}

// ---------------------------------------------------------------------------
// Library options

namespace {
enum option_kind { OPT_INT, OPT_TEXT, OPT_RECT, OPT_TIMEOUT, OPT_FLAG };
struct option_entry {
    const char *keyword;
    option_kind kind;
    // Points at a single int for OPT_INT, OPT_TIMEOUT and OPT_FLAG, and at four ints for OPT_RECT.
    int *field;          // integer options
    char *text;          // text options (1024 characters)
};
}  // namespace

static const option_entry *option_table(int *count) {
    // Static so that its pointers into cconfig stay valid between calls. Keywords are matched as
    // prefixes of the argument, so "-sound_volume" matches both "sound_volume" and "sound"; both
    // point at the same field, and the later entry wins.
    static option_entry table[] = {
        {"width", OPT_INT, &cconfig.window_size[0], nullptr},
        {"height", OPT_INT, &cconfig.window_size[1], nullptr},
        {"show_fps", OPT_INT, &cconfig.show_fps, nullptr},
        {"windowed", OPT_INT, &cconfig.windowed, nullptr},
        {"window_x", OPT_INT, &cconfig.window_position[0], nullptr},
        {"window_y", OPT_INT, &cconfig.window_position[1], nullptr},
        {"frameless", OPT_INT, &cconfig.frameless, nullptr},
        {"fullscreen_method", OPT_INT, &cconfig.fullscreen_method, nullptr},
        {"frame_sleep_ms", OPT_INT, &cconfig.frame_sleep_ms, nullptr},
        {"sound_volume", OPT_INT, &cconfig.sound_volume, nullptr},
        {"sound", OPT_INT, &cconfig.sound_volume, nullptr},
        {"music_volume", OPT_INT, &cconfig.music_volume, nullptr},
        {"music", OPT_INT, &cconfig.music_volume, nullptr},
        {"mix_buffer_size", OPT_INT, &cconfig.mix_buffer_size, nullptr},
        {"software_blit", OPT_INT, &cconfig.software_blit, nullptr},
        {"home", OPT_TEXT, nullptr, cconfig.home_path},
        {"desktop", OPT_TEXT, nullptr, cconfig.desktop_path},
        {"pixel_perfect", OPT_INT, &cconfig.pixel_perfect, nullptr},
        {"draw_rect", OPT_RECT, cconfig.draw_rect, nullptr},
        {"timeout", OPT_TIMEOUT, &cconfig.timeout, nullptr},
        {"headless", OPT_FLAG, &cconfig.headless, nullptr},
    };
    *count = sizeof table / sizeof table[0];
    return table;
}

int tamu_library_option(const char *arg) {
    if (!arg || arg[0] != '-') return 0;
    int count;
    const option_entry *table = option_table(&count);
    for (int k = 0; k < count; k++)
        if (std::strncmp(arg + 1, table[k].keyword, std::strlen(table[k].keyword)) == 0) return 1;
    return 0;
}

void tamu_process_arguments(int argc, char **argv) {
    if (argc < 2 || !argv) return;
    int count;
    const option_entry *table = option_table(&count);
    const option_entry *pending = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!arg) break;
        // A word starting with '|', '&' or '>' ends the scan; nothing after it is read.
        if (arg[0] == '|' || arg[0] == '&' || arg[0] == '>') break;
        // An option word only selects the field; the next word that does not start with '-' is its
        // value. A value with no option before it is skipped.
        if (arg[0] == '-') {
            pending = nullptr;
            for (int k = 0; k < count; k++)
                if (std::strncmp(arg + 1, table[k].keyword, std::strlen(table[k].keyword)) == 0)
                    pending = &table[k];
            continue;
        }
        if (!pending) continue;
        int value = 0;
        switch (pending->kind) {
        case OPT_INT:
            // A word that is not a number sets the field to 0.
            if (std::sscanf(arg, "%d", &value) != 1) value = 0;
            *pending->field = value;
            break;
        case OPT_TEXT:
            copy_text(pending->text, 1024, arg);
            break;
        case OPT_RECT:
            // Missing parts keep these defaults: "10,20" gives 10, 20, 4096, 4096.
            pending->field[0] = 0;
            pending->field[1] = 0;
            pending->field[2] = 4096;
            pending->field[3] = 4096;
            std::sscanf(arg, "%d,%d,%d,%d", &pending->field[0], &pending->field[1],
                        &pending->field[2], &pending->field[3]);
            break;
        case OPT_TIMEOUT:
            if (std::sscanf(arg, "%d", &value) != 1) value = 0;
            // Clamped to 1..240: "0" or "abc" gives 1, "500" gives 240.
            if (value < 1) value = 1;
            if (value > 240) value = 240;
            *pending->field = value;
            break;
        case OPT_FLAG:
            *pending->field = 1;
            break;
        }
        // Each option takes one value: "-width 800 600" sets the width to 800 and skips 600.
        pending = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Start-up and shut-down

// The folder named with -home holds everything the program keeps: it is
// made with its parents when it is not there yet, and a folder that cannot
// be made stops the start with one message rather than a run that keeps
// nothing.
static void use_home_folder() {
    if (!tamu_path_is_set(cconfig.home_path) || tamu_make_folders(cconfig.home_path) == 0) return;
    const char *title = pending_application_title;
    std::fprintf(stderr, "%s: could not create folder %s (named with -home)\n", title, cconfig.home_path);
    std::fflush(stderr);
    // %.900s keeps the message within tamu_debug_string's 4096 bytes.
    std::snprintf(tamu_debug_string, sizeof tamu_debug_string, "could not create folder %.900s (named with -home)",
                  cconfig.home_path);
    tamu_show_startup_error(tamu_debug_string);
    std::exit(1);
}

static void open_log() {
    char path[1024];
    tamu_prefix_with_appdata_path("log.txt", path);
    // Opened with "wb", so each run starts a new log.
    tamu_state.log = tamu_platform_fopen(path, "wb");
}

// Parses the command line twice: the first pass only learns -home so that the folder and the log
// can be set up; the second comes after the saved settings are loaded and the snapshot is kept, so
// the options override the file for this run alone.
int tamu_init() {
    if (tamu_inited) return 0;
    tamu_items_created = 0;
    std::memset(&tamu_state, 0, sizeof tamu_state);
    tamu_debug_indentation = 0;
    copy_text(tamu_state.application_title, 256, pending_application_title);
    copy_text(tamu_state.window_title, 256, pending_application_title);
    tamu_state.window_title_text = tamu_state.window_title;

    tamu_config_default();
    if (tamu_argc > 0 && tamu_argv) tamu_process_arguments(tamu_argc, tamu_argv);
    use_home_folder();
    open_log();
    tamu_debug(">tamu_init\n");
#ifdef _WIN32
    tamu_debug("platform: Windows\n");
#else
    tamu_debug("platform: Linux\n");
#endif
    // The first pass was only for the folder: the snapshot that is saved
    // at exit must hold the defaults and the file, never the options of
    // this run (even where the file has no line of its own).
    char home_path[sizeof cconfig.home_path];
    std::memcpy(home_path, cconfig.home_path, sizeof home_path);
    // Back to the defaults, keeping only the home path, so that tamu_config_load reads from the
    // folder named with -home.
    tamu_config_default();
    std::memcpy(cconfig.home_path, home_path, sizeof home_path);
    tamu_config_load();
    // cconfig0 holds the settings as loaded, before this run's options are applied.
    cconfig0 = cconfig;
    tamu_config_keep_snapshot();
    if (tamu_argc > 0 && tamu_argv) {
        tamu_process_arguments(tamu_argc, tamu_argv);
        // Options get the same ranges as the file.
        tamu_config_clamp();
    }
    if (cconfig.headless) tamu_platform_attach_console();

    // A console program skips the system, GUI, keys, text, video, mouse and controller start-up.
    if (!tamu_console) {
        tamu_debug("tamu_system_init\n");
        tamu_system_init();
        tamu_debug("tamu_reset_timer\n");
        tamu_start_time = tamu_get_time();
        tamu_debug("tamu_gui_init\n");
        tamu_gui_init();
        tamu_debug("tamu_keys_init\n");
        tamu_keys_init();
        tamu_debug("tamu_text_init\n");
        tamu_text_init();
        tamu_debug("tamu_video_init\n");
        tamu_video_init();
        tamu_debug("tamu_mouse_init\n");
        tamu_mouse_init();
        tamu_debug("tamu_joystick_init\n");
        tamu_joystick_init();
    }
    tamu_srand(0);
    // Saturates at INT_MAX rather than overflowing.
    if (cconfig.sessions < INT_MAX) cconfig.sessions++;
    tamu_debug("<ok\n");
    // Set last: tamu_set_application_title stops taking effect from here.
    tamu_inited = 1;
    return 0;
}

static void shut_down() {
    // Cleared first, so that a tamu_exit reached again during shut-down returns at once. The log
    // stays open until the last step so that every step is logged.
    tamu_inited = 0;
    tamu_debug(">tamu_exit\n");
    tamu_debug("cmusic_stop\n");
    if (tamu_hooks.music_stop) tamu_hooks.music_stop();
    tamu_debug("tamu_main_exit\n");
    tamu_main_exit();
    tamu_debug("tamu_config_save\n");
    tamu_config_save();
    tamu_debug("tamu_sound_exit\n");
    if (tamu_hooks.sound_exit) tamu_hooks.sound_exit();
    tamu_debug("tamu_video_exit\n");
    tamu_video_exit();
    tamu_debug("tamu_joystick_exit\n");
    tamu_joystick_exit();
    tamu_debug("tamu_system_exit\n");
    if (!tamu_console) {
        tamu_text_exit();
        tamu_keys_exit();
        tamu_gui_exit();
        tamu_system_exit();
    }
    tamu_debugf("tamu_items_created: %d\n", tamu_items_created);
    tamu_debug("<ok\n");
    // Nulled after closing so that later tamu_debug calls write nothing.
    if (tamu_state.log) std::fclose(tamu_state.log);
    tamu_state.log = nullptr;
}

int tamu_exit() {
    if (tamu_inited) shut_down();
    return 0;
}

int tamu_restart() {
    if (tamu_inited) shut_down();
    // Initializes again with the arguments stored by tamu_main.
    tamu_main_init(tamu_argc, tamu_argv);
    return 0;
}

int tamu_handle_messages() {
    int result = 0;
    if (!tamu_system_active)
        for (int i = 0; i < 10; i++) tamu_handle_system_messages();
    result = tamu_handle_system_messages();
    if (!tamu_processing_gui) {
        tamu_processing_gui = 1;
        tamu_process_gui();
        tamu_processing_gui = 0;
    }
    // tamu_get_mouse leaves these alone while the window reports a zero size, so the last position
    // is kept.
    tamu_get_mouse(&tamu_last_mouse_x, &tamu_last_mouse_y, nullptr);
    if (tamu_hooks.update_music_fading) tamu_hooks.update_music_fading();
    return result;
}

int tamu_main(int argc, char **argv) {
    tamu_set_argv0(argc > 0 && argv ? argv[0] : "");
    tamu_argc = argc;
    tamu_argv = argv;
    tamu_platform_watch_quit_signals();
    tamu_main_init(argc, argv);
    // Cleared after start-up; with the do-while, at least one frame runs, and tamu_quit is checked
    // only after the pump.
    tamu_quit = 0;
    do {
        tamu_main_update();
        tamu_main_draw();
        tamu_blit_back_page();
        tamu_handle_messages();
    } while (!tamu_quit);
    if (tamu_inited) shut_down();
    return tamu_exit_status;
}

int tamu_error_needs_message_box(int windows_program, tamu_output_kind out, tamu_output_kind err, int display) {
    if (!display) return 0;
    auto shows_text = [windows_program](tamu_output_kind kind) {
        if (kind == TAMU_OUTPUT_CONSOLE) return true;
        // Redirected output is read on Windows; on Linux a program started
        // from the desktop has its output sent to a file or the journal
        // that nobody looks at.
        return windows_program && (kind == TAMU_OUTPUT_FILE || kind == TAMU_OUTPUT_PIPE);
    };
    // 1 only with a display and neither stream shown: on Linux, with stdout and stderr both going
    // to a file, gives 1; on Windows, with stdout going to a pipe, gives 0.
    return !shows_text(out) && !shows_text(err) ? 1 : 0;
}

int tamu_show_startup_error(const char *text) {
#ifdef _WIN32
    const int windows_program = 1;
#else
    const int windows_program = 0;
#endif
    if (!tamu_error_needs_message_box(windows_program, tamu_platform_output_kind(1), tamu_platform_output_kind(2),
                                      tamu_platform_display_available()))
        return 0;
    // Before tamu_init fills the state, the pending title is used.
    const char *title = tamu_state.application_title[0] ? tamu_state.application_title : pending_application_title;
    // 1 when the platform's message box call returns 0.
    return tamu_platform_message_box(title, text ? text : "") == 0 ? 1 : 0;
}

[[noreturn]] void tamu_fatal_error(const char *message) {
    const char *sdl_error = tamu_platform_error();
    if (sdl_error && sdl_error[0]) {
        std::printf("SDL Error: %s\n", sdl_error);
        // Cleared after printing so that the same platform error is not reported again.
        tamu_clear_platform_error();
    }
    std::printf("\n\n** FATAL ERROR: %s\n\n", message ? message : "");
    std::fflush(stdout);
    std::snprintf(tamu_debug_string, sizeof tamu_debug_string, "\n\n** FATAL ERROR: %.400s\n\n",
                  message ? message : "");
    tamu_debug(tamu_debug_string);
    std::snprintf(tamu_debug_string, sizeof tamu_debug_string, "** FATAL ERROR: %.400s", message ? message : "");
    tamu_show_startup_error(tamu_debug_string);
    // If shutting down reaches tamu_fatal_error again, the nested call skips tamu_exit and goes
    // straight to exit(1).
    static int exiting = 0;
    if (!exiting) {
        exiting = 1;
        tamu_exit();
    }
    std::exit(1);
}
