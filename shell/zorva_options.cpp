// The application state record, the command line and the application's
// keys of "config.txt".
#include "zorva_app.h"

#include "tamu.h"
#include "zorva_cart.h"
#include "zorva_splore.h"
#include "zorva_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

app_record app;
// Owned copy of the last bare word on the command line (null when there was none);
// process_arguments frees the previous copy before storing a new one.
char *auto_load_fn = nullptr;
zorva_cart *pitem[PITEM_SLOTS];
int pitems = 0;
// The clock every caller reads the time through, in milliseconds as the message bar uses it; it
// starts as tamu_get_time and, being a pointer, can be pointed at another clock.
int (*zorva_clock)() = tamu_get_time;

// The working cart always lives in the last pitem slot; the slots before it are left to other
// uses.
zorva_cart *working_cart() { return pitem[PITEM_SLOTS - 1]; }

// The slot owns its cart: putting a new cart in destroys the one it held.
void set_working_cart(zorva_cart *cart) {
    zorva_cart *&slot = pitem[PITEM_SLOTS - 1];
    // Setting the cart already held must return here, or the destroy below would free the cart
    // that is being kept.
    if (slot == cart) return;
    tamu_destroy_zorva_cart(slot);
    slot = cart;
}

// Only these fields are given defaults; every other field of app keeps the value it already has.
void set_default_app_config() {
    app.keyboard_cursor = 0;
    app.gif_length = 8;
    app.screenshot_scale = 3;
    app.gif_scale = 2;
    app.gpio_base = -1;
    app.shift_glyphs = 1;
}

// ---------------------------------------------------------------------------
// The command line

namespace {

enum option_kind { OPTION_NUMBER, OPTION_FLAG, OPTION_PARAMETER, OPTION_UNKNOWN };

// field is set only for OPTION_NUMBER entries; for the others it is null.
struct option_entry {
    const char *name;
    option_kind kind;
    int32_t *field;   // number options
};

// An argument beginning with '&', '|' or '>' ends the scan, both here and in wants_usage, so what
// follows is never read as an option or a cart name.
bool stops_scan(const char *arg) { return arg[0] == '&' || arg[0] == '|' || arg[0] == '>'; }

bool is_help(const char *arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

// Only names of OPTION_FLAG entries reach here, so any name other than "run" and "splore" is "x"
// or "exec".
void set_flag(const char *name) {
    if (std::strcmp(name, "run") == 0) {
        app.run = 1;
    } else if (std::strcmp(name, "splore") == 0) {
        app.splore = 1;
    } else {   // x, exec
        pstate.exec_mode = 1;
        app.run = 1;
        cconfig.headless = 1;
    }
}

}  // namespace

// Options take their value from the next word. For example, "-gif_len 20 game.zv" leaves pending
// on gif_len, then "20" sets gif_length to 20, then "game.zv" becomes auto_load_fn. For "-foo
// bar", "-foo" is recorded as stray and "bar" is reported with it and then swallowed.
void process_arguments(int argc, char **argv) {
    if (argc < 2 || !argv) return;
    const option_entry options[] = {
        {"joystick", OPTION_NUMBER, &app.joystick_index},
        {"run", OPTION_FLAG, nullptr},
        {"splore", OPTION_FLAG, nullptr},
        {"gif_len", OPTION_NUMBER, &app.gif_length},
        {"gui_theme", OPTION_NUMBER, &app.gui_theme},
        {"screenshot_scale", OPTION_NUMBER, &app.screenshot_scale},
        {"gif_scale", OPTION_NUMBER, &app.gif_scale},
        {"gpio_base", OPTION_NUMBER, &app.gpio_base},
        {"glitch_test", OPTION_NUMBER, &app.glitch_test},
        {"x", OPTION_FLAG, nullptr},
        {"exec", OPTION_FLAG, nullptr},
        {"p", OPTION_PARAMETER, nullptr},
    };
    // A dash word matching no entry points pending at this sentinel, so the word after it is eaten
    // as its value; this also covers the library's own options, such as "-width 640".
    const option_entry unknown = {"", OPTION_UNKNOWN, nullptr};
    const option_entry *pending = nullptr;
    // An option neither the player nor the library knows is said once (a
    // restart reads the arguments again), with the word it takes after it.
    static bool reported = false;
    const char *stray = nullptr;
    auto report_stray = [&](const char *value) {
        if (!stray || reported) return;
        if (value)
            std::fprintf(stderr, "zorva: unknown option %s: ignored, and the word after it (%s)\n", stray, value);
        else
            std::fprintf(stderr, "zorva: unknown option %s: ignored\n", stray);
        std::fflush(stderr);
        stray = nullptr;
    };
    for (int i = 1; i < argc && argv[i]; i++) {
        const char *arg = argv[i];
        if (stops_scan(arg)) break;
        // A new option flushes a stray left waiting with no value word, because the stray was
        // directly followed by another option.
        if (arg[0] == '-') {
            report_stray(nullptr);
            pending = &unknown;
            for (const option_entry &o : options)
                if (std::strcmp(arg + 1, o.name) == 0) pending = &o;
            // Help and the library's options are not reported, though pending still consumes the
            // next word.
            if (pending == &unknown && !tamu_library_option(arg) && !is_help(arg)) stray = arg;
            if (pending->kind == OPTION_FLAG) {
                set_flag(pending->name);
                pending = nullptr;
            }
            continue;
        }
        // A stray waiting from the previous word is reported with this word named as the value it
        // swallows.
        report_stray(arg);
        if (pending) {
            if (pending->kind == OPTION_NUMBER) {
                int value = 0;
                // A value that is not a number sets the field to 0 instead of leaving it
                // unchanged.
                if (std::sscanf(arg, "%d", &value) != 1) value = 0;
                *pending->field = value;
            } else if (pending->kind == OPTION_PARAMETER) {
                // The parameter of the first run: the run takes it from the
                // pending parameter.
                std::snprintf(pstate.pending_parameter, sizeof pstate.pending_parameter, "%s", arg);
            }
            pending = nullptr;
            continue;
        }
        // A word that is neither an option nor a value names the cart; with several such words,
        // the last one wins.
        size_t n = std::strlen(arg);
        char *name = static_cast<char *>(std::malloc(n + 1));
        if (!name) continue;
        std::memcpy(name, arg, n + 1);
        std::free(auto_load_fn);
        auto_load_fn = name;
        tamu_debugf("set auto_load_fn %.400s\n", auto_load_fn);
    }
    // A stray option at the very end is reported with no value; reported then silences every later
    // call.
    report_stray(nullptr);
    reported = true;
}

namespace {

const char usage_text[] =
    "usage: zorva [options] [cart]\n"
    "\n"
    "  cart                  a cart file (.zv or .zv.png) to run\n"
    "\n"
    "options of the player:\n"
    "  -run                  run the cart (a cart named alone runs too)\n"
    "  -x, -exec             run the cart at once without a window: its\n"
    "                        errors on standard output and error (not what\n"
    "                        it prints); status 0 ended, 1 error, 2 quit\n"
    "  -splore               open the cart browser at start\n"
    "  -p TEXT               parameter handed to the cart (stat(6))\n"
    "  -joystick N           player at which controllers begin (0..7)\n"
    "  -gif_len N            seconds of GIF recording kept (1..120)\n"
    "  -gui_theme N          a theme number kept in config.txt; it changes\n"
    "                        nothing the player shows\n"
    "  -screenshot_scale N   scale of screenshots (default 3)\n"
    "  -gif_scale N          scale of GIF recordings (default 2)\n"
    "  -gpio_base N          base of the GPIO pins\n"
    "  -glitch_test N        run the reset-glitch test\n"
    "\n"
    "options of the window, sound and folders:\n"
    "  -windowed N           1 to start in a window, 0 full screen\n"
    "  -width N, -height N   window size\n"
    "  -window_x N, -window_y N   window position (-1: any)\n"
    "  -frameless N          1 for a window without frame\n"
    "  -fullscreen_method N  0 maximised window, 1 desktop-sized, 2 real\n"
    "  -pixel_perfect N      1 whole-number scaling, 0 free scaling\n"
    "  -draw_rect X,Y,W,H    fixed place of the picture in the window\n"
    "  -software_blit N      1 to draw without the renderer\n"
    "  -show_fps N           1 to show the frame rate\n"
    "  -frame_sleep_ms N     milliseconds slept each frame (0..200)\n"
    "  -sound N, -music N    volumes (0..256)\n"
    "  -mix_buffer_size N    samples per audio buffer (512..8192)\n"
    "  -timeout N            download time-out in seconds (1..240)\n"
    "  -home PATH            folder for carts, cart data and config.txt\n"
    "  -desktop PATH         folder for screenshots and GIFs\n"
    "  -headless 1           no window\n"
    "\n"
    "  -h, --help            this text\n";

}  // namespace

// Scans the same words process_arguments reads, stopping at the same markers, so "-h" after a '|'
// does not count.
int wants_usage(int argc, char **argv) {
    for (int i = 1; i < argc && argv && argv[i]; i++) {
        if (stops_scan(argv[i])) break;
        if (is_help(argv[i])) return 1;
    }
    return 0;
}

void print_usage(FILE *stream) {
    std::fputs(usage_text, stream);
    std::fflush(stream);
}

// ---------------------------------------------------------------------------
// "config.txt"

namespace {

bool begins_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A folder path: the rest of the line after the key and one separator,
// cut after its last slash (a value with none becomes empty).
void read_folder(const char *line, const char *key, char *out, size_t size) {
    size_t n = std::strlen(key);
    const char *value = std::strlen(line) > n ? line + n + 1 : "";
    std::snprintf(out, size, "%s", value);
    char *cut = nullptr;
    for (char *p = out; *p; p++)
        if (*p == '/' || *p == '\\') cut = p;
    if (cut)
        cut[1] = 0;
    else
        out[0] = 0;
}

// The field keeps its value when no number follows the key.
void read_number(const char *line, const char *key, int32_t *field) {
    int value;
    if (std::sscanf(line + std::strlen(key), " %d", &value) == 1) *field = value;
}

void write_text(cfile *file, const char *text) { tamu_fwrite(text, 1, int(std::strlen(text)), file); }

// Each key is written as its comment line, then "key value", then a blank line.
void write_key(cfile *file, const char *comment, const char *key, int value) {
    char line[512];
    std::snprintf(line, sizeof line, "%s\n%s %d\n\n", comment, key, value);
    write_text(file, line);
}

}  // namespace

// Takes one line of config.txt per call; lines are matched by key prefix, and lines with no known
// key are ignored.
void zorva_load_config(const char *line) {
    if (!line) return;
    if (begins_with(line, "root_path")) {
        read_folder(line, "root_path", pstate.root_path, sizeof pstate.root_path);
    } else if (begins_with(line, "cdata_path")) {
        read_folder(line, "cdata_path", pstate.cdata_path, sizeof pstate.cdata_path);
    } else if (begins_with(line, "joystick_index")) {
        read_number(line, "joystick_index", &app.joystick_index);
    } else if (begins_with(line, "button_keys")) {
        // Reads up to APP_BUTTON_KEYS numbers; the first token that is not a number stops the
        // loop, and later entries keep their current keys.
        const char *p = line + std::strlen("button_keys");
        for (int i = 0; i < APP_BUTTON_KEYS; i++) {
            int value, used = 0;
            if (std::sscanf(p, " %d%n", &value, &used) != 1) break;
            app.button_keys[i] = value;
            p += used;
        }
    } else if (begins_with(line, "live_notes")) {
        read_number(line, "live_notes", &app.live_notes);
    } else if (begins_with(line, "cursor_snap")) {
        read_number(line, "cursor_snap", &app.cursor_snap);
    } else if (begins_with(line, "gif_len")) {
        read_number(line, "gif_len", &app.gif_length);
    } else if (begins_with(line, "gui_theme")) {
        read_number(line, "gui_theme", &app.gui_theme);
    } else if (begins_with(line, "screenshot_scale")) {
        read_number(line, "screenshot_scale", &app.screenshot_scale);
    } else if (begins_with(line, "shift_glyphs")) {
        read_number(line, "shift_glyphs", &app.shift_glyphs);
    } else if (begins_with(line, "bbs_host")) {
        // The rest of the line after the key and its spaces, up to any
        // trailing space.
        const char *p = line + std::strlen("bbs_host");
        while (*p == ' ' || *p == '\t') p++;
        char host[sizeof bbs_host + 1];
        std::snprintf(host, sizeof host, "%s", p);
        // Trailing spaces, tabs and a '\r' are trimmed, so a file with CRLF line ends still gives
        // a bare host.
        for (size_t n = std::strlen(host); n > 0 && (host[n - 1] == ' ' || host[n - 1] == '\t' || host[n - 1] == '\r');)
            host[--n] = 0;
        set_bbs_host(host);
    }
}

// The keys are written in the form zorva_load_config reads back: a key at the start of a line,
// then its value.
void zorva_save_config(cfile *file) {
    if (!file) return;
    // The buffer is sized to hold the root_path and cdata_path lines, each of which carries a full
    // path.
    char text[3 * ZORVA_PATH_SIZE];
    std::snprintf(text, sizeof text, "version %s\n\n", ZORVA_VERSION);
    write_text(file, text);
    std::snprintf(text, sizeof text, "\n// Location of zorva's root folder\nroot_path %s\n\n", pstate.root_path);
    write_text(file, text);
    std::snprintf(text, sizeof text, "\n// Location of cartridge save data\ncdata_path %s\n\n", pstate.cdata_path);
    write_text(file, text);
    write_key(file, "\n// Specify which player index joystick control begins at (0..7)", "joystick_index",
              app.joystick_index);
    // The keys go on one line with a space after each one, matching the loop that parses them one
    // number at a time.
    write_text(file, "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5\nbutton_keys ");
    for (int i = 0; i < APP_BUTTON_KEYS; i++) {
        std::snprintf(text, sizeof text, "%d ", int(app.button_keys[i]));
        write_text(file, text);
    }
    write_text(file, "\n\n");
    write_key(file, "// Play notes as they are plotted in frequency mode", "live_notes", app.live_notes);
    write_key(file, "// iff 1: when using keyboard cursor, snap to closest pixel / map cel", "cursor_snap",
              app.cursor_snap);
    write_key(file, "// maximum length of gif in seconds (1..120, default 8)", "gif_len", app.gif_length);
    write_key(file, "// 0 classic  1 dark blue background in code editor", "gui_theme", app.gui_theme);
    std::snprintf(text, sizeof text,
                  "// scale of screenshots and gifs // 2 means 256x256\nscreenshot_scale %d\ngif_scale %d\n\n",
                  int(app.screenshot_scale), int(app.gif_scale));
    write_text(file, text);
    write_key(file, "// when 1 can enter glyphs using shift-A..Z", "shift_glyphs", app.shift_glyphs);
    // bbs_host is written as it stands; when it is empty, the line is just the key.
    std::snprintf(text, sizeof text,
                  "// the cart forum the cart browser fetches lists and carts from: host or host:port\n"
                  "// (empty: none, and nothing is contacted)\nbbs_host %s\n\n",
                  bbs_host);
    write_text(file, text);
}
