// What the file layer takes from the platform (engine/platform/*). Used
// only inside the engine's file and path code.
#pragma once

#include <cstdint>
#include <cstdio>

struct cfind;

// Joins parts into out (1024 characters); fails (non-zero), leaving out
// empty, when the result would not fit. out may be one of the parts.
int tamu_path_join(char *out, const char *a, const char *b = "", const char *c = "", const char *d = "");

// Whether a folder setting (home_path, desktop_path) holds a folder.
bool tamu_path_is_set(const char *path);

// Clears search and fills in its folder, name suffix ("*.ext" patterns)
// and mask. Fails (non-zero) for a null folder, or a folder or suffix too
// long for the record, which would be cut to another name.
int tamu_find_prepare(const char *directory, const char *pattern, cfind *search, uint32_t mask);

// The user's home folder (Linux: HOME) into out (1024 characters).
// Returns 0 when there is one, else non-zero with out empty.
int tamu_platform_home_folder(char *out);

// Creates a new, empty temporary file beside target for binary writing,
// storing its path in temp_path (1024 characters). Null on failure.
FILE *tamu_platform_open_temp(const char *target, char *temp_path);

// Flushes, syncs and closes stream (always closed), then renames temp_path
// over target. Returns 0 on success; on failure temp_path is removed and
// target is unchanged.
int tamu_platform_commit_temp(FILE *stream, const char *temp_path, const char *target);

// The part of path below folder (after folder and a separator; empty for
// folder itself), or null when path does not begin with folder.
const char *tamu_path_below(const char *folder, const char *path);

// Where a save under a cart's name goes (tamu_fopen_save with a folder):
// the folder its temporary file and its target are in, and their names.
// Linux: folder is an open descriptor of that folder and the names are
// names in it; -1 (Windows, and plain saves): the names are whole paths.
struct tamu_save_place {
    int folder;
    char temp[1024];
    char target[1024];
};

// Creates the temporary file of a save at path, a name inside folder (see
// tamu_fopen_save). Null, with place->folder -1, when the way leads out of
// folder or cannot be walked, or the file cannot be made.
FILE *tamu_platform_open_temp_inside(const char *folder, const char *path, tamu_save_place *place);
// Flushes, syncs and closes stream (always closed), then renames the
// temporary file over the target within the place. 0 on success; on
// failure the temporary file is removed. Either way the place is closed.
int tamu_platform_commit_place(FILE *stream, tamu_save_place *place);
// Removes the temporary file (its stream closed already) and closes the
// place.
void tamu_platform_drop_place(tamu_save_place *place);
// Opens the regular file at path, a name inside folder, for binary
// reading, reached as a save there would be. Null when it cannot be.
FILE *tamu_platform_fopen_inside(const char *folder, const char *path);
// Creates the folder at path, a name inside folder, reached so. 0 when a
// folder is there afterwards.
int tamu_platform_mkdir_inside(const char *folder, const char *path);

// The place a write at path lands, links followed (see
// tamu_write_stays_inside): 1 inside folder, 0 outside or unknown.
int tamu_platform_write_stays_inside(const char *folder, const char *path);

#ifdef _WIN32
#include <string>
// Windows: the user's desktop folder as the system names it (UTF-8), or an
// empty text: win32_system_desktop_folder, unless a test put a stand-in.
std::string win32_system_desktop_folder();
extern std::string (*win32_desktop_folder)();
#endif
