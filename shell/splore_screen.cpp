// The cart browser screen: set-up, the frame update, the controls, the
// actions on entries, the cart menu and the drawing.
#include "zorva_splore.h"

#include "cart_overlay.h"
#include "tamu.h"
#include "tamu_music.h"
#include "zorva_app.h"
#include "zorva_buttons.h"
#include "zorva_draw.h"
#include "zorva_message_bar.h"
#include "zorva_print.h"
#include "zorva_run.h"
#include "zorva_run_chain.h"
#include "zorva_shell.h"
#include "zorva_shell_steps.h"
#include "zorva_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Opening fraction of the tab ring in 16.16 fixed point. splore_update sets it to expand_t*5/8 +
// 0x6000 while expand_cats is set. That settles where x = 5x/8 + 0x6000, which is x = 0x10000 =
// ONE. When expand_cats is clear it shrinks by 5/8 each frame; integer division takes it to 0.
int32_t expand_t = 0;
// Set when the player switches lists sideways and cleared by up, down, O, X or pause. So the ring
// stays open only while the player is moving between lists.
int expand_cats = 0;
// Frame counter; its value mod 8 picks the frame of the list-download icon.
int anim_t = 0;
int glow_t = 0;
// zorva_clock() at the last change of list or selection. draw_rows waits 500 clock units after it
// before scrolling a long cart title.
int selected_t = 0;
// 0 means no launch. It is set to 1 after a successful load_working_cart, then step_launch counts
// it up once a frame until it passes SPLORE_LAUNCH_FRAMES. It also picks the launch icon frame.
int cart_launch_t = 0;
// Which cart menu is open (CART_MENU_CART, CART_MENU_SUB or CART_MENU_OPTIONS), or
// CART_MENU_CLOSED.
int cart_menu = CART_MENU_CLOSED;
int cart_menu_items = 0, cart_menu_index = 0;
// Opening fraction of the cart menu in 16.16, from 0 to ONE, eased by ease_cart_menu. draw_rows
// and draw_header derive the header shift and the gap under the selected row from it.
int32_t cart_menu_tt = 0;
// Set by draw_rows each frame. y0 is the first line under the selected row's highlight and y1 is
// the end of the gap opened below it. draw_cart_menu draws between them, and skips drawing while
// y1 is 0.
int cart_menu_y0 = 0, cart_menu_y1 = 0;
// The exit box's open flag and its pointer position, 0 to 2: shutdown, console, cancel.
int splore_exit_menu = 0, splore_exit_menu_item = 0;
// Filled by generate_cart_menu; only the first cart_menu_items entries are valid.
cart_menu_entry cart_menu_item[CART_MENU_ENTRIES];

// The table handed to draw_tinted_rect_adaptive for the rim around the list panel in splore_draw.
const uint8_t splore_panel_tint[16] = {0, 0, 1, 1, 2, 1, 5, 6, 2, 4, 9, 3, 1, 5, 8, 4};
// The panel's colour: the darkened plain background.
constexpr int SPLORE_PANEL_COLOUR = 1;

namespace {

// 1.0 in 16.16 fixed point. It is the unit of expand_t, cart_menu_tt, list_index_x and each list's
// scroll.
constexpr int32_t ONE = 0x10000;
// Height of one list row in pixels; the highlight spans ry-1 to ry+5.
constexpr int ROW = 7;
// The first row of the list panel (its darkened rim).
constexpr int PANEL_TOP = 72;
// Rows update_list_y keeps filled at the end of a list, so the last page never scrolls past its
// final row.
constexpr int VISIBLE_ROWS = 6;
// Step of the page-up and page-down keys in splore_keypress.
constexpr int PAGE_ROWS = 6;
// The open tab ring spans x 17..43 (its middle moves right by 7 as it
// opens), so that the longest list title ("work in progress", 63 pixels)
// fits between it and the right arrow at 110: from x 45 to x 108.
constexpr int RING_OPEN_SHIFT = 7;
constexpr int TITLE_OPEN_MIN_X = 45;
constexpr int TITLE_OPEN_MAX_END = 108;
// Query stored for the favourites list in splore_init.
constexpr const char *FAVOURITES_QUERY = "cat=7&orderby=favourites&uid=1";
// Shown and written to the debug log when the thread menu item finds no URL although a forum is
// set.
constexpr const char *NO_THREAD_MESSAGE = "this cart has no forum thread";

// Buttons of player 0.
enum { B_LEFT = 0, B_RIGHT = 1, B_UP = 2, B_DOWN = 3, B_O = 4, B_X = 5, B_PAUSE = 6 };

// Scancodes of the keys the keyboard operation reads besides characters.
enum { SC_A = 4, SC_1 = 30, SC_0 = 39, SC_RETURN = 40, SC_ESCAPE = 41, SC_BACKSPACE = 42, SC_SPACE = 44 };

// Player 0's button presses. Text entry reads them through button_pressed_nok instead.
bool pressed(int b) { return button_pressed(b, 0) != 0; }
bool pressed_pad(int b) { return button_pressed_nok(b, 0) != 0; }

// Null when list_index lies outside 0..splore_lists-1, which includes any time splore_lists is
// still 0 before splore_init. Every caller checks for this.
splore_list_record *current_list() {
    if (list_index < 0 || list_index >= splore_lists) return nullptr;
    return &splore_list[list_index];
}

// The selected entry of the current list, or null outside it.
splore_item *selected_entry() {
    splore_list_record *list = current_list();
    if (!list || list->selected < 0 || list->selected >= list->count) return nullptr;
    return &list->items[list->selected];
}

cbitmap *resource_image(int n) {
    // Item n of the resource pod fetched as a bitmap. The draw helpers below skip a null result or
    // any image that is not 8 bits per pixel.
    return static_cast<cbitmap *>(cpod_get_item(pstate.resource_pod, n, CPOD_ITEM_BITMAP));
}

// An image of the resource pod in its own colours (colour 0 clear).
void draw_image(cbitmap *screen, int n, int x, int y, int w = -1, int h = -1) {
    // A negative w or h means the image's own width or height.
    cbitmap *image = resource_image(n);
    if (!image || image->bpp != 8) return;
    tamu_draw_sprite(image, screen, 0, 0, x, y, w < 0 ? image->width : w, h < 0 ? image->height : h);
}

// The same pod image drawn in the single colour given. The arrows and the tabs outside the front
// arc are drawn this way.
void draw_image_solid(cbitmap *screen, int n, int x, int y, int colour) {
    cbitmap *image = resource_image(n);
    if (!image || image->bpp != 8) return;
    tamu_draw_sprite_col(image, screen, 0, 0, x, y, image->width, image->height, uint32_t(colour), 0);
}

// The image stretched to twice its width and height, used for the large list icons on empty
// backgrounds.
void draw_image_doubled(cbitmap *screen, int n, int x, int y) {
    cbitmap *image = resource_image(n);
    if (!image || image->bpp != 8) return;
    tamu_stretch_blit(image, screen, x, y, 2 * image->width, 2 * image->height, 1);
}

// System-font text, always with TAMU_TEXT_SOLID, plus extra flags such as TAMU_TEXT_CENTRE.
void text(cbitmap *screen, const char *t, int x, int y, int colour, int flags = 0) {
    tamu_draw_text_ex(screen, t, zorva_system_font(), x, y, TAMU_TEXT_SOLID | flags, uint32_t(colour));
}

// The list's names and titles (file names, folders, what the forum sent)
// as the font can show them; the widths below count what is drawn.
std::string shown(const char *t) {
    // tamu_host_text is given the whole buffer size as its limit, so its output is capped at this
    // size.
    char out[2 * SPLORE_TEXT_SIZE + ZORVA_PATH_SIZE];
    tamu_host_text(t, out, int(sizeof out));
    return out;
}

// Position of c in SPLORE_WHEEL, or -1. The zero character is excluded because strchr finds the
// terminator when asked for '\0'.
int wheel_index(char c) {
    const char *at = std::strchr(SPLORE_WHEEL, c);
    return at && c ? int(at - SPLORE_WHEEL) : -1;
}

// Wraps any index, negative too, into 0..n-1. For example, n = 5 and index -1 gives ((-1 % 5) + 5)
// % 5 = 4. n falls back to 1 so the modulo never divides by zero while splore_lists is 0.
void set_list_index(int index) {
    int n = splore_lists > 0 ? splore_lists : 1;
    list_index = ((index % n) + n) % n;
}

// The local list read from its folder again, so that carts copied there
// while the player runs are seen; the selected entry stays selected while
// it is still there.
void refresh_local_list() {
    splore_list_record *local = &splore_list[SPLORE_LIST_LOCAL];
    std::string selected_path;
    // The path is copied out before clear_splore_list, because the items it points into are
    // cleared. Afterwards the clamp keeps the selection inside a list that may have shrunk.
    if (local->selected >= 0 && local->selected < local->count) selected_path = local->items[local->selected].path;
    clear_splore_list(local);
    populate_splore_list_from_directory(local, pstate.current_directory);
    if (!selected_path.empty()) {
        int at = find_item_index(local, "", selected_path.c_str());
        if (at >= 0) local->selected = at;
    }
    clamp_list_selection(local);
}

// ---------------------------------------------------------------------------
// The search text

void end_text_entry(splore_list_record *list) { list->entering_text = 0; }

// Each byte may become three characters when percent-encoded, so the buffer is 3 * size + 1. The
// search list's query is replaced and fetched from offset 0. Its tab title becomes the search
// text, cut to SPLORE_SEARCH_CHARS. Text entry then ends and the buttons are blocked.
void submit_search(splore_list_record *list) {
    char encoded[3 * SPLORE_SEARCH_SIZE + 1];
    percent_encode(list->search_text, encoded, sizeof encoded);
    std::snprintf(list->query, sizeof list->query, "cat=7&search=%s&max=32", encoded);
    download_list(list->name, list->query, 0);
    std::snprintf(list->title, sizeof list->title, "%.*s", SPLORE_SEARCH_CHARS, list->search_text);
    end_text_entry(list);
    block_buttons();
}

// At the cursor, the character steps d places around SPLORE_WHEEL and wraps at either end. For
// example, with i = 0 and d = -1 it becomes the wheel's last character. A character not on the
// wheel becomes a space. Past the end, 'a' (up) or '9' (down) is appended without moving the
// cursor.
void spin_wheel(splore_list_record *list, int d) {
    char *t = list->search_text;
    int length = int(std::strlen(t));
    if (list->cursor >= length) {
        // At the end a letter is added, while there is room.
        if (length < SPLORE_SEARCH_CHARS) {
            t[length] = d > 0 ? 'a' : '9';
            t[length + 1] = 0;
        }
        return;
    }
    int n = int(std::strlen(SPLORE_WHEEL));
    int i = wheel_index(t[list->cursor]);
    t[list->cursor] = i < 0 ? ' ' : SPLORE_WHEEL[((i + d) % n + n) % n];
}

void move_cursor(splore_list_record *list, int d) {
    int length = int(std::strlen(list->search_text));
    // Stepping right from the end appends a space while the text is short of SPLORE_SEARCH_CHARS,
    // so the cursor can move onto a fresh slot. For example, "ab" with the cursor at 2 becomes "ab
    // " with the cursor at 3.
    if (d > 0 && list->cursor >= length && list->cursor <= SPLORE_SEARCH_CHARS - 1) {
        list->search_text[length] = ' ';
        list->search_text[length + 1] = 0;
        length++;
    }
    // The cursor may rest one past the last character, where spin_wheel and insert_search_char
    // append.
    list->cursor = std::max(0, std::min(list->cursor + d, length));
}

void insert_search_char(splore_list_record *list, char c) {
    char *t = list->search_text;
    int length = int(std::strlen(t));
    // A full text takes no more characters. The move shifts the tail and its terminator, length -
    // at + 1 bytes, one place right.
    if (length >= SPLORE_SEARCH_CHARS) return;
    int at = std::max(0, std::min(list->cursor, length));
    std::memmove(t + at + 1, t + at, size_t(length - at + 1));
    t[at] = c;
    list->cursor = at + 1;
}

void erase_search_char(splore_list_record *list, int at) {
    char *t = list->search_text;
    int length = int(std::strlen(t));
    // An index outside the text changes nothing. Otherwise the tail, terminator included, slides
    // one place left over the erased character.
    if (at < 0 || at >= length) return;
    std::memmove(t + at, t + at + 1, size_t(length - at));
}

// Pause ends entry but keeps the typed text, unlike splore_cancel_text_entry, which empties it. O
// or X submits through initiate_search. Up, down, left and right are each tested, so several can
// act in one frame.
void text_entry_controls(splore_list_record *list) {
    if (pressed_pad(B_PAUSE)) {
        end_text_entry(list);
        show_message("cancelled", MESSAGE_MS);
        return;
    }
    if (pressed_pad(B_O) || pressed_pad(B_X)) {
        initiate_search();
        return;
    }
    if (pressed_pad(B_UP)) spin_letter_wheel(1);
    if (pressed_pad(B_DOWN)) spin_letter_wheel(-1);
    if (pressed_pad(B_LEFT)) move_search_cursor(-1);
    if (pressed_pad(B_RIGHT)) move_search_cursor(1);
}

// ---------------------------------------------------------------------------
// The exit box and the lists

void exit_box_controls() {
    // Adding 2 mod 3 moves the pointer up with wrap-around: from 0 it goes to 2.
    if (pressed(B_UP)) splore_exit_menu_item = (splore_exit_menu_item + 2) % 3;
    if (pressed(B_DOWN)) splore_exit_menu_item = (splore_exit_menu_item + 1) % 3;
    if (!(pressed(B_O) || pressed(B_X) || pressed(B_PAUSE))) return;
    // Item 0 quits. Item 1 writes the console heading, leaves the browser overlay and drains
    // queued keys. Item 2 closes the box.
    switch (splore_exit_menu_item) {
    case 0: tamu_quit = 1; break;
    case 1:
        print_splore_exit_message();
        pstate.OVERLAY = OVERLAY_NONE;
        drain_key_queue();
        break;
    default: splore_exit_menu = 0; break;
    }
}

void list_controls() {
    splore_list_record *list = current_list();
    if (!list) return;
    // The old list and selection are kept to detect a change at the end, which restarts the
    // title-scroll delay.
    int old_index = list_index, old_selected = list->selected;
    bool moved = false;
    if (pressed(B_UP)) {
        list->selected--;
        moved = true;
    }
    if (pressed(B_DOWN)) {
        list->selected++;
        moved = true;
    }
    bool sideways = false;
    if (pressed(B_LEFT)) {
        set_list_index(list_index - 1);
        sideways = true;
    }
    if (pressed(B_RIGHT)) {
        set_list_index(list_index + 1);
        sideways = true;
    }
    // Arriving at the local list rereads its folder. The list pointer is fetched again because
    // list_index may have changed.
    if (sideways && list_index == SPLORE_LIST_LOCAL) refresh_local_list();
    list = current_list();
    if (sideways) {
        expand_cats = 1;
        glow_t = 0;
        // Switching lists opens the ring, restarts glow_t and runs update_list_favourites on the
        // new list.
        update_list_favourites(list);
    }
    if (pressed(B_UP) || pressed(B_DOWN) || pressed(B_O) || pressed(B_X) || pressed(B_PAUSE)) expand_cats = 0;
    // Up and down only nudged the raw index, so the clamp pulls it back into the list's range.
    if (moved || sideways) clamp_list_selection(list);

    // The entry is taken after the clamp. Pause on a cart opens the cart menu; otherwise O, X or
    // pause act on the entry.
    splore_item *entry = selected_entry();
    if (pressed(B_PAUSE) && entry && entry->kind == SPLORE_KIND_CART)
        generate_cart_menu(CART_MENU_CART);
    else if (pressed(B_O) || pressed(B_X) || pressed(B_PAUSE))
        action_current_splore_item();
    list = current_list();
    if (list_index != old_index || (list && list->selected != old_selected)) selected_t = zorva_clock();
}

void cart_menu_controls() {
    if (cart_menu_items > 0) {
        // Both directions wrap: up from item 0 reaches the last item.
        if (pressed(B_UP)) cart_menu_index = (cart_menu_index + cart_menu_items - 1) % cart_menu_items;
        if (pressed(B_DOWN)) cart_menu_index = (cart_menu_index + 1) % cart_menu_items;
    }
    if (pressed(B_O) || pressed(B_X) || pressed(B_PAUSE)) {
        // Code 0 is passed when the index lies outside the items; it matches none of the cases
        // acted on below.
        int code = cart_menu_index >= 0 && cart_menu_index < cart_menu_items ? cart_menu_item[cart_menu_index].code : 0;
        process_cart_menu_action(code);
    }
}

void open_folder(splore_list_record *list, const splore_item &entry) {
    // Only folders inside the root folder.
    char path[ZORVA_PATH_SIZE];
    // A negative return refuses the folder. Otherwise the return is taken as the length of the
    // part of path inside the root, read from path's end.
    int length = tamu_resolve_inside(pstate.root_path, pstate.current_directory, entry.title,
                                     std::strlen(entry.title), path);
    if (length < 0) return;
    std::string inside = path + std::strlen(path) - length;
    // A trailing '/' is added so that file paths can be appended to the directory.
    if (!inside.empty() && inside.back() != '/') inside += '/';
    std::snprintf(pstate.current_directory, sizeof pstate.current_directory, "%s", inside.c_str());
    clear_splore_list(list);
    populate_splore_list_from_directory(list, pstate.current_directory);
    // The new folder's list starts at the top.
    list->scroll = 0;
    clamp_list_selection(list);
}

void launch_cart(const splore_item &entry) {
    // The running copy drops the entry's label pointer, so the two do not share it.
    running_item = entry;
    running_item.label = nullptr;
    // A local cart is loaded from root_path plus its path. A failed load shows a message and
    // starts no launch.
    if (!entry.lid[0]) {
        std::string path = std::string(pstate.root_path) + entry.path;
        if (load_working_cart(path.c_str()) != 0)
            show_message("could not load", MESSAGE_FAILURE_MS);
        else
            cart_launch_t = 1;
        return;
    }
    // A forum cart is loaded from its cached file when one is named and loads. An empty name or a
    // failed load starts a download instead.
    const char *cached = get_bbs_cart_filename(entry.lid);
    if (cached[0] && load_working_cart(cached) == 0)
        cart_launch_t = 1;
    else
        download_bbs_cart(entry.lid);
}

// ---------------------------------------------------------------------------
// Easing

void ease_tab_ring() {
    int32_t length = splore_lists * ONE;
    if (length <= 0) return;
    int32_t x = list_index_x;
    // The target is moved by whole ring lengths into (x - L/2, x + L/2], so the ease goes the
    // short way round. For example, with 5 lists and x = 4.5, target 0.03 becomes 5.03.
    int32_t target = list_index * ONE + 0x800;
    while (target <= x - length / 2) target += length;
    while (target > x + length / 2) target -= length;
    // The ease covers 1/8 of the way each frame. While the ring is closed, a further 3/4 jump
    // follows. In the example x goes to about 4.57, then about 4.91, and is finally wrapped back
    // into 0..L.
    x = target / 8 + x * 7 / 8;
    if (!expand_cats) x = x / 4 + target * 3 / 4;
    if (x < 0) x += length;
    list_index_x = ((x % length) + length) % length;
}

void ease_cart_menu() {
    if (cart_menu != CART_MENU_CLOSED) {
        // Opening: v = (2tt + ONE)/3, then 0x800 more, snapping to ONE once v exceeds 0xF800. From
        // 0 this gives 0x5555 then 0x5D55. Resetting selected_t holds back title scrolling while
        // the menu is open.
        int32_t v = (2 * cart_menu_tt + ONE) / 3;
        cart_menu_tt = v > 0xF800 ? ONE : v + 0x800;
        selected_t = zorva_clock();
    } else {
        // Closing: two thirds of the value less 0x800, down to 0. From ONE this gives 0xAAAA then
        // 0xA2AA.
        int32_t v = 2 * cart_menu_tt / 3;
        cart_menu_tt = v < 0x800 ? 0 : v - 0x800;
    }
}

void step_launch() {
    // Runs only during a launch. After SPLORE_LAUNCH_FRAMES frames it asks for a run, resets the
    // run chain and both parameters, closes the cart menu, homes the draw cursor and resets the
    // screen clip.
    if (cart_launch_t <= 0) return;
    cart_launch_t++;
    if (cart_launch_t <= SPLORE_LAUNCH_FRAMES) return;
    cart_launch_t = 0;
    pstate.REQUEST = REQUEST_RUN;
    reset_run_chain();
    pstate.pending_parameter[0] = 0;
    pstate.parameter[0] = 0;
    cart_menu = CART_MENU_CLOSED;
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
    if (pstate.screen) tamu_reset_clip(pstate.screen);
}

// The keys of the key buffer, and the keys without a character.
void process_splore_keys() {
    // Buffered characters are handled first.
    while (tamu_keypressed()) {
        int c = tamu_readkey();
        if (c > 0) splore_keypress(c);
    }
    // Keys without a character are polled by their scancode, key - 0x1000, and handled when their
    // state equals 3. This is the same offset scancode_of undoes.
    for (int key : {SPLORE_KEY_DELETE, SPLORE_KEY_PAGE_UP, SPLORE_KEY_PAGE_DOWN, SPLORE_KEY_HOME, SPLORE_KEY_END,
                    SPLORE_KEY_LEFT, SPLORE_KEY_RIGHT})
        if (tamu_get_key_state(key - 0x1000) == 3) splore_keypress(key);
}

// The scancode of a key-buffer character, for the test of bound keys; 0
// when it has none to test.
int scancode_of(int c) {
    // For example, 'c' gives 4 + 2 = 6 and '1' gives 30. '0' follows '9' at 39, and codes from
    // 0x1000 up lose the offset.
    if (c >= 'a' && c <= 'z') return SC_A + (c - 'a');
    if (c >= '1' && c <= '9') return SC_1 + (c - '1');
    switch (c) {
    case '0': return SC_0;
    case 13: return SC_RETURN;
    case 27: return SC_ESCAPE;
    case 8: return SC_BACKSPACE;
    case ' ': return SC_SPACE;
    default: return c >= 0x1000 ? c - 0x1000 : 0;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void draw_rows(cbitmap *screen, splore_list_record *list, int m, int32_t tt) {
    int now = zorva_clock();
    // The first row's y. Closed (tt = 0) it is 86 - m minus the scroll in whole pixels. As tt
    // grows, the scroll term fades and the selected row is pulled to the top. At tt = ONE this
    // gives y = 76 - 7 * selected, so the selected row lands at 76.
    int y = (86 - m) - int((int64_t(ONE - tt) * (list->scroll >> 16)) >> 16) - int((int64_t(list->selected) * ROW * tt) >> 16);
    bool favourites = list == favourites_list();
    // Cleared each frame so draw_cart_menu draws nothing unless a selected row sets it below.
    cart_menu_y1 = 0;
    for (int i = 0; i < list->count; i++) {
        const splore_item &e = list->items[i];
        // The clip is set again for each row because the favourite marker below widens it.
        tamu_set_clip(screen, 12, 84 - m, 116, 127);
        int icon = get_icon_for_item(&e);
        bool selected = i == list->selected;
        int ry = y, colour = 7, o = 0;
        if (selected) {
            // While O or X is held the row is drawn one pixel lower.
            if (pstate.button_state.held[0][B_O] || pstate.button_state.held[0][B_X]) ry++;   // pressed in
            tamu_rectfill(screen, 12, ry - 1, 115, ry + 5, icon == SPLORE_ICON_HEAD_ROW ? 6 : 14);
            colour = 1;
            cart_menu_y0 = ry + 6;
        }
        if (e.kind == SPLORE_KIND_SEARCH && list->entering_text) {
            // The cursor box blinks with bit 0x100 of the clock, 4 pixels per character.
            if (now & 0x100)
                tamu_rectfill(screen, 23 + 4 * list->cursor, ry - 1, 27 + 4 * list->cursor, ry + 5, 14);
            text(screen, list->search_text, 24, ry, colour);
        } else if (selected && e.kind == SPLORE_KIND_CART) {
            std::string title = shown(e.title), author = shown(e.author);
            int title_length = int(title.size()), author_length = int(author.size());
            int w = (title_length + 2 + author_length) * 4;
            // Title, two spaces and author make w pixels at 4 per character. Past 90, the row
            // slides left one pixel per 20 clock units, starting 500 after selected_t, up to w -
            // 90. For example, 20 + 2 + 6 characters give w = 112 and a slide of up to 22.
            if (w >= 90) o = std::max(0, std::min(w - 90, (now - selected_t - 500) / 20));
            text(screen, title.c_str(), 24 - o, ry, colour);
            if (author_length) {
                // The author is drawn in colour 5 over a backdrop from just past the title to the
                // right edge.
                tamu_rectfill(screen, 27 - o + 4 * title_length, ry - 1, 127, ry + 5, 15);
                text(screen, ("  " + author).c_str(), 23 - o + 4 * title_length, ry, 5);
            }
        } else {
            text(screen, shown(e.title).c_str(), 24, ry, colour);
        }
        draw_image(screen, icon, 13 - o, ry - 1, 7, 7);
        if (e.favourite && !favourites) {
            tamu_set_clip(screen, 8, 84 - m, 116, 127);
            // In the favourites list every entry is a favourite, so the marker is left out there.
            draw_image(screen, SPLORE_ICON_FAVOURITE, 8 - o, ry - 3);
        }
        y += ROW;
        if (selected) {
            // Below the selected row a gap opens, 48 pixels at full tt, for the cart menu. Its end
            // is recorded.
            y += int((int64_t(tt) * 48) >> 16);
            cart_menu_y1 = y;
        }
    }
}

void draw_header(cbitmap *screen, splore_list_record *list, int m, int32_t tt) {
    tamu_set_clip(screen, 0, 73, 128, 128);
    // The line under the header changes colour once the menu is 1/16 open.
    tamu_line(screen, 12, 81 - m, 115, 81 - m, tt >= 0x1000 ? 5 : 6);
    int arrows = expand_cats ? 7 : 6;
    draw_image_solid(screen, SPLORE_ICON_ARROW_LEFT, 11, 73 - m, arrows);
    draw_image_solid(screen, SPLORE_ICON_ARROW_RIGHT, 110, 73 - m, arrows);
    char title[ZORVA_PATH_SIZE + 2];
    // The local list shows "/" plus its folder; the other lists show their title.
    if (list_index == SPLORE_LIST_LOCAL)
        std::snprintf(title, sizeof title, "/%s", shown(pstate.current_directory).c_str());
    else
        std::snprintf(title, sizeof title, "%s", shown(list->title).c_str());
    // Closed, the title stands right of the current tab; as the ring
    // opens it moves to the middle of the room between the ring and the
    // right arrow, never closer than a pixel to either.
    int length = int(std::strlen(title));
    // The open position centres the title on x 80 but keeps it ending by 108 and starting at 45 or
    // later. For example, "work in progress" (16 characters) gives min(48, 46) = 46. expand_t then
    // moves the title from x 32 to that position.
    int open_x = std::max(TITLE_OPEN_MIN_X, std::min(80 - 2 * length, TITLE_OPEN_MAX_END + 2 - 4 * length));
    text(screen, title, 32 + int((int64_t(open_x - 32) * expand_t) >> 16), 74 - m, 7);
}

// Draws one tab icon per list on an ellipse whose size follows expand_t.
void draw_tab_ring(cbitmap *screen, int m) {
    int n = splore_lists;
    if (n <= 0) return;
    int32_t e = expand_t;
    struct tab {
        int x, y, list, depth;
        uint32_t angle;
    } tabs[SPLORE_MAX_LISTS];
    int count = 0;
    for (int i = 0; i < n; i++) {
        // A full turn is 0x10000. Tab i sits i/n of a turn round from the fractional part of
        // list_index_x, a quarter turn back. With a zero fraction, tab 0 is at 0xC000.
        int32_t a = ((i * ONE - (list_index_x & 0xFFFF)) / n) - 0x4000;
        auto angle = uint32_t(a) & 0xFFFF;
        int32_t c = fmul(e, fcos(angle)), s = fmul(e, fsin(angle));
        // k is the list shown at slot i: the integer part of list_index_x plus i, mod n. Since
        // list_index_x eases toward list_index, slot 0 normally holds the current list.
        int k = ((list_index_x >> 16) + n + i) % n;
        // With the ring almost closed, only the current list's tab is drawn.
        if (e < 0x2000 && k != list_index) continue;
        tab &t = tabs[count++];
        // Rounded by +0x8000 before the shift. Opening moves tabs right by up to 7 and up by up to
        // 2 pixels, around a circle 10 wide and 3 tall. Closed, every tab would sit at (20, 73 -
        // m).
        t.x = 20 + ((RING_OPEN_SHIFT * e + 10 * c + 0x8000) >> 16);
        t.y = 73 - m + ((3 * s - 2 * e + 0x8000) >> 16);
        t.list = k;
        t.depth = 3 * s;
        t.angle = angle;
    }
    // Tabs with greater depth are drawn later, over the others. The stable sort keeps slot order
    // among equal depths.
    std::stable_sort(tabs, tabs + count, [](const tab &a, const tab &b) { return a.depth < b.depth; });
    for (int i = 0; i < count; i++) {
        const tab &t = tabs[i];
        int icon = SPLORE_ICON_TABS + t.list;
        // Only tabs within 0x9000..0xF000 of the turn show their own colours. Those a little
        // outside are drawn solid in 5, and the rest in 1.
        if (t.angle >= 0x9000 && t.angle <= 0xF000)
            draw_image(screen, icon, t.x, t.y);
        else
            draw_image_solid(screen, icon, t.x, t.y, t.angle >= 0x8400 && t.angle <= 0xFC00 ? 5 : 1);
    }
}

void draw_indicators(cbitmap *screen) {
    tamu_reset_clip(screen);
    const download_slot_record &slot = app.download_slot;
    // A busy download whose temp file name contains ".pip" shows the list icon; any other shows
    // the cart icon. The two icons are timed by different counters.
    if (slot.state != DOWNLOAD_IDLE) {
        const char *name = std::strrchr(slot.temp_path, '/');
        if (std::strstr(name ? name : slot.temp_path, ".pip"))
            draw_image(screen, SPLORE_ICON_LIST_DOWNLOAD + anim_t % 8, 2, 2, 8, 8);
        else
            draw_image(screen, SPLORE_ICON_CART_DOWNLOAD + (pstate.tick_counter / 2) % 16, 3, 3, 12, 12);
    } else if (cart_launch_t > 0) {
        draw_image(screen, SPLORE_ICON_LAUNCH + (cart_launch_t / 2) % 12, 3, 3, 12, 12);
    }
}

void draw_exit_box(cbitmap *screen) {
    tamu_rectfill(screen, 20, 26, 107, 58, 0);
    tamu_rect(screen, 20, 26, 107, 58, 7);
    // The pointer steps 8 pixels per item, matching the text lines at 32, 40 and 48.
    draw_image(screen, SPLORE_ICON_POINTER, 23, 31 + 8 * splore_exit_menu_item);
    text(screen, "shutdown zorva", 32, 32, 7);
    text(screen, "exit to console", 32, 40, 7);
    text(screen, "cancel", 32, 48, 7);
}

// The entry whose label could not be made, while it stays selected: it is
// tried once, not again every frame.
struct failed_label_record {
    // -1 records no entry. A match needs the same list, position, lid and path, so a different
    // entry that takes that position is still tried.
    int list = -1, selected = -1;
    std::string lid, path;
} failed_label;

bool label_failed_before(const splore_item *entry) {
    const splore_list_record *list = current_list();
    return list && failed_label.list == list_index && failed_label.selected == list->selected &&
           failed_label.lid == entry->lid && failed_label.path == entry->path;
}

void remember_failed_label(const splore_item *entry) {
    const splore_list_record *list = current_list();
    failed_label = {list_index, list ? list->selected : -1, entry->lid, entry->path};
}

// Lines of host text (a path) centred on x 64 from y, at most width
// characters a line, broken after its separators, and at most max_lines.
void draw_host_lines(cbitmap *screen, const std::string &host, int y, int colour, int max_lines) {
    constexpr int LINE_CHARS = 30;
    char lines[2 * ZORVA_PATH_SIZE];
    // zorva_wrap_words returns a line count, with lines joined by '\n'; each line is drawn 6
    // pixels below the previous one.
    int count = zorva_wrap_words(shown(host.c_str()).c_str(), LINE_CHARS, lines, int(sizeof lines));
    const char *line = lines;
    for (int i = 0; i < count && i < max_lines; i++, y += 6) {
        const char *end = std::strchr(line, '\n');
        std::string one(line, end ? size_t(end - line) : std::strlen(line));
        text(screen, one.c_str(), 64, y, colour, TAMU_TEXT_CENTRE);
        if (!end) break;
        line = end + 1;
    }
}

// The local list with no carts: where carts go.
void draw_where_carts_go(cbitmap *screen, splore_list_record *list) {
    draw_image_doubled(screen, list->icon, 57, 22);
    text(screen, "no carts here yet", 64, 10, 6, TAMU_TEXT_CENTRE);
    text(screen, "copy .zv and .zv.png carts to", 64, 44, 7, TAMU_TEXT_CENTRE);
    // The hint shows the full folder, root plus current directory, in the form path_for_user
    // gives. It is cut to three lines.
    draw_host_lines(screen, path_for_user((std::string(pstate.root_path) + pstate.current_directory).c_str()), 52, 6, 3);
}

// How to set a forum: the line to add to config.txt, and where that is.
void draw_bbs_host_line(cbitmap *screen) {
    char config[ZORVA_PATH_SIZE] = "";
    // The config file path is built inside the app data folder.
    tamu_prefix_with_appdata_path("config.txt", config);
    text(screen, "to use one, add a line like", 64, 42, 7, TAMU_TEXT_CENTRE);
    text(screen, "bbs_host forum.example.org", 64, 49, 12, TAMU_TEXT_CENTRE);
    draw_host_lines(screen, "to " + path_for_user(config), 56, 7, 2);
}

// A forum list while no forum is set: how to set one.
void draw_how_to_set_a_forum(cbitmap *screen) {
    text(screen, "no forum is set", 64, 10, 6, TAMU_TEXT_CENTRE);
    draw_bbs_host_line(screen);
}

// The empty favourites: with a forum, where its carts are; without one,
// that there is none to fetch carts from, and how to set one.
void draw_empty_favourites(cbitmap *screen) {
    // The favourites tab icon, shown doubled.
    int icon = int(SPLORE_ICON_TABS) + int(SPLORE_LIST_FAVOURITES);
    // Without a forum the hint explains how to set one, and the icon moves up to make room.
    if (!bbs_host[0]) {
        text(screen, "your favourites list is empty", 64, 10, 6, TAMU_TEXT_CENTRE);
        text(screen, "and no forum is set", 64, 17, 6, TAMU_TEXT_CENTRE);
        draw_image_doubled(screen, icon, 57, 25);
        draw_bbs_host_line(screen);
        return;
    }
    draw_image_doubled(screen, icon, 57, 30);
    text(screen, "your favourites list is empty", 64, 15, 6, TAMU_TEXT_CENTRE);
    // Built as a char array because it holds two bytes above 0x7F.
    const char line[] = {'p', 'r', 'e', 's', 's', ' ', char(0x91), ' ', 'a', 'n', 'd', ' ',
                         't', 'h', 'e', 'n', ' ', char(0x97), 0};
    text(screen, line, 22, 50, 7);
    text(screen, "to see a list of bbs carts", 64, 58, 6, TAMU_TEXT_CENTRE);
}

bool forum_list(const splore_list_record *list) {
    // Any list other than the local and favourites lists.
    return list != &splore_list[SPLORE_LIST_LOCAL] && list != favourites_list();
}

void draw_background(cbitmap *screen, splore_list_record *list) {
    // An empty list gets a plain colour 5 background. The local and favourites lists also get
    // their hints; other empty lists get none.
    if (list->count == 0) {
        tamu_rectfill(screen, 0, 0, 127, 127, 5);
        if (list == &splore_list[SPLORE_LIST_LOCAL]) draw_where_carts_go(screen, list);
        if (list == favourites_list()) draw_empty_favourites(screen);
        return;
    }
    splore_item *entry = selected_entry();
    // A cart's label is made only when first needed, from the forum cache when it has a lid, or
    // else from its file. A failure is remembered, so it is not retried every frame.
    if (entry && entry->kind == SPLORE_KIND_CART && !entry->label && !label_failed_before(entry)) {
        if (entry->lid[0]) {
            entry->label = create_label_from_cart_lid(entry->lid);
        } else {
            std::string path = std::string(pstate.root_path) + entry->path;
            entry->label = create_label_from_file(path.c_str());
        }
        if (!entry->label) remember_failed_label(entry);
    }
    if (entry && entry->label) {
        // A label fills the whole 128x128 screen.
        tamu_blit(entry->label, screen, 0, 0, 0, 0, 128, 128);
        return;
    }
    tamu_rectfill(screen, 0, 0, 127, 127, 5);
    if (entry && (entry->kind == SPLORE_KIND_FOLDER || entry->kind == SPLORE_KIND_UPDATE))
        draw_image_doubled(screen, list->icon, 57, forum_list(list) && !bbs_host[0] ? 22 : 30);
    if (forum_list(list) && !bbs_host[0] && (!entry || entry->kind != SPLORE_KIND_CART))
        draw_how_to_set_a_forum(screen);
}

}  // namespace

// ---------------------------------------------------------------------------
// The list and the search text, one step each

void update_list_y(splore_list_record *list) {
    if (!list) return;
    int selected = list->selected, count = list->count;
    // t keeps two rows above the selection, but near the end it pins the last VISIBLE_ROWS rows.
    // For example, with 20 rows and selection 10, t = 8 and r = 8, a 56-pixel scroll. With
    // selection 19, t = r = 14.
    int t = selected - 1 > count - VISIBLE_ROWS ? count - VISIBLE_ROWS : selected - 2;
    int r = std::max(std::min(list->head_row, selected), t);
    // head_row counts only when it lies at or below the selection. +0x8000 adds half a pixel, so
    // the >>16 used in drawing rounds.
    int64_t target = int64_t(r) * ROW * ONE + 0x8000;
    // The scroll moves 1/8 of the way plus 0x1000 more each frame, so it reaches the target in
    // finite steps and never overshoots.
    int64_t next = (target + 7 * list->scroll) / 8;
    if (next < target)
        next = std::min(next + 0x1000, target);
    else if (next > target)
        next = std::max(next - 0x1000, target);
    list->scroll = next;
}

void validate_current_list() {
    if (splore_list_record *list = current_list()) clamp_list_selection(list);
}

bool splore_entering_text() {
    splore_list_record *list = current_list();
    return list && list->entering_text;
}

// Unlike pause during entry, this empties the text and homes the cursor.
void splore_cancel_text_entry() {
    if (splore_list_record *list = current_list()) {
        end_text_entry(list);
        list->search_text[0] = 0;
        list->cursor = 0;
    }
}

void initiate_search() {
    if (splore_list_record *list = current_list()) submit_search(list);
}

void move_search_cursor(int d) {
    if (splore_list_record *list = current_list()) move_cursor(list, d);
}

void spin_letter_wheel(int d) {
    if (splore_list_record *list = current_list()) spin_wheel(list, d);
}

// ---------------------------------------------------------------------------
// Set-up and entering

void splore_init() {
    // running_item is cleared on every call. The lists are built only on the first call, because
    // splore_lists is nonzero afterwards.
    std::memset(&running_item, 0, sizeof running_item);
    if (splore_lists != 0) return;
    splore_lists = SPLORE_LISTS;
    std::memset(splore_list, 0, sizeof splore_list);
    list_index = SPLORE_LIST_FAVOURITES;
    list_index_x = ONE;
    expand_t = expand_cats = anim_t = glow_t = selected_t = cart_launch_t = 0;
    cart_menu = cart_menu_items = cart_menu_index = cart_menu_y0 = cart_menu_y1 = 0;
    cart_menu_tt = 0;
    splore_exit_menu = splore_exit_menu_item = 0;
    for (int i = 0; i < SPLORE_LISTS; i++) {
        splore_list_record &list = splore_list[i];
        // items points into the buffer's data and is read through list->items from then on.
        list.item_buffer = tamu_create_buffer(int(sizeof(splore_item)));
        list.items = reinterpret_cast<splore_item *>(list.item_buffer->data);
        list.head_row = 0;
        std::snprintf(list.title, sizeof list.title, "%s", list_title[i]);
        list.icon = SPLORE_ICON_TABS + i;
        list.name = list_name[i];
        // The local list gets its request string. Favourites are loaded before their query is set.
        // The forum lists read their saved copy from bbs/<name>.pip.png in app data, and the
        // search list starts with an empty query.
        if (i == SPLORE_LIST_LOCAL) {
            std::snprintf(list.query, sizeof list.query, "%s", list_req[i]);
        } else if (i == SPLORE_LIST_FAVOURITES) {
            load_splore_favourites();
            std::snprintf(list.query, sizeof list.query, "%s", FAVOURITES_QUERY);
        } else {
            char file[64], path[ZORVA_PATH_SIZE];
            std::snprintf(file, sizeof file, "bbs/%s.pip.png", list.name);
            tamu_prefix_with_appdata_path(file, path);
            populate_splore_list_from_png_file(&list, path, 0);
            std::snprintf(list.query, sizeof list.query, "%s", i == SPLORE_LIST_SEARCH ? "" : list_req[i]);
        }
    }
}

void splore_enter() {
    app.browser_waits_for_button = 0;
    // The local folder is reread on every entry, and the current selection is clamped.
    refresh_local_list();
    if (splore_list_record *list = current_list()) {
        validate_current_list();
        // Favourite marks are refreshed on the shown list unless it is the favourites list itself.
        if (list != favourites_list()) update_list_favourites(list);
    }
    splore_exit_menu = 0;
    selected_t = zorva_clock();
}

void open_splore() {
    splore_enter();
    show_overlay(OVERLAY_BROWSER);
}

void reset_splore_animation() { selected_t = zorva_clock(); }

// ---------------------------------------------------------------------------
// The frame

void splore_update() {
    // In the waiting state, any of player 0's buttons 0 to 6 ends the wait and blocks buttons.
    // Nothing else runs that frame.
    if (app.browser_waits_for_button == 1) {
        for (int b = 0; b <= B_PAUSE; b++)
            if (button_pressed(b, 0)) {
                block_buttons();
                app.browser_waits_for_button = 0;
                break;
            }
        return;
    }
    process_splore_keys();
    // Keys are read first because Esc can close the browser. In that case the controls and easing
    // are skipped.
    if (pstate.OVERLAY != OVERLAY_BROWSER) return;   // Esc left the browser
    splore_controls();
    update_splore_download();
    update_list_y(current_list());
    // See expand_t: this ease settles at ONE while open and falls to 0 when closed.
    expand_t = expand_t * 5 / 8 + (expand_cats ? 0x6000 : 0);
    ease_tab_ring();
    glow_t++;
    anim_t++;
    ease_cart_menu();
    step_launch();
}

void splore_controls() {
    // Only one layer takes input, in this order: the exit box, a running download (where only
    // pause acts, cancelling it), text entry, then the cart menu or the list.
    if (splore_exit_menu) {
        exit_box_controls();
        return;
    }
    if (app.download_slot.state != DOWNLOAD_IDLE) {
        if (pressed(B_PAUSE)) cancel_download("download cancelled");
        return;
    }
    splore_list_record *list = current_list();
    if (list && list->entering_text) {
        text_entry_controls(list);
        return;
    }
    if (cart_menu == CART_MENU_CLOSED)
        list_controls();
    else
        cart_menu_controls();
}

void action_current_splore_item() {
    splore_list_record *list = current_list();
    splore_item *selected = selected_entry();
    if (!list || !selected) return;
    // Copied because opening a folder clears the list that selected points into.
    splore_item entry = *selected;   // the actions below may change the list
    switch (entry.kind) {
    case SPLORE_KIND_FOLDER: open_folder(list, entry); break;
    case SPLORE_KIND_CART: launch_cart(entry); break;
    case SPLORE_KIND_UPDATE: download_list(list->name, list->query, 0); break;
    // Asks the forum for more from offset list->count - 2.
    case SPLORE_KIND_LOAD_MORE: download_list(list->name, list->query, list->count - 2); break;
    case SPLORE_KIND_SEARCH:
        list->search_text[0] = 0;
        list->entering_text = 1;
        list->cursor = 0;
        // Starts entry with an empty text and the cursor at 0. Queued keys are drained first so
        // they do not land in the text.
        drain_key_queue();
        break;
    default: break;
    }
}

// Sets the menu kind and rebuilds its items with the pointer on the first. An unknown n leaves the
// menu open but empty.
void generate_cart_menu(int n) {
    cart_menu = n;
    cart_menu_items = 0;
    cart_menu_index = 0;
    auto add = [](const char *label, int code) {
        // Items past CART_MENU_ENTRIES are dropped.
        if (cart_menu_items >= CART_MENU_ENTRIES) return;
        cart_menu_entry &e = cart_menu_item[cart_menu_items++];
        e.code = code;
        std::snprintf(e.label, sizeof e.label, "%s", label);
    };
    switch (n) {
    case CART_MENU_CART:
        add("run cart", MENU_RUN);
        add(list_index == SPLORE_LIST_FAVOURITES ? "remove from favourites" : "favourite", MENU_FAVOURITE);
        add("bbs thread (browser)", MENU_THREAD);
        add("options", MENU_OPEN_OPTIONS);
        add("cancel", MENU_BACK);
        break;
    case CART_MENU_SUB:
        add("edit cart", MENU_EDIT);
        add("re-download", MENU_REDOWNLOAD);
        add("open in browser", MENU_THREAD);
        add("back", MENU_BACK);
        break;
    case CART_MENU_OPTIONS:
        add("volume", MENU_SOUND);
        add("fullscreen", MENU_FULLSCREEN);
        add("shutdown zorva", MENU_SHUTDOWN);
        add("back", MENU_BACK);
        break;
    default: break;
    }
}

void process_cart_menu_action(int code) {
    switch (code) {
    case MENU_RUN: action_current_splore_item(); break;
    case MENU_FAVOURITE:
        splore_toggle_favourite();
        // In the favourites list, toggling a favourite also closes the menu.
        if (list_index == SPLORE_LIST_FAVOURITES) cart_menu = CART_MENU_CLOSED;
        break;
    case MENU_OPEN_SUB: generate_cart_menu(CART_MENU_SUB); break;
    case MENU_OPEN_OPTIONS: generate_cart_menu(CART_MENU_OPTIONS); break;
    case MENU_BACK:
        // Back from the sub or options menu returns to the cart menu; from the cart menu it
        // closes.
        if (cart_menu == CART_MENU_SUB || cart_menu == CART_MENU_OPTIONS)
            generate_cart_menu(CART_MENU_CART);
        else
            cart_menu = CART_MENU_CLOSED;
        break;
    case MENU_EDIT:
        // Leaves the browser for view 1 and closes the menu at once, with no closing ease.
        pstate.OVERLAY = OVERLAY_NONE;
        set_view(1);
        cart_menu_tt = 0;
        cart_menu = CART_MENU_CLOSED;
        break;
    case MENU_THREAD: {
        splore_item *entry = selected_entry();
        // A missing entry passes an empty lid. An empty URL means no forum is set or the cart has
        // no thread.
        const char *url = get_bbs_thread_url(entry ? entry->lid : "");
        if (url[0]) {
            splore_launch_html(url);
        } else if (!bbs_host[0]) {
            tell_no_forum();
        } else {
            // A local cart: the forum has no thread of it.
            show_message(NO_THREAD_MESSAGE, MESSAGE_FAILURE_MS);
            tamu_debugf("%s\n", NO_THREAD_MESSAGE);
        }
        cart_menu = CART_MENU_CLOSED;
        break;
    }
    case MENU_SOUND: {
        // Sound and music are switched together between 0 and 256, based on whether
        // cconfig.sound_volume is nonzero. draw_cart_menu shows this item's label from the same
        // value.
        int volume = cconfig.sound_volume != 0 ? 0 : 256;
        tamu_set_sound_volume(volume);
        tamu_set_music_volume(volume);
        break;
    }
    case MENU_FULLSCREEN: tamu_toggle_fullscreen(); break;
    case MENU_SHUTDOWN: tamu_quit = 1; break;
    default: break;
    }
}

void splore_keypress(int key) {
    int scancode = scancode_of(key);
    // Keys bound elsewhere are left alone here.
    if (scancode && is_key_bound(scancode)) return;
    splore_list_record *list = current_list();
    if (!list) return;
    if (list->entering_text) {
        int length = int(std::strlen(list->search_text));
        // Printable ASCII other than capitals goes into the search text. 8 and 127 erase left of
        // the cursor, and Delete erases at it.
        if (key >= 32 && key < 128 && !(key >= 'A' && key <= 'Z')) {
            insert_search_char(list, char(key));
        } else if (key == 8 || key == 127) {
            if (list->cursor > 0 && list->cursor <= length) {
                erase_search_char(list, list->cursor - 1);
                list->cursor--;
            }
        } else if (key == SPLORE_KEY_DELETE) {
            erase_search_char(list, list->cursor);
        } else if (key == 13) {
            submit_search(list);
        } else if (key == 27) {
            end_text_entry(list);
        } else if (key == SPLORE_KEY_LEFT) {
            move_cursor(list, -1);
        } else if (key == SPLORE_KEY_RIGHT) {
            move_cursor(list, 1);
        }
        return;
    }
    switch (key) {
    case 27:
        // Esc acts on the first of these that applies: it cancels a download, toggles the exit box
        // in splore mode with no cart under it, closes the cart menu, returns from a submenu, or
        // leaves the browser.
        if (app.download_slot.state != DOWNLOAD_IDLE) {
            cancel_download("download cancelled");
        } else if (app.splore && !overlay_over_cart()) {
            splore_exit_menu = !splore_exit_menu;
            splore_exit_menu_item = 0;
        } else if (cart_menu == CART_MENU_CART) {
            cart_menu = CART_MENU_CLOSED;
        } else if (cart_menu == CART_MENU_SUB || cart_menu == CART_MENU_OPTIONS) {
            generate_cart_menu(CART_MENU_CART);
        } else if (cart_menu == CART_MENU_CLOSED) {
            // Out to the console (not back to a cart waiting under the
            // browser): a clean screen, as from the exit box.
            if (!overlay_over_cart()) print_splore_exit_message();
            pstate.OVERLAY = OVERLAY_NONE;
        }
        break;
    case 'f':
        // 'f' adds or removes a favourite outside the favourites list; Backspace and Delete remove
        // one inside it.
        if (list_index != SPLORE_LIST_FAVOURITES) {
            splore_toggle_favourite();
            selected_t = zorva_clock();
        }
        break;
    case 8:
    case 127:
    case SPLORE_KEY_DELETE:
        if (list_index == SPLORE_LIST_FAVOURITES) {
            splore_toggle_favourite();
            selected_t = zorva_clock();
        }
        break;
    case SPLORE_KEY_PAGE_UP: list->selected -= PAGE_ROWS; break;
    case SPLORE_KEY_PAGE_DOWN: list->selected += PAGE_ROWS; break;
    case SPLORE_KEY_HOME: list->selected = 0; break;
    case SPLORE_KEY_END: list->selected = list->count - 1; break;
    // Other keys return early; the keys handled above all end with a clamp of the selection.
    default: return;
    }
    clamp_list_selection(list);
}

void splore_draw() {
    cbitmap *screen = pstate.screen;
    splore_list_record *list = current_list();
    if (!screen || !list) return;
    // While waiting for a button, only a bar along the bottom is drawn, over whatever the screen
    // holds.
    if (app.browser_waits_for_button == 1) {
        tamu_reset_clip(screen);
        tamu_rectfill(screen, 0, 121, 127, 127, 6);
        tamu_line(screen, 0, 120, 127, 120, 0);
        text(screen, " finished. press button to exit", 1, 122, 1);
        return;
    }
    tamu_reset_clip(screen);
    draw_background(screen, list);
    // A darkened rim, and inside it an opaque panel, so that a label's
    // picture never shows through the rows, the cart menu or their text.
    draw_tinted_rect_adaptive(screen, 10, PANEL_TOP, 117, 127, splore_panel_tint);
    tamu_rectfill(screen, 11, PANEL_TOP + 1, 116, 127, SPLORE_PANEL_COLOUR);
    int32_t tt = cart_menu_tt;
    // The header and rows rise by m, 0 to 10 pixels, as the menu opens. For example, tt = 0x8000
    // gives m = 5.
    int m = int((int64_t(tt) * 10) >> 16);
    draw_rows(screen, list, m, tt);
    draw_header(screen, list, m, tt);
    // The ring turns inside the panel: the far tabs, drawn dark, would
    // stand out above it as loose dark shapes. While the cart menu is open
    // the header's clip holds the ring as well.
    if (tt == 0) tamu_set_clip(screen, 0, PANEL_TOP, 128, 128);
    // While the menu is open, the header's clip from y 73 is still set.
    draw_tab_ring(screen, m);
    draw_indicators(screen);
    if (splore_exit_menu) draw_exit_box(screen);
    // The cart menu is drawn last, over the rows' gap.
    draw_cart_menu();
    tamu_reset_clip(screen);
}

void draw_cart_menu() {
    cbitmap *screen = pstate.screen;
    if (!screen || cart_menu_tt == 0 || cart_menu_y1 == 0) return;
    // The clip ends just above cart_menu_y1, so items appear only as the gap opens under the
    // selected row.
    tamu_set_clip(screen, 0, 0, 128, std::max(0, cart_menu_y1 - 1));
    for (int i = 0; i < cart_menu_items; i++) {
        int y = cart_menu_y0 + 4 + 8 * i;
        const cart_menu_entry &e = cart_menu_item[i];
        const char *label = e.label;
        // The sound and fullscreen labels show the current state, not the stored label.
        if (e.code == MENU_SOUND) label = cconfig.sound_volume ? "sound:on" : "sound:off";
        if (e.code == MENU_FULLSCREEN) label = tamu_get_windowed() ? "fullscreen:off" : "fullscreen:on";
        // The selected item moves right one pixel, with the pointer at x 14.
        if (i == cart_menu_index) {
            text(screen, label, 25, y, 7);
            draw_image(screen, SPLORE_ICON_POINTER, 14, y - 1);
        } else {
            text(screen, label, 24, y, 7);
        }
    }
    tamu_reset_clip(screen);
}

void print_splore_exit_message() {
    cbitmap *screen = pstate.screen;
    if (screen) {
        // The screen is cleared and the draw state is reset to a full 128x128 clip with the cursor
        // at 0,0.
        tamu_clear_bitmap(screen);
        tamu_reset_clip(screen);
    }
    zorva_draw_state &d = pstate.draw_state;
    d.clip_x0 = d.clip_y0 = 0;
    d.clip_x1 = d.clip_y1 = 128;
    d.cursor_x = d.cursor_y = 0;
    d.pen_colour = 7;
    zorva_print_col("::::::  zorva console  ::::::", 7);
    zorva_print_col("", 7);
    // The console takes no typed commands here: the line of keys the
    // frame draws below says how to go on.
    d.pen_colour = 13;
    // The finished screen is copied to back_page.
    if (screen && pstate.back_page) tamu_blit(screen, pstate.back_page, 0, 0, 0, 0, 128, 128);
}
