// Cart data: claiming an id, reading its file, and saving the values.
#include "zorva_cart_data.h"

#include "cart_data_file.h"
#include "refused_writes.h"
#include "tamu.h"
#include "zorva_cart_storage.h"
#include "zorva_message_bar.h"
#include "zorva_shell.h"
#include "zorva_shell_steps.h"
#include "zorva_state.h"

#include <cstdio>
#include <cstring>
#include <string>

static_assert(CART_DATA_VALUES == ZORVA_CART_DATA_VALUES);

namespace {

constexpr int CART_DATA_ID_LIMIT = 64;

// The file of the claimed id could not be read, or was damaged and could
// not be kept in "backup/": it is not written over.
bool keep_file_as_it_is = false;
// The values of this id that were not written, and why: said once more
// at the end of the run (empty id: every value was kept).
char lost_id[CART_DATA_ID_LIMIT + 1];
std::string lost_reason;

// New cart-data files that carts make (a cart that claims a new id each
// time it runs itself again would otherwise make files without end).
// Claiming an id whose file is there already makes nothing new.
zorva_new_file_bound new_ids = {"cart data files", 0, false};

bool cart_program_running() { return pstate.MODE == MODE_RUNNING && pstate.running; }

// Whether a cart may claim the id of that file; counts it when it is new.
bool may_claim(const char *path) {
    if (tamu_path_kind(path) != TAMU_PATH_NONE) return true;
    return zorva_count_new_file(&new_ids);
}

// A damaged or unreadable file is copied into "backup/" before the cart's
// next save replaces it; when even that fails it is left alone.
void keep_damaged_file(const char *path, const char *why) {
    tamu_debugf("cart data file %.300s %s\n", path, why);
    if (save_backup(path, 1, pstate.cdata_path) == 0) {
        tamu_debug("cart data: the old file was copied into backup/\n");
        show_message("** damaged cart data backed up", 1500);
        return;
    }
    tamu_debug("cart data: the old file could not be copied into backup/; it will not be written over\n");
    say_write_refused(REFUSED_CART_DATA, "** cart data will not be saved",
                      "cart data will not be saved: " + tamu_platform_shown_path(path) + " " + why +
                          " and could not be copied into backup/, so it is kept as it is",
                      false);
    keep_file_as_it_is = true;
}

void note_lost(const char *id, const std::string &reason) {
    std::snprintf(lost_id, sizeof lost_id, "%s", id);
    lost_reason = reason;
}

// Reads the file of the claimed id into the values: 0 read, 1 none. Only
// a file on the disk, reached inside the cart-data folder (a link there
// that leads out is no file of the cart's).
int read_cdata_file(const char *path) {
    cfile *file = tamu_fopen_read(path, pstate.cdata_path);
    if (!file) return 1;
    char bytes[CART_DATA_READ_LIMIT + 1];
    int got = tamu_fread(bytes, 1, sizeof bytes, file);
    bool failed = tamu_ferror(file) != 0 || got < 0;
    tamu_fclose(file);
    if (failed) {
        keep_damaged_file(path, "could not be read");
        return 1;
    }
    uint32_t values[CART_DATA_VALUES];
    int damage = read_cart_data_text(bytes, got, values);
    for (int i = 0; i < CART_DATA_VALUES; i++) pstate.cart_data[i] = zorva_fixed(values[i]);
    if (damage) {
        const char *why = damage & CART_DATA_TOO_LONG       ? "holds more than the cart data"
                          : damage & CART_DATA_PARTIAL_VALUE ? "ends in the middle of a value"
                                                             : "holds characters that are not hex digits";
        keep_damaged_file(path, why);
    }
    return 0;
}

}  // namespace

int is_legal_cart_label_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ? 1 : 0;
}

int get_cdata_filename(const char *id, char *out) {
    char name[ZORVA_PATH_SIZE];
    int n = std::snprintf(name, sizeof name, "%s.zvd.txt", id);
    if (n < 0 || n >= ZORVA_PATH_SIZE || tamu_resolve_inside(pstate.cdata_path, "", name, size_t(n), out) <= 0) {
        out[0] = 0;
        return 1;
    }
    return 0;
}

int load_cdata(const char *id) {
    if (!id) return 3;
    if (!cart_program_running()) return 1;
    if (pstate.cartdata_id[0]) {
        zorva_runtime_error("cartdata() can only be called once");
        return 2;
    }
    size_t length = std::strlen(id);
    if (length == 0 || length > size_t(CART_DATA_ID_LIMIT)) {
        zorva_runtime_error("cart data id too long");
        return 2;
    }
    // (A device name holds no file on Windows, and the same id must work
    // alike everywhere.)
    bool bad = tamu_is_device_name(id, length);
    for (const char *p = id; *p; p++)
        if (!is_legal_cart_label_char(uint8_t(*p))) bad = true;
    if (bad) {
        zorva_runtime_error("cart data id: bad char");
        return 2;
    }
    char path[ZORVA_PATH_SIZE];
    bool named = get_cdata_filename(id, path) == 0;
    if (!named) {
        tamu_debug("cart data: the cart-data folder's name is too long\n");
    } else if (!may_claim(path)) {
        zorva_runtime_error("too many new cart data ids");
        return 2;
    }
    std::memcpy(pstate.cartdata_id, id, length + 1);
    std::memset(pstate.cart_data, 0, sizeof pstate.cart_data);
    keep_file_as_it_is = false;
    return named ? read_cdata_file(path) : 1;
}

int save_cdata() {
    const char *id = pstate.cartdata_id;
    if (!cart_program_running() || !id[0] || std::strlen(id) > size_t(CART_DATA_ID_LIMIT)) {
        pstate.cart_data_dirty = 0;
        return 0;
    }
    char path[ZORVA_PATH_SIZE];
    if (keep_file_as_it_is || get_cdata_filename(id, path) != 0) {
        if (pstate.cart_data_dirty)
            note_lost(id, keep_file_as_it_is ? "its damaged file was kept as it was"
                                             : "the cart-data folder's name is too long");
        pstate.cart_data_dirty = 0;
        return 1;
    }
    uint32_t values[CART_DATA_VALUES];
    for (int i = 0; i < CART_DATA_VALUES; i++) values[i] = uint32_t(pstate.cart_data[i]);
    char text[CART_DATA_FILE_SIZE + 1];
    write_cart_data_text(values, text);

    bool written = false;
    // Inside the folder: a link put there (even while this runs) must not
    // carry the values elsewhere.
    if (cfile *file = tamu_fopen_save(path, pstate.cdata_path)) {
        bool complete = tamu_fwrite(text, 1, CART_DATA_FILE_SIZE, file) == CART_DATA_FILE_SIZE;
        if (complete)
            written = tamu_fclose_save(file) == 0;
        else
            tamu_abort_save(file);
    }
    if (!written) {
        // The values stay marked, so the next save tries again; the user
        // is told once, until a save succeeds.
        // (A link there that leads out refuses the write too: the log says so.)
        tamu_debugf("cart data: could not write %.300s (or it leads out of the cart-data folder)\n", path);
        std::string reason = "could not write " + tamu_platform_shown_path(path);
        std::string shown = "could not write " + path_for_user(path);
        say_write_refused(REFUSED_CART_DATA, "** cart data not saved: " + shown, "cart data not saved: " + reason,
                          false);
        note_lost(id, reason);
        return 1;
    }
    note_write_kept(REFUSED_CART_DATA);
    if (std::strcmp(lost_id, id) == 0) lost_id[0] = 0;   // all of its values are kept now
    pstate.cart_data_dirty = 0;
    return 0;
}

void report_lost_cart_data() {
    if (!lost_id[0]) return;
    std::fprintf(stderr, "zorva: the cart data of %s was not saved: %s\n", lost_id, lost_reason.c_str());
    std::fflush(stderr);
    tamu_debugf("the cart data of %s was not saved: %.400s\n", lost_id, lost_reason.c_str());
}

void forget_lost_cart_data() {
    lost_id[0] = 0;
    lost_reason.clear();
}

void install_cart_data_hooks() {
    zorva_shell.load_cdata = load_cdata;
    zorva_shell.save_cdata = [] { save_cdata(); };
}
