// The console's text: directory listing, command line and history, folder
// settings.
#include "console_text.h"

#include "tamu.h"
#include "zorva_app.h"
#include "zorva_print.h"
#include "zorva_state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Shared by the listing steps: the phase, the open search, whether search.name holds an unread
// entry, and the lines left on this page.
directory_listing_record directory_listing;
char command_text[COMMAND_SIZE];
int command_position = 0;
char command_history[COMMAND_HISTORY_SIZE][COMMAND_SIZE];
// Entries run from newest at row 0; store_command keeps this at most COMMAND_HISTORY_SIZE.
int command_history_count = 0;

namespace {

// zorva_list_files runs at most this many steps per call, so a long listing spreads over many
// calls.
constexpr int STEPS_PER_CALL = 2;
constexpr int RES_INFO = 4;
constexpr uint32_t ANY_ENTRY = TAMU_FIND_DIRECTORY | TAMU_FIND_FILE;

// Root path + current directory.
bool current_folder(char *out) {
    return tamu_resolve_inside(pstate.root_path, pstate.current_directory, "", 0, out) >= 0;
}

bool dot_entry(const char *name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

void start_search(uint32_t mask) {
    directory_listing_record &l = directory_listing;
    char folder[ZORVA_PATH_SIZE];
    tamu_find_close(&l.search);
    l.has_entry = current_folder(folder) && tamu_find_first(folder, "*", &l.search, mask) == 0;
}

// The entry in search.name is taken: the next one is looked up.
void advance_search() {
    directory_listing_record &l = directory_listing;
    l.has_entry = tamu_find_next(&l.search) == 0;
}

void print_entry(const char *name, int colour) {
    zorva_print_host(name, colour);
    directory_listing.page_counter--;
}

// Phase 0 prints the header and opens a folder search, 1 prints one folder per step, 2 opens a
// file search, 3 prints one file per step. At the end of the files, phase and page_counter return
// to 0, which ends the listing.
void listing_step() {
    directory_listing_record &l = directory_listing;
    switch (l.phase) {
    case 0:
        zorva_print_host((std::string("directory: /") + pstate.current_directory).c_str(), 12);
        start_search(TAMU_FIND_DIRECTORY);
        l.phase = 1;
        break;
    case 1:
        if (!l.has_entry) {
            tamu_find_close(&l.search);
            l.phase = 2;
        } else {
            // Copied first, because advance_search lets tamu_find_next overwrite search.name.
            std::string name = l.search.name;
            advance_search();
            if (!dot_entry(name.c_str())) print_entry(name.c_str(), 14);
        }
        break;
    case 2:
        // Folders were listed already: a folder whose name holds ".zv" is
        // no cart.
        start_search(TAMU_FIND_FILE);
        l.phase = 3;
        break;
    default:
        if (!l.has_entry) {
            tamu_find_close(&l.search);
            l.phase = 0;
            l.page_counter = 0;
            return;
        } else {
            std::string name = l.search.name;
            advance_search();
            // A name holding ".zv" anywhere gets the low four bits of the pen colour. Any other
            // file shows only when the filter starts with '*', in colour 5.
            if (name.find(".zv") != std::string::npos)
                print_entry(name.c_str(), pstate.draw_state.pen_colour & 15);
            else if (app.listing_filter[0] == '*')
                print_entry(name.c_str(), 5);
        }
        break;
    }
    // A page that fills mid-listing prints "--more--", and zorva_list_files stops until
    // page_counter is raised. A finished listing is back in phase 0, so it prints nothing.
    if (l.page_counter == 0 && l.phase != 0) zorva_print_col("--more--", 12);
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory listing

void start_directory_listing(const char *filter) {
    directory_listing.page_counter = LISTING_PAGE_LINES;
    // A null filter is stored as an empty text.
    std::snprintf(app.listing_filter, sizeof app.listing_filter, "%s", filter ? filter : "");
    zorva_list_files();
}

void zorva_list_files() {
    for (int i = 0; i < STEPS_PER_CALL && directory_listing.page_counter > 0; i++) listing_step();
}

int listing_in_progress() { return directory_listing.page_counter > 0 ? 1 : 0; }

void close_directory_listing() {
    tamu_find_close(&directory_listing.search);
    directory_listing.phase = 0;
    directory_listing.page_counter = 0;
    directory_listing.has_entry = 0;
}

// ---------------------------------------------------------------------------
// The typed command line

void store_command(const char *text) {
    if (!text || !text[0]) return;
    // Typing the newest entry again adds nothing; at most COMMAND_SIZE - 1 characters are
    // compared.
    if (command_history_count > 0 && std::strncmp(command_history[0], text, COMMAND_SIZE - 1) == 0) return;
    // A full history keeps one row fewer, dropping the oldest. Example: count 2 below the limit
    // gives keep 2, so rows 0 and 1 move to 1 and 2, the text goes to row 0, and count becomes 3.
    int keep = command_history_count < COMMAND_HISTORY_SIZE ? command_history_count : COMMAND_HISTORY_SIZE - 1;
    std::memmove(command_history[1], command_history[0], size_t(keep) * COMMAND_SIZE);
    std::snprintf(command_history[0], COMMAND_SIZE, "%s", text);
    command_history_count = keep + 1;
}

void clear_command_history() {
    std::memset(command_history, 0, sizeof command_history);
    command_history_count = 0;
}

void tab_completion() {
    size_t length = std::strlen(command_text);
    size_t start = length;
    while (start > 0 && !std::strchr(" \"(,", command_text[start - 1])) start--;
    std::string word(command_text + start, length - start);

    char folder[ZORVA_PATH_SIZE];
    std::vector<std::string> matches;
    cfind search;
    if (current_folder(folder) && tamu_find_first(folder, "*", &search, ANY_ENTRY) == 0) {
        do {
            // A prefix match; an empty word matches every entry but "." and "..".
            if (!dot_entry(search.name) && std::strncmp(search.name, word.c_str(), word.size()) == 0)
                matches.emplace_back(search.name);
        } while (tamu_find_next(&search) == 0);
    }
    tamu_find_close(&search);

    // One match replaces the word and puts the cursor at the end of the line. Several are counted
    // and printed with the line left as it was; none changes nothing.
    if (matches.size() == 1) {
        std::string line = std::string(command_text, start) + matches[0];
        std::snprintf(command_text, sizeof command_text, "%s", line.c_str());
        command_position = int(std::strlen(command_text));
    } else if (matches.size() > 1) {
        zorva_print_2("%d files", int(matches.size()));
        for (const std::string &name : matches) zorva_print_host(name.c_str(), 6);
    }
}

// 1 for codes 32 to 127, except the capitals A to Z.
int is_input_char(int c) { return c >= 32 && c <= 127 && !(c >= 'A' && c <= 'Z') ? 1 : 0; }

void blah(int32_t *array, int count) {
    for (int i = 0; array && i < count; i++) array[i] = 0;
}

// ---------------------------------------------------------------------------
// Folders and titles

void init_path(char *path, const char *default_folder) {
    cfind search;
    // A path is kept only when it is set and a search in it finds an entry. Otherwise it becomes
    // default_folder under the app data path.
    bool usable = path[0] && tamu_find_first(path, "*", &search, ANY_ENTRY) == 0;
    if (path[0]) tamu_find_close(&search);
    if (!usable) tamu_prefix_with_appdata_path(default_folder, path);
}

const char *get_embedded_cart_title() {
    // Static, so each call overwrites what the last one returned; it stays empty without the info
    // item.
    static char title[256];
    title[0] = 0;
    auto *file = static_cast<cfile *>(cpod_get_item(pstate.resource_pod, RES_INFO, CPOD_ITEM_FILE));
    if (!file) return title;
    // A record of NUL-terminated texts: name, version, title.
    int field = 0, start = 0;
    // i reaches file->size, so a last text with no NUL still ends there. Example: "a\0b\0Title",
    // size 9: i = 9 ends the third text, copying 5 bytes from 4.
    for (int i = 0; i <= file->size && field < 3; i++) {
        if (i < file->size && file->data[i]) continue;
        if (field == 2) {
            int n = i - start;
            // Longer titles are cut to 255 characters.
            if (n >= int(sizeof title)) n = int(sizeof title) - 1;
            std::memcpy(title, file->data + start, size_t(n));
            title[n] = 0;
        }
        field++;
        start = i + 1;
    }
    return title;
}
