// The library's configuration record and "config.txt".
#pragma once

struct cfile;

struct cconfig_record {
    int loaded;
    int screen_size[2];
    int window_size[2];
    int windowed;
    int sound_volume;
    int music_volume;
    int frame_sleep_ms;
    int frameless;
    int window_position[2];
    int mix_buffer_size;
    int windib;
    int opengl_blit;
    int show_fps;
    int pod_lz4;
    int large_window;
    int console_sound_mode;
    int rmb_key;
    int fullscreen_method;
    int software_blit;
    int pixel_perfect;
    int keep_aspect;
    int draw_rect[4];
    int sessions;
    int timeout;
    int tab_width;
    int headless;
    char home_path[1024];
    char desktop_path[1024];
};

extern cconfig_record cconfig;
extern cconfig_record cconfig0;

typedef void (*tamu_load_config_func)(const char *line);
typedef void (*tamu_save_config_func)(cfile *file);

// Clears cconfig and sets the defaults.
void tamu_config_default();
// Reads "config.txt" from the application-data folder (else the virtual
// disk's "config.txt") through tamu_config_read. No file: nothing changes.
void tamu_config_load();
// Reads config lines from an open file into cconfig: library keys are
// applied, every other line (comments and empty lines too) goes to the
// load hook, then the loaded values are clamped and loaded := 1. The file
// stays open.
void tamu_config_read(cfile *file);
// The comment written above desktop_path: where captures go when it is
// empty, by the rule of tamu_prefix_with_desktop_path.
#ifdef _WIN32
constexpr const char *TAMU_DESKTOP_PATH_COMMENT =
    "// Folder for screenshots and GIFs. Empty: your desktop, the one Windows names\n"
    "// (OneDrive's included), else %USERPROFILE%\\Desktop, made when missing\n";
#else
constexpr const char *TAMU_DESKTOP_PATH_COMMENT =
    "// Folder for screenshots and GIFs. Empty: your desktop, the one XDG_DESKTOP_DIR names\n"
    "// in ~/.config/user-dirs.dirs, else ~/Desktop, made when missing\n";
#endif
// Rewrites "config.txt" from the template and the save hook, replacing
// the old file whole (tamu_fopen_save); a failed write keeps the old file.
// Returns 0 when written or left as it was (below), non-zero when the
// file could not be written.
//
// A run changes the file only when something in it changed: once the
// snapshot was taken (tamu_config_keep_snapshot), a run in which no
// setting changed (the text to write differs only in the session count)
// writes the file only when it still holds what this run read or last
// wrote, and otherwise leaves it to the run that wrote it (a player open
// on the same folder whose key configuration a run with -x would replace).
// A changed file that cannot be written is said on standard error, once
// until a write succeeds again, as well as logged.
int tamu_config_save();
// Writes "config.txt" now, whether or not anything changed (the user asked
// for it: the key configuration's "saved config."). Results and failures
// as tamu_config_save's.
int tamu_config_write();
// Notes what "config.txt" holds now (tamu_config_load does, before it
// reads the file).
void tamu_config_note_file();
// Keeps the settings as read (the text the file gets for cconfig0 and the
// save hook's lines as they stand) to tell at save time whether anything
// changed. tamu_init takes it right after the snapshot cconfig0.
void tamu_config_keep_snapshot();
void tamu_set_load_config_func(tamu_load_config_func function);
void tamu_set_save_config_func(tamu_save_config_func function);
// Applies the ranges of the loaded settings after the options: frame
// sleep 0..200, volumes 0..256, a mix buffer size outside 512..8192
// becomes 1024 except 0, which an option gives for "no audio".
void tamu_config_clamp();
// A copy of text without leading and trailing bytes 0..32 (bytes of 0x80
// and above, as in UTF-8 names, are kept). The copy lives until the next
// call.
const char *tamu_trim(const char *text);
