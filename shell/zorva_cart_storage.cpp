// Cart storage: the working cart, loading and saving it, backups, the
// quick save and load keys, the embedded carts of the data pod, and the
// cart files behind cstore() and reload() with a file name.
#include "zorva_cart_storage.h"

#include "cart_forms.h"
#include "cart_text.h"
#include "code_compression.h"
#include "refused_writes.h"
#include "tamu.h"
#include "zorva_app.h"
#include "zorva_cart.h"
#include "zorva_memory.h"
#include "zorva_message_bar.h"
#include "zorva_print.h"
#include "zorva_run.h"
#include "zorva_shell_steps.h"
#include "zorva_state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

embedded_cart_entry embedded_cart[EMBEDDED_CARTS_MAX];
int embedded_carts = 0;

namespace {

constexpr int POD_MAIN_CART = 3;
constexpr int TRANSFER_HOLD_FRAMES = 30;

bool holds(const char *text, const char *part) { return std::strstr(text, part) != nullptr; }

// Copies text into a 1024-character buffer; false (out empty) when it does
// not fit.
bool copy_path(char *out, const char *text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n >= size_t(ZORVA_PATH_SIZE)) {
        out[0] = 0;
        return false;
    }
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
    return true;
}

// Formats into a 1024-character buffer; false (out empty) when the result
// does not fit.
bool format_path(char *out, const char *format, const char *a, const char *b, const char *c = "") {
    int n = std::snprintf(out, ZORVA_PATH_SIZE, format, a, b, c);
    if (n < 0 || n >= ZORVA_PATH_SIZE) {
        out[0] = 0;
        return false;
    }
    return true;
}

// A file of that name on the disk (the virtual disk does not count); with
// inside, a cart's name in that folder (tamu_fopen_read).
bool disk_file_exists(const char *path, const char *inside = nullptr) {
    cfile *file = path && path[0] ? tamu_fopen_read(path, inside) : nullptr;
    bool found = file && !file->vdisk;
    tamu_fclose(file);
    return found;
}

// The working cart is one of the data pod's carts (the main cart, or one
// it loaded by name from the virtual disk) rather than a file of the
// user's: its file name is that of a mounted cart, and it was not read
// from the disk (no file there) or is that cart as it came. Saving it
// would make a copy in whatever folder the player was started from.
bool working_cart_is_built_in() {
    const char *name = pstate.working_file_name;
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    const char *hash = get_embedded_cart_hash_for_filename(base);
    if (!hash) return false;
    return !disk_file_exists(name) || std::strcmp(hash, pstate.working_sha1) == 0;
}

void make_appdata_folder(const char *folder) {
    char path[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path(folder, path) == 0) tamu_mkdir(path);
}

// The folder a cart's files of one kind are kept in, under the
// application-data folder: every read and write of them is made inside it
// (tamu_fopen_save), so that nothing put there leads one elsewhere. An
// empty text (which refuses every file) when it has no name.
struct appdata_folder {
    char path[ZORVA_PATH_SIZE];
    explicit appdata_folder(const char *name) {
        if (tamu_prefix_with_appdata_path(name, path) != 0) path[0] = 0;
    }
    operator const char *() const { return path; }
};

// The SHA-1 identifying a cart: that of its 32K image; for a cart whose
// code does not fit an image, that of its ROM followed by its code, so
// that no two carts share one by accident.
void identify_cart(const zorva_cart *cart, char *sha1) {
    if (hash_cart(cart, sha1) == 0) return;
    std::vector<uint8_t> bytes(CART_ROM_SIZE);
    zorva_cart *source = const_cast<zorva_cart *>(cart);
    for (int a = 0; a < CART_ROM_SIZE; a++) bytes[size_t(a)] = uint8_t(zorva_peek(nullptr, source, a));
    if (cart->code) bytes.insert(bytes.end(), cart->code, cart->code + std::strlen(cart->code));
    tamu_sha1(bytes.data(), int(bytes.size()), sha1);
}

// Copies the ROM of one cart into another.
void copy_rom(zorva_cart *to, zorva_cart *from) {
    for (int a = 0; a < CART_ROM_SIZE; a++) zorva_poke(nullptr, to, a, zorva_peek(nullptr, from, a));
}

// Copy lengths outside 1..32767 copy nothing, as for the memory functions.
bool transfer_length_ok(int len) { return len >= 1 && len <= ZORVA_MEMORY_LEN_MAX; }
int offset_address(int base, int i) { return int(uint32_t(base) + uint32_t(i)); }

int load_failure = CART_LOAD_OK;

// Why a cart file could not be read (png: as a PNG cartridge, with its
// error; else as a text cart, with the reader's result).
void note_failed_read(const char *name, bool png, int result) {
    switch (tamu_path_kind(name)) {
    case TAMU_PATH_NONE: note_cart_load_failure(CART_LOAD_NO_FILE); return;
    case TAMU_PATH_FILE: break;
    case TAMU_PATH_FOLDER: note_cart_load_failure(CART_LOAD_FOLDER); return;
    default: note_cart_load_failure(CART_LOAD_NOT_A_FILE); return;
    }
    bool future = png ? result == 3 : result == ZORVA_CART_FUTURE_VERSION;
    bool unreadable = !png && result == ZORVA_CART_CANNOT_OPEN;
    bool too_large = !png && result == ZORVA_CART_TOO_LARGE;
    note_cart_load_failure(future      ? CART_LOAD_FUTURE_VERSION
                           : too_large  ? CART_LOAD_TOO_LARGE
                           : unreadable ? CART_LOAD_UNREADABLE
                                        : CART_LOAD_NOT_A_CART);
}

zorva_cart *read_text_or_png(const char *name) {
    if (holds(name, ".png")) {
        zorva_cart *cart = load_zorva_cart_png(name);
        app.png_load_error = last_png_load_error;
        if (!cart) note_failed_read(name, true, last_png_load_error);
        settle_shared_area(cart);
        return cart;
    }
    int result = ZORVA_CART_OK;
    zorva_cart *cart = tamu_load_zorva_cart(name, &result);
    if (!cart) note_failed_read(name, false, result);
    settle_shared_area(cart);
    return cart;
}

bool label_is_blank(const zorva_cart *cart) {
    const cbitmap *label = cart->label;
    if (!label || !label->rows || label->width < 1 || label->height < 1) return true;
    uint8_t first = label->rows[0][0];
    for (int y = 0; y < label->height; y++)
        for (int x = 0; x < label->width; x++)
            if (label->rows[y][x] != first) return false;
    return true;
}

int compressed_code_size(const char *code, int length) {
    std::vector<uint8_t> packed(size_t(compress_mini_bound(length)));
    return compress_mini(code, packed.data(), length);
}

// Writes the cart as a PNG cartridge (".png" names) or a text cart: 0 when
// the file was written whole. inside: the folder of a cart's name, or null.
int write_cart_file(const zorva_cart *cart, const char *name, const char *inside) {
    if (holds(name, ".png")) return save_zorva_cart_png(cart, name, inside) == 0 ? 0 : 1;
    return tamu_save_zorva_cart(cart, name, inside) == ZORVA_CART_OK ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The files of cstore and reload

// The last file reload or cstore went to, and the files cstore wrote,
// each after a '|'.
char *last_partial_file() { return pstate.last_partial_file; }

bool touched(const char *name) {
    const char *list = app.touched_cstore;
    size_t n = std::strlen(name);
    for (const char *p = std::strchr(list, '|'); p; p = std::strchr(p + 1, '|'))
        if (std::strncmp(p + 1, name, n) == 0 && (p[1 + n] == '|' || p[1 + n] == 0)) return true;
    return false;
}

int touched_count() {
    int count = 0;
    for (const char *p = app.touched_cstore; *p; p++)
        if (*p == '|') count++;
    return count;
}

// Adds the name to the list of files cstore wrote: false when the list is
// full (256 names, or no room for this one).
bool touch(const char *name) {
    if (touched(name)) return true;
    if (touched_count() >= CSTORE_FILES_MAX) return false;
    size_t used = std::strlen(app.touched_cstore), n = std::strlen(name);
    if (used + 1 + n > size_t(APP_TOUCHED_CSTORE_SIZE)) return false;
    app.touched_cstore[used] = '|';
    std::memcpy(app.touched_cstore + used + 1, name, n + 1);
    return true;
}

// A transfer from or to another file than the last holds the cart.
void note_partial_file(const char *name) {
    copy_path(last_partial_file(), name);
    pstate.hold_counter = TRANSFER_HOLD_FRAMES;
}

// The forms of the files of cstore and reload, by name: ".png" anywhere in
// the name a PNG cartridge, else ".hex" the hex form, else ".bin" the
// binary form, else a text cart. Both read and write by these rules, so
// that what cstore writes under a name reload reads back.
enum cart_form { FORM_TEXT, FORM_PNG, FORM_HEX, FORM_BIN };

cart_form form_of_name(const char *name) {
    return holds(name, ".png") ? FORM_PNG : holds(name, ".hex") ? FORM_HEX : holds(name, ".bin") ? FORM_BIN : FORM_TEXT;
}

// A cart file in the form its name gives; a file that is not in that form
// is read as a text cart (earlier versions wrote text carts under every
// name but a PNG one). *form: the form the file was read in. Null when
// the file is a cart in neither. Files of cstore and reload are the cstore
// folder's (inside).
zorva_cart *read_cart_file(const char *name, cart_form *form, const char *inside) {
    zorva_cart *cart = nullptr;
    *form = form_of_name(name);
    switch (*form) {
    case FORM_PNG: cart = load_zorva_cart_png(name, inside); break;
    case FORM_HEX: cart = load_zorva_cart_hex(name, inside); break;
    case FORM_BIN: cart = load_zorva_cart_bin(name, inside); break;
    case FORM_TEXT: break;
    }
    if (!cart) {
        cart = tamu_load_zorva_cart(name, nullptr, inside);
        if (cart) *form = FORM_TEXT;
    }
    return cart;
}

// A cart read for reload or cstore is upgraded as a loaded one is, so that
// both see the bytes a load sees and cstore writes an older file back in
// the current version with the meaning it had.
static zorva_cart *upgraded(zorva_cart *cart) {
    apply_legacy_changes(cart, true);
    settle_shared_area(cart);
    return cart;
}

// 0 when the cart was written whole in the form.
int write_cart_form(const zorva_cart *cart, const char *name, cart_form form, const char *inside) {
    switch (form) {
    case FORM_PNG: return save_zorva_cart_png(cart, name, inside) == 0 ? 0 : 1;
    case FORM_HEX: return save_zorva_cart_hex(cart, name, inside);
    case FORM_BIN: return save_zorva_cart_bin(cart, name, inside);
    case FORM_TEXT: break;
    }
    return tamu_save_zorva_cart(cart, name, inside) == ZORVA_CART_OK ? 0 : 1;
}

// The cart of a reload. internal: only the virtual disk's copy of an
// embedded cart.
zorva_cart *read_partial_cart(const char *name, bool internal) {
    if (internal) {
        cfile *file = tamu_fopen_vdisk(name, "r");
        return upgraded(file ? tamu_load_zorva_cart_from_file(file) : nullptr);
    }
    cart_form form;
    return upgraded(read_cart_file(name, &form, appdata_folder("cstore/")));
}

int reload_partial(const char *name, bool internal, int dest, int src, int len) {
    if (!name) return 1;
    tamu_debugf("@ reload_cart_partial: %.300s %d %d %d\n", name, dest, src, len);
    if (std::strcmp(name, last_partial_file()) != 0) note_partial_file(name);
    zorva_cart *cart = read_partial_cart(name, internal);
    if (!cart) return 1;
    if (transfer_length_ok(len))
        for (int i = 0; i < len; i++)
            zorva_poke(&pstate, pstate.live_cart, offset_address(dest, i),
                       zorva_peek(nullptr, cart, offset_address(src, i)));
    tamu_destroy_zorva_cart(cart);
    return 0;
}

// The shell's answers to the cart's reload() and cstore() with a file.
int reload_from_file(const char *name, int dest, int src, int len) {
    if (!name || std::strncmp(name, "__", 2) == 0) return 1;
    char path[ZORVA_PATH_SIZE];
    if (const char *hash = get_embedded_cart_hash_for_filename(name)) {
        const char *own = get_sandboxed_cstore_filename(hash);
        if (own && disk_file_exists(own, appdata_folder("cstore/"))) {
            copy_path(path, own);
            return reload_partial(path, false, dest, src, len);
        }
        // (Standard output holds the console's report alone.)
        tamu_debug(" using internal\n");
        return reload_partial(name, true, dest, src, len);
    }
    if (get_shared_cstore_filename(name, path) != 0) {
        tamu_debugf("reload: refused file name %.300s\n", name);
        return 1;
    }
    return reload_partial(path, false, dest, src, len);
}

int cstore_to_file(const char *name, int dest, int src, int len) {
    char path[ZORVA_PATH_SIZE];
    int own = 0;
    if (!name) {
        const char *file = get_sandboxed_cstore_filename(pstate.working_sha1);
        if (!file) return 1;
        copy_path(path, file);
        own = 1;
    } else if (std::strlen(name) > size_t(CSTORE_NAME_LIMIT) || std::strncmp(name, "__", 2) == 0) {
        return 1;
    } else if (const char *hash = get_embedded_cart_hash_for_filename(name)) {
        const char *file = get_sandboxed_cstore_filename(hash);
        if (!file) return 1;
        copy_path(path, file);
    } else if (get_shared_cstore_filename(name, path) != 0) {
        tamu_debugf("cstore: refused file name %.300s\n", name);
        return 1;
    }
    return cstore_cart_partial(path, dest, src, len, own);
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading

int inject_zv_extention(const char *name, char *output) {
    if (!name) name = "";
    // Only the file's own name counts: a ".zv" in a folder's name (or in
    // the root folder's) makes no cart name of "d.zv/notes".
    const char *file = std::strrchr(name, '/');
    if (holds(file ? file + 1 : name, ".zv")) return copy_path(output, name) ? 0 : 1;
    char directory[ZORVA_PATH_SIZE], base[ZORVA_PATH_SIZE], extension[ZORVA_PATH_SIZE];
    tamu_split_filename(name, directory, base, extension);
    char joined[ZORVA_PATH_SIZE];
    bool fits = holds(extension, ".png") ? format_path(joined, "%s%s.zv%s", directory, base, extension)
                                         : format_path(joined, "%s%s%s.zv", directory, base, extension);
    // The parts are cut at 1023 characters each: compare against the whole.
    if (!fits || std::strlen(joined) != std::strlen(name) + 3) {
        output[0] = 0;
        return 1;
    }
    std::memcpy(output, joined, std::strlen(joined) + 1);
    return 0;
}

zorva_cart *load_zorva_cart_any_format(const char *name) {
    if (!name || !name[0]) return nullptr;
    return read_text_or_png(name);
}

void hash_working_cart() {
    if (zorva_cart *cart = working_cart()) identify_cart(cart, pstate.working_sha1);
}

void prepare_loaded_cart(zorva_cart *cart, const char *name) {
    if (!cart) return;
    char given[ZORVA_PATH_SIZE];   // name may be the working file name itself
    copy_path(given, name);
    set_working_cart(cart);
    apply_legacy_changes(cart);
    settle_shared_area(cart);
    split_code_to_tabs();
    merge_code_from_tabs();
    hash_working_cart();
    const char *own = get_sandboxed_cstore_filename(pstate.working_sha1);
    copy_path(pstate.working_file_name, given[0] ? given : own ? own : "");
    appdata_folder cstore("cstore/");
    if (own && disk_file_exists(own, cstore)) {
        if (zorva_cart *stored = upgraded(tamu_load_zorva_cart(own, nullptr, cstore))) {
            copy_rom(cart, stored);
            tamu_destroy_zorva_cart(stored);
        }
    }
    reset_editor_state();
    pstate.current_tab = 0;
    set_code_tab(0);
}

const char *cart_load_failure() {
    switch (load_failure) {
    case CART_LOAD_NO_FILE: return "no such file";
    case CART_LOAD_NOT_A_FILE: return "not a regular file";
    case CART_LOAD_FOLDER: return "a folder";
    case CART_LOAD_UNREADABLE: return "cannot be read";
    case CART_LOAD_NOT_A_CART: return "not a cart";
    case CART_LOAD_TOO_LARGE: return "too large to be a cart";
    case CART_LOAD_FUTURE_VERSION: return "version too new";
    default: return "";
    }
}

void note_cart_load_failure(int reason) {
    if (reason > load_failure) load_failure = reason;
}

static int load_cart_file(const char *name);

int load_working_cart(const char *name) {
    load_failure = CART_LOAD_OK;
    int result = load_cart_file(name);
    if (result != 0) {
        note_cart_load_failure(CART_LOAD_NO_FILE);
        tamu_debugf("could not load %.400s: %s\n", name ? name : "", cart_load_failure());
    }
    return result;
}

// load_working_cart's search.
static int load_cart_file(const char *name) {
    char given[ZORVA_PATH_SIZE];
    if (!name || !name[0] || !copy_path(given, name)) return 1;
    if (zorva_cart *cart = load_zorva_cart_any_format(given)) {
        prepare_loaded_cart(cart, given);
        return 0;
    }
    if (pstate.MODE == MODE_RUNNING && pstate.running) return 1;

    char variant[ZORVA_PATH_SIZE], with_png[ZORVA_PATH_SIZE];
    if (inject_zv_extention(given, variant) != 0) return 1;
    zorva_cart *cart = nullptr;
    const char *found = variant;
    if (holds(variant, ".png")) {
        cart = read_text_or_png(variant);
    } else {
        cart = tamu_load_zorva_cart(variant, nullptr);
        if (!cart && format_path(with_png, "%s%s", variant, ".png")) {
            cart = read_text_or_png(with_png);
            found = with_png;
        }
        if (!cart && format_path(with_png, "%s%s", given, ".png")) {
            cart = read_text_or_png(with_png);
            found = with_png;
        }
    }
    if (!cart) return 1;
    prepare_loaded_cart(cart, found);
    return 0;
}

// ---------------------------------------------------------------------------
// Saving

int save_backup(const char *name, int copy, const char *inside) {
    char directory[ZORVA_PATH_SIZE], base[ZORVA_PATH_SIZE], extension[ZORVA_PATH_SIZE];
    if (name && name[0]) {
        tamu_split_filename(name, directory, base, extension);
    } else {
        std::strcpy(base, "untitled");
        std::strcpy(extension, ".zv");
    }
    char file[ZORVA_PATH_SIZE], path[ZORVA_PATH_SIZE];
    if (!format_path(file, "backup/%s%s", base, extension) || tamu_prefix_with_appdata_path(file, path) != 0) {
        tamu_debugf("backup: name too long: %.300s\n", name ? name : "");
        return 1;
    }
    make_appdata_folder("backup/");
    // A link put in the folder must not carry the copy elsewhere.
    appdata_folder folder("backup/");
    if (copy) {
        // The whole file, however long: a backup that is cut short is no
        // backup.
        int result = tamu_copy_file(name, path, inside, folder);
        if (result != 0) tamu_debugf("backup: could not copy %.300s into %.300s (%d)\n", name, path, result);
        return result == 0 ? 0 : 1;
    }
    merge_code_from_tabs();
    zorva_cart *cart = working_cart();
    if (!cart) return 1;
    if (cart->code && std::strlen(cart->code) > size_t(SAVE_CODE_LIMIT)) {
        zorva_print("program over size limit\n");
        return 1;
    }
    if (write_cart_file(cart, path, folder) != 0) {
        tamu_debugf("backup: could not write %.300s\n", path);
        return 1;
    }
    return 0;
}

int save_working_cart(const char *name, const char *inside) {
    char requested[ZORVA_PATH_SIZE];   // name may be the working file name itself
    if (!name || !name[0] || !copy_path(requested, name)) return 1;
    zorva_cart *cart = working_cart();
    if (!cart) return 1;
    merge_code_from_tabs();
    const char *code = cart->code ? cart->code : "";
    int length = int(std::strlen(code));
    if (length > SAVE_CODE_LIMIT || cart->code_cut) {
        zorva_print("program over size limit\n");
        return 1;
    }
    int compressed = compressed_code_size(code, length);
    bool png = holds(requested, ".png");
    if (png) {
        if (compressed > PNG_CODE_LIMIT) {
            zorva_print_col("compressed code size too large\n", 8);
            zorva_print_2("%d / %d bytes", compressed, PNG_CODE_LIMIT);
            return 1;
        }
        if (label_is_blank(cart)) {
            zorva_print_col("warning: label is blank", 9);
            zorva_print_col("run cart and use f7 to capture", 10);
        }
    } else if (compressed > PNG_CODE_LIMIT) {
        zorva_print_col("warning: compressed program too\n", 9);
        zorva_print_col("large to save in .zv.png format\n", 9);
        zorva_print_2("%d / %d bytes", compressed, PNG_CODE_LIMIT);
        zorva_print("(saving .zv anyway)\n");
    }

    char target[ZORVA_PATH_SIZE];
    if (inject_zv_extention(requested, target) != 0) {
        show_message("** failed to save **", 1500);
        return 1;
    }
    if (disk_file_exists(target, inside)) {
        // The file about to be replaced is kept first, its own file too (a
        // cart edited by hand is saved over with Ctrl+S); without that copy
        // it is not replaced. Only another file's is worth a warning.
        if (save_backup(target, 1, inside) != 0) {
            zorva_print("could not back up the old file");
            say_write_refused(REFUSED_CART, "** failed to save **",
                              "cart not saved: " + tamu_platform_shown_path(target) +
                                  " was left as it was, as no backup of it could be made",
                              true);
            return 1;
        }
        if (std::strcmp(target, pstate.working_file_name) != 0) show_message("** overwriting; saved backup **", 2500);
    }
    if (write_cart_file(cart, target, inside) != 0) {
        if (inside) tamu_debugf("save: could not write %.300s inside %.300s\n", target, inside);
        say_write_refused(REFUSED_CART, "** failed to save **", "cart not saved: could not write " + tamu_platform_shown_path(target),
                          true);
        return 1;
    }
    note_write_kept(REFUSED_CART);
    copy_path(pstate.working_file_name, target);
    hash_working_cart();
    return 0;
}

// The console's save (a cart's save() among them): a cart program writes
// inside the root folder, where nothing leads it out (the user's own
// commands save as the system names the file).
static int save_named_cart(const char *name) { return save_working_cart(name, pstate.running ? pstate.root_path : nullptr); }

void do_quick_save() {
    const char *name = pstate.working_file_name;
    if (!name[0]) {
        show_message("*** no filename. not saved! ***", 1500);
        return;
    }
    char bbs[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path("bbs", bbs) == 0 && holds(name, bbs)) {
        show_message("* can not overwrite bbs cart! *", 1500);
        return;
    }
    if (working_cart_is_built_in()) {
        show_message(BUILT_IN_NOT_SAVED_MESSAGE, 1500);
        return;
    }
    merge_code_from_tabs();
    zorva_cart *cart = working_cart();
    if (cart && cart->code && std::strlen(cart->code) > size_t(SAVE_CODE_LIMIT)) {
        zorva_print("program over size limit\n");
        return;
    }
    char saved_as[ZORVA_PATH_SIZE];
    copy_path(saved_as, name);
    if (save_working_cart(saved_as) != 0) {
        show_message("** save failed **", 1500);
        return;
    }
    char base[ZORVA_PATH_SIZE], extension[ZORVA_PATH_SIZE], text[APP_MESSAGE_SIZE];
    tamu_split_filename(pstate.working_file_name, nullptr, base, extension);
    // (A message shows a line of the bar; longer names are cut.)
    std::snprintf(text, sizeof text, "saved %.200s%.40s\n", base, extension);
    show_message(text, 1000);
}

void do_quick_load() {
    char name[ZORVA_PATH_SIZE];
    copy_path(name, pstate.working_file_name);
    // A cart of the data pod has no file to take changes from: a file of
    // its name in the current folder is another cart.
    if (!name[0] || working_cart_is_built_in()) return;
    zorva_cart *cart = load_zorva_cart_any_format(name);
    if (!cart) return;
    apply_legacy_changes(cart);
    char sha1[41];
    identify_cart(cart, sha1);
    if (std::strcmp(sha1, pstate.working_sha1) == 0) {
        tamu_destroy_zorva_cart(cart);
        return;
    }
    prepare_loaded_cart(cart, name);
    show_message("loaded external changes", 1000);
}

int detect_unsaved_changes() { return 0; }

// ---------------------------------------------------------------------------
// Embedded carts

void clear_embedded_carts() {
    std::memset(embedded_cart, 0, sizeof embedded_cart);
    embedded_carts = 0;
}

int mount_embedded_cart(zorva_cart *cart, const char *name) {
    if (!cart || !name || !name[0] || embedded_carts >= EMBEDDED_CARTS_MAX) return 1;
    if (std::strlen(name) >= size_t(EMBEDDED_CART_NAME_SIZE)) return 1;
    embedded_cart_entry &entry = embedded_cart[embedded_carts];
    identify_cart(cart, entry.sha1);
    std::snprintf(entry.name, sizeof entry.name, "%s", name);
    embedded_carts++;
    cfile *file = tamu_fopen_vdisk(name, "w");
    if (!file || tamu_save_zorva_cart_to_file(cart, file) != ZORVA_CART_OK)
        tamu_debugf("embedded cart %.200s: no copy on the virtual disk\n", name);
    return 0;
}

const char *get_embedded_cart_filename_for_hash(const char *hash) {
    if (!hash) return nullptr;
    for (int i = 0; i < embedded_carts; i++)
        if (std::strcmp(embedded_cart[i].sha1, hash) == 0) return embedded_cart[i].name;
    return nullptr;
}

const char *get_embedded_cart_hash_for_filename(const char *name) {
    if (!name) return nullptr;
    for (int i = 0; i < embedded_carts; i++)
        if (std::strcmp(embedded_cart[i].name, name) == 0) return embedded_cart[i].sha1;
    return nullptr;
}

// A cart of the data pod: an item that is a 32K cart image (other items,
// such as nested pods, are not carts). A new cart, or null.
static zorva_cart *pod_cart(int index, const char **name) {
    auto *file = static_cast<cfile *>(cpod_get_item(pstate.data_pod, index, CPOD_ITEM_FILE));
    if (!file || file->size != CART_IMAGE_SIZE || !file->data) return nullptr;
    zorva_cart *cart = tamu_create_zorva_cart();
    if (cart && load_zorva_cart_32k(cart, file->data) != 0) {
        tamu_destroy_zorva_cart(cart);
        return nullptr;
    }
    *name = file->name;
    return cart;
}

void boot_embedded_cart() {
    clear_embedded_carts();
    const char *name = nullptr;
    if (zorva_cart *cart = pod_cart(POD_MAIN_CART, &name)) {
        cart->version = ZORVA_CART_VERSION;
        prepare_loaded_cart(cart, name);
    } else {
        zorva_print("no main cart in data.pod");
    }
    int items = pstate.data_pod ? pstate.data_pod->count : 0;
    for (int i = POD_MAIN_CART; i < items; i++) {
        zorva_cart *cart = pod_cart(i, &name);
        if (!cart) continue;
        mount_embedded_cart(cart, name);
        tamu_destroy_zorva_cart(cart);
    }
    pstate.MODE = MODE_CONSOLE;
    pstate.REQUEST = REQUEST_RUN;
}

// ---------------------------------------------------------------------------
// cstore and reload files

int zorva_prefix_with_cstore_path(const char *name, const char *prefix, char *output) {
    char folder[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path("cstore/", folder) != 0 ||
        !format_path(output, "%s%s%s", folder, prefix ? prefix : "", name ? name : ""))
        return 1;
    return 0;
}

const char *get_sandboxed_cstore_filename(const char *hash) {
    static char file[ZORVA_PATH_SIZE];
    if (!hash || std::strlen(hash) != 40) return nullptr;
    for (const char *p = hash; *p; p++)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, "%s.zv", hash);
    if (zorva_prefix_with_cstore_path(name, "__", file) != 0) return nullptr;
    return file;
}

int get_shared_cstore_filename(const char *name, char *output) {
    output[0] = 0;
    if (!name) return 1;
    if (name[0] == '/') name++;
    // The folder is flat: no folders in the name; "__" names are the
    // carts' own files; '|' separates the touched list.
    if (std::strncmp(name, "__", 2) == 0 || std::strpbrk(name, "/\\|")) return 1;
    char folder[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path("cstore/", folder) != 0 ||
        tamu_resolve_inside(folder, "", name, std::strlen(name), output) <= 0) {
        output[0] = 0;
        return 1;
    }
    return 0;
}

int reload_cart_partial(const char *name, int dest, int src, int len) {
    return reload_partial(name, false, dest, src, len);
}

// (The cart learns it from cstore's result; the user is told too, as for
// cart data.)
static void say_cstore_refused(const char *path) {
    say_write_refused(REFUSED_CSTORE, "** cstore failed: could not write " + path_for_user(path),
                      "cstore: could not write " + tamu_platform_shown_path(path), false);
}

int cstore_cart_partial(const char *name, int dest, int src, int len, int own) {
    char path[ZORVA_PATH_SIZE];   // name may be the shared cstore buffer
    if (!name || !copy_path(path, name) || !path[0]) return 2;
    if (!touch(path)) return 3;
    note_partial_file(path);
    make_appdata_folder("cstore/");
    // A link put in the folder must not carry the read or the write
    // elsewhere.
    appdata_folder folder("cstore/");

    // A file there is written back in the form it was read in; a new one
    // takes its name's.
    cart_form form;
    zorva_cart *cart = upgraded(read_cart_file(path, &form, folder));
    if (!cart) {
        if (tamu_path_kind(path) != TAMU_PATH_NONE) {
            // Starting from an empty cart would lose what the file holds
            // (or the name is a link out of the folder, or no file).
            tamu_debugf("cstore: %.300s cannot be read inside the cstore folder; it is left as it is\n", path);
            say_cstore_refused(path);
            return 2;
        }
        cart = tamu_create_zorva_cart();
    }
    zorva_cart *working = own ? working_cart() : nullptr;
    if (transfer_length_ok(len)) {
        for (int i = 0; i < len; i++) {
            int byte = zorva_peek(&pstate, pstate.live_cart, offset_address(src, i));
            zorva_poke(nullptr, cart, offset_address(dest, i), byte);
            if (working) zorva_poke(nullptr, working, offset_address(dest, i), byte);
        }
    }
    int result = write_cart_form(cart, path, form, folder);
    tamu_destroy_zorva_cart(cart);
    if (result != 0) {
        say_cstore_refused(path);
        return 2;
    }
    note_write_kept(REFUSED_CSTORE);
    return 0;
}

// ---------------------------------------------------------------------------
// The clipboard

// The clipboard's files are written inside the application-data folder,
// as a cart's files are (a cart's save("@clip") writes them).
int save_clip_cart() {
    char png[ZORVA_PATH_SIZE], hex[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path("_clip.zv.png", png) != 0 ||
        tamu_prefix_with_appdata_path("_clip.zv.png.hex", hex) != 0)
        return 1;
    merge_code_from_tabs();
    zorva_cart *cart = working_cart();
    appdata_folder folder("");
    if (!cart || save_zorva_cart_png(cart, png, folder) != 0) return 1;
    if (convert_binary_file_to_hex(png, hex, folder) != 0) return 1;
    return tamu_load_clipboard_from_file(hex) == 0 ? 0 : 1;
}

int load_clip_cart() {
    char png[ZORVA_PATH_SIZE];
    if (tamu_prefix_with_appdata_path("_clip.zv.png", png) != 0) return 1;
    char *text = tamu_get_clipboard_text();
    appdata_folder folder("");
    int result = convert_hex_to_binary_file(text, png, folder);
    tamu_free(text);
    if (result != 0) return 1;
    zorva_cart *cart = load_zorva_cart_png(png, folder);
    app.png_load_error = last_png_load_error;
    if (!cart) return 1;
    prepare_loaded_cart(cart, png);
    return 0;
}

void install_cart_storage_hooks() {
    zorva_shell.load_working_cart = load_working_cart;
    zorva_shell.save_working_cart = save_named_cart;
    zorva_shell.reload_from_file = reload_from_file;
    zorva_shell.cstore_to_file = cstore_to_file;
    zorva_shell.load_clip_cart = load_clip_cart;
    zorva_shell.save_clip_cart = save_clip_cart;
}
