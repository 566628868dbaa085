// The cart forum: request URLs and cache paths, list images, and the
// download slot against a local stand-in of the forum (forum_server.py):
// one download at a time, the state word, time-outs, cancelling, and the
// slot never overwritten once it was set back to idle.
#include "shell_session.h"

#include "cart_forms.h"
#include "forum_server.h"
#include "pip_image.h"
#include "zorva_splore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies the title of each of the list's first count items, in order, so a comparison also covers
// the head row and any "[load more]" row the list holds.
std::vector<std::string> titles(const splore_list_record *list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count; i++) out.push_back(list->items[i].title);
    return out;
}

// The eight lists as the browser sets them up, the forum's lists emptied.
void name_lists() {
    // An ASSERT here returns only from this helper: the calling test is marked failed but goes on
    // with whatever lists it has.
    ASSERT_EQ(splore_lists, SPLORE_LISTS);
    for (int i = 0; i < SPLORE_LISTS; i++) {
        ASSERT_STREQ(splore_list[i].name, list_name[i]);
        // Only lists after the favourites index are emptied; favourites and the lists before it
        // keep their items.
        if (i > SPLORE_LIST_FAVOURITES) clear_splore_list(&splore_list[i]);
        // Each list gets its query string from list_req; snprintf with "%s" cuts it to the field's
        // size and always ends it with a zero byte.
        std::snprintf(splore_list[i].query, sizeof splore_list[i].query, "%s", list_req[i]);
    }
}

// Builds a 128x128 picture of 16x16 blocks whose colour is (x / 16 + y / 16 + seed) % 16. For
// example, with seed 2 the pixel at x 40, y 20 gets 2 + 1 + 2 = 5. Different seeds give different
// pictures, so a test can tell which label it got.
cbitmap *patterned_label(int seed) {
    cbitmap *b = tamu_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) b->rows[y][x] = uint8_t((x / 16 + y / 16 + seed) % 16);
    return b;
}

// Compares width bytes per row, one byte per pixel as these 8-bit bitmaps hold them; a null
// picture or a size mismatch counts as different.
bool same_pixels(const cbitmap *a, const cbitmap *b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return false;
    for (int y = 0; y < a->height; y++)
        if (std::memcmp(a->rows[y], b->rows[y], size_t(a->width)) != 0) return false;
    return true;
}

// A page of n carts with ids from first.
std::vector<pip_cell> page_of(int n, int first) {
    // Cell i gets id first + i, id2 9000 + first + i and the title "cart <id>". For example,
    // page_of(3, 100) gives ids 100 to 102 with id2 9100 to 9102, which the list tests read back
    // as lid "100" and mid "9100".
    std::vector<pip_cell> cells(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        cells[size_t(i)].id = first + i;
        cells[size_t(i)].id2 = 9000 + first + i;
        cells[size_t(i)].title = "cart " + std::to_string(first + i);
    }
    return cells;
}

// Hands the string's bytes to the list reader. Append 0 replaces the list and 1 adds to it. As the
// tests below expect, it returns 0 when the page was read, 1 when the bytes are no readable image
// and 2 when the image has the wrong size.
int read_page(splore_list_record *list, const std::string &png, int append) {
    return populate_splore_list_from_png_data(list, reinterpret_cast<const uint8_t *>(png.data()), png.size(), append);
}

// ---------------------------------------------------------------------------
// Requests and the cache

TEST(SploreRequests, UrlsAreBuiltExactly) {
    // The expected cart URLs show the folder rule: a numeric lid goes under its value over 10000
    // with leading zeros dropped (1234567 under 123, 42 under 0, 0012345 as 12345 under 1), and a
    // lid with an underscore goes under its first two letters.
    shell_session s;
    // Every URL below is built from bbs_host, so it is set before any of them is asked for.
    std::snprintf(bbs_host, sizeof bbs_host, "forum.example:8080");
    const std::string version = std::string("&version=000111b") + platform_letter;
    EXPECT_EQ(get_bbs_list_url("cat=7&sub=2", 0),
              "http://forum.example:8080/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2" + version);
    EXPECT_EQ(get_bbs_list_url("cat=7&sub=2&orderby=rating", 34),
              "http://forum.example:8080/bbs/cpost_lister3.php?max=32&start_index=34&cat=7&sub=2&orderby=rating" +
                  version);
    // An empty expected URL means the lid is refused: too short, with capitals, with a path,
    // empty, or a number too long.
    struct {
        const char *lid, *url;
    } carts[] = {
        {"1234567", "http://forum.example:8080/bbs/cposts/123/1234567.zv.png"},
        {"42", "http://forum.example:8080/bbs/cposts/0/42.zv.png"},
        {"0012345", "http://forum.example:8080/bbs/cposts/1/12345.zv.png"},
        {"ab_cd", "http://forum.example:8080/bbs/cposts/ab/ab_cd.zv.png"},
        {"a", ""},
        {"aBc", ""},
        {"../etc", ""},
        {"", ""},
        {"99999999999", ""},
    };
    for (auto &c : carts) EXPECT_STREQ(get_bbs_cart_url(c.lid), c.url) << c.lid;
    // The thread page is the only one asked for over https; list pages and carts use http.
    EXPECT_STREQ(get_bbs_thread_url("ab_cd"), "https://forum.example:8080/bbs/?pid=ab_cd");
    EXPECT_EQ(get_platform_char(), platform_letter);

    // Letters, digits and "-._~" pass unchanged. Every other byte becomes % and two capital hex
    // digits, so a two-byte UTF-8 letter gives two codes.
    struct {
        const char *text, *encoded;
    } encodings[] = {
        {"two words", "two%20words"},
        {"A-z.0_9~", "A-z.0_9~"},
        {"a&b=c/d?", "a%26b%3Dc%2Fd%3F"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (auto &e : encodings) {
        char out[256];
        percent_encode(e.text, out, sizeof out);
        EXPECT_STREQ(out, e.encoded) << e.text;
    }
    // Six bytes hold "ab%20" and its terminator; the next code would not fit whole, so encoding
    // stops there rather than writing part of a code.
    char small[6];
    percent_encode("ab cd", small, sizeof small);
    EXPECT_STREQ(small, "ab%20");   // a code is never cut in half
}

// Numeric lids are kept under bbs/<id over 10000>/ and the others under bbs/carts/. The info file
// of each is the same name with "temp-" in front and ".nfo" at the end.
TEST(SploreRequests, CachePathsAndTheirFolders) {
    shell_session s;
    // The folder is removed first, so the check that follows shows that asking for the file name
    // makes the folder.
    fs::remove_all(appdata_path("bbs/123"));
    EXPECT_EQ(get_bbs_cart_filename("1234567"), appdata_path("bbs/123/1234567.zv.png"));
    EXPECT_TRUE(fs::is_directory(appdata_path("bbs/123")));
    EXPECT_EQ(get_bbs_cart_filename_nfo("1234567"), appdata_path("bbs/123/temp-1234567.nfo"));
    EXPECT_EQ(get_bbs_cart_filename("ab_cd"), appdata_path("bbs/carts/ab_cd.zv.png"));
    EXPECT_EQ(get_bbs_cart_filename_nfo("ab_cd"), appdata_path("bbs/carts/temp-ab_cd.nfo"));
    EXPECT_EQ(get_bbs_cart_filename_legacy(42, 0), appdata_path("bbs/0/42.zv.png"));
    // The _ex form with 1 gives the info file's name, with the lid's leading zeros dropped as in
    // the URLs.
    EXPECT_EQ(get_bbs_cart_filename_ex("0042", 1), appdata_path("bbs/0/temp-42.nfo"));
    // Each refused lid, including capitals and a dot, gives an empty name rather than a path.
    for (const char *bad : {"", "a", "../../x", "a/b", "A1", "x.y"}) EXPECT_STREQ(get_bbs_cart_filename(bad), "") << bad;
    EXPECT_EQ(create_label_from_cart_lid("../x"), nullptr);
}

// A label file under bbs/labels is used when no cached cart exists. Once a cart is cached, its own
// label wins even though the label file is still there. An unknown lid gives null.
TEST(SploreRequests, LabelOfAForumCartFromItsCacheElseItsLabelFile) {
    shell_session s;
    cbitmap *label = patterned_label(2);
    // From its label file.
    std::string label_file = appdata_path("bbs/labels/ab_cd.png");
    ASSERT_EQ(tamu_save_png(label_file.c_str(), label), 0u);
    // std::remove's result is ignored: the cached cart may simply not exist yet.
    std::remove(get_bbs_cart_filename("ab_cd"));
    cbitmap *made = create_label_from_cart_lid("ab_cd");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(same_pixels(made, label));
    tamu_destroy_bitmap(made);
    // The cached cart comes first.
    zorva_cart *cart = cart_from_code("-- cached");
    // Seed 7 differs from the label file's seed 2, so a pixel match proves the label came from the
    // cached cart.
    cart->label = patterned_label(7);
    ASSERT_EQ(save_zorva_cart_png(cart, get_bbs_cart_filename("ab_cd")), 0);
    made = create_label_from_cart_lid("ab_cd");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(same_pixels(made, cart->label));
    tamu_destroy_bitmap(made);
    tamu_destroy_zorva_cart(cart);
    tamu_destroy_bitmap(label);
    EXPECT_EQ(create_label_from_cart_lid("zz_none"), nullptr);
}

// ---------------------------------------------------------------------------
// List images

TEST(SploreListImages, AFullPageEndsWithLoadMoreAndTheNextPageIsAppended) {
    // A page of 32 carts gives 34 items: the "[update]" head row, the 32 carts and a "[load more]"
    // row at the end. head_row 1 counts the one head row before the carts.
    shell_session s;
    name_lists();
    splore_list_record *l = &splore_list[2];
    ASSERT_EQ(read_page(l, pip_png(page_of(32, 100)), 0), 0);
    ASSERT_EQ(l->count, 34);
    EXPECT_STREQ(l->items[0].title, "[update]");
    EXPECT_EQ(l->items[0].kind, SPLORE_KIND_UPDATE);
    EXPECT_EQ(l->items[0].icon, SPLORE_ICON_HEAD_ROW);
    EXPECT_EQ(l->head_row, 1);
    EXPECT_STREQ(l->items[1].title, "cart 100");
    // The lid and mid are the cell's id and id2 written as decimal text.
    EXPECT_STREQ(l->items[1].lid, "100");
    EXPECT_STREQ(l->items[1].mid, "9100");
    EXPECT_EQ(l->items[1].kind, SPLORE_KIND_CART);
    EXPECT_STREQ(l->items[33].title, "[load more]");
    EXPECT_EQ(l->items[33].kind, SPLORE_KIND_LOAD_MORE);
    ASSERT_NE(l->items[33].label, nullptr);

    // The next page replaces "[load more]" and goes after the carts.
    std::vector<pip_cell> next = page_of(5, 200);
    // A cell with id 0 ends the page, so this page of five carts gets no "[load more]": 34 - 1 + 5
    // = 38 items.
    next.push_back(pip_cell{});   // an empty cell: the end
    ASSERT_EQ(read_page(l, pip_png(next), 1), 0);
    ASSERT_EQ(l->count, 38);
    // Item 1 is cart 100, so item 32 is cart 131, the last of the first page; the appended carts
    // follow from item 33.
    EXPECT_STREQ(l->items[32].title, "cart 131");
    EXPECT_STREQ(l->items[33].title, "cart 200");
    EXPECT_STREQ(l->items[37].title, "cart 204");
    EXPECT_EQ(l->head_row, 1);

    // A fresh load starts over.
    ASSERT_EQ(read_page(l, pip_png(page_of(3, 300)), 0), 0);
    EXPECT_EQ(titles(l), (std::vector<std::string>{"[update]", "cart 300", "cart 301", "cart 302"}));
}

// Cell 3 is empty, yet 31 carts are read (cells 0 to 2 and 4 to 31), so an empty cell only ends
// the page: no "[load more]" follows and the last cell, cart 32, is still read.
TEST(SploreListImages, EmptyCellsEndThePageButLaterCellsAreRead) {
    shell_session s;
    name_lists();
    std::vector<pip_cell> cells = page_of(32, 1);
    cells[3].id = 0;
    // The search list's head row is "[search]" of its own kind, not "[update]".
    splore_list_record *l = &splore_list[SPLORE_LIST_SEARCH];
    ASSERT_EQ(read_page(l, pip_png(cells), 0), 0);
    ASSERT_EQ(l->count, 32);   // the head row and 31 carts, no "[load more]"
    EXPECT_STREQ(l->items[0].title, "[search]");
    EXPECT_EQ(l->items[0].kind, SPLORE_KIND_SEARCH);
    EXPECT_STREQ(l->items[31].title, "cart 32");
}

TEST(SploreListImages, CellTextsAndLabels) {
    shell_session s;
    name_lists();
    cbitmap *label = patterned_label(4);
    std::vector<pip_cell> cells(3);
    // The cell's text lid and mid are used rather than its numeric ids. Titles and authors are
    // lowered, and "|", "!" and spaces become "_".
    cells[0] = {5, 6, 3, "Hello|World", "Some Body!", "my_cart", "post_7", label, ""};
    cells[1].id = 77;
    cells[1].id2 = 78;
    // A 128-byte title with no zero byte is read as 127 characters, lowered like any other.
    cells[1].title = std::string(128, 'T');   // fills the row: no zero byte
    // Control bytes, "|" and DEL in a lid or mid each become "_".
    cells[1].lid = std::string("x|y\x01z", 5);
    cells[1].mid = "m\x7fn";
    // Numbers in the first text row are clamped to the int range (2147483647 and -2147483648), and
    // "12junk" is read as catsub 12 with the rest ignored.
    cells[2].row0 = "99999999999 -99999999999 12junk";
    splore_list_record *l = &splore_list[3];
    ASSERT_EQ(read_page(l, pip_png(cells), 0), 0);
    ASSERT_EQ(l->count, 4);
    const splore_item &a = l->items[1];
    EXPECT_STREQ(a.title, "hello_world");
    EXPECT_STREQ(a.author, "some_body_");
    EXPECT_STREQ(a.lid, "my_cart");
    EXPECT_STREQ(a.mid, "post_7");
    EXPECT_EQ(a.catsub, 3);
    EXPECT_TRUE(same_pixels(a.label, label));
    const splore_item &b = l->items[2];
    EXPECT_EQ(std::string(b.title), std::string(127, 't'));
    EXPECT_STREQ(b.lid, "x_y_z");
    EXPECT_STREQ(b.mid, "m_n");
    const splore_item &c = l->items[3];
    EXPECT_STREQ(c.lid, "2147483647");
    EXPECT_STREQ(c.mid, "-2147483648");
    EXPECT_EQ(c.catsub, 12);
    tamu_destroy_bitmap(label);
}

// Images one pixel short in either size (1024x543, 512x544) give 2, bytes that are no image give
// 1, and in each case the list keeps its items and its head row.
TEST(SploreListImages, ImagesThatDoNotFitLeaveTheListAsItWas) {
    shell_session s;
    name_lists();
    splore_list_record *l = &splore_list[2];
    ASSERT_EQ(read_page(l, pip_png(page_of(4, 10)), 0), 0);
    std::vector<std::string> before = titles(l);
    EXPECT_EQ(read_page(l, pip_png(page_of(4, 50), 1024, 543), 0), 2);
    EXPECT_EQ(read_page(l, "not a png at all", 0), 1);
    EXPECT_EQ(read_page(l, "", 1), 1);
    EXPECT_EQ(read_page(l, pip_png(page_of(4, 50), 512, 544), 1), 2);
    EXPECT_EQ(titles(l), before);
    EXPECT_EQ(l->head_row, 1);

    // An empty list gets its head row, so it can be fetched again.
    splore_list_record *empty = &splore_list[4];
    // A missing file still leaves the list its "[update]" row, so the user can ask for it again.
    EXPECT_EQ(populate_splore_list_from_png_file(empty, appdata_path("bbs/none.pip.png").c_str(), 0), 1);
    EXPECT_EQ(titles(empty), (std::vector<std::string>{"[update]"}));
    splore_list_record *other = &splore_list[5];
    // The same holds for an image of the wrong size read into an empty list.
    EXPECT_EQ(read_page(other, pip_png({}, 1024, 543), 0), 2);
    EXPECT_EQ(titles(other), (std::vector<std::string>{"[update]"}));

    // The favourites list never gets one.
    splore_list_record *fav = favourites_list();
    // The favourites list stays empty after a failed read, and a good page gives only its carts
    // with head_row 0.
    clear_splore_list(fav);
    EXPECT_EQ(read_page(fav, "", 0), 1);
    EXPECT_EQ(fav->count, 0);
    ASSERT_EQ(read_page(fav, pip_png(page_of(1, 5)), 0), 0);
    EXPECT_EQ(titles(fav), (std::vector<std::string>{"cart 5"}));
    EXPECT_EQ(fav->head_row, 0);
}

TEST(SploreListImages, EntriesAreMarkedAsFavourites) {
    shell_session s;
    name_lists();
    // Lid "101" is marked before the page arrives. Item 1 is cart 100 and item 2 is cart 101, so
    // only the second is marked.
    splore_toggle_favourite_0("101", "");
    splore_list_record *l = &splore_list[2];
    ASSERT_EQ(read_page(l, pip_png(page_of(3, 100)), 0), 0);
    EXPECT_EQ(l->items[1].favourite, 0);
    EXPECT_EQ(l->items[2].favourite, 1);
}

// ---------------------------------------------------------------------------
// The download slot, against the forum's stand-in

class SploreDownloads : public ::testing::Test {
  protected:
    // The session is made in SetUp, after the cached lists are removed, and deleted in TearDown
    // once no worker can still reach it.
    shell_session *session = nullptr;
    std::string www;
    forum_server server;

    void SetUp() override {
        // The cache of an earlier run must not fill the lists at start-up.
        fs::remove_all(appdata_path("bbs"));
        session = new shell_session;
        name_lists();
        www = test_home() + "/forum";
        fs::remove_all(www);
        // Each list query is answered by a file inside a folder named like the PHP page, with the
        // file named by query_file_name from the query.
        fs::create_directories(www + "/bbs/cpost_lister3.php");
        // A 30-second time-out keeps slow machines from timing out; only the time-out tests lower
        // it.
        cconfig.timeout = 30;
        // If the Python server cannot be started, every test of the fixture stops here.
        ASSERT_TRUE(server.start(www)) << "could not start forum_server.py";
        std::snprintf(bbs_host, sizeof bbs_host, "%s", server.host().c_str());
    }
    void TearDown() override {
        // The workers are waited for before the server stops and the session is freed, so no
        // worker fetches from a stopped server or writes into freed state.
        wait_for_workers();
        server.stop();
        delete session;
    }

    // Serves a list page for the query and start index.
    void serve_page(const char *query, int start, const std::string &png) {
        // The query is built the way the list URL builds it. For example, query "cat=7&sub=2" at
        // start 3 gives "max=32&start_index=3&cat=7&sub=2" plus list_version.
        std::string q = "max=32&start_index=" + std::to_string(start) + "&" + query + list_version;
        write_file(www + "/bbs/cpost_lister3.php/" + query_file_name(q), png);
    }
    void serve_slowly(const std::string &file, double seconds) {
        // The seconds are written as text into a file beside the served one with ".delay" added;
        // the tests use this to make that answer slow.
        write_file(file + ".delay", std::to_string(seconds));
    }
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::istringstream in(read_file(www + "/requests.log"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Until the workers have ended (real time; a generous bound only so
    // that a broken worker cannot hang the test).
    static void wait_for_workers() {
        // At most 6000 waits of 10 ms, about a minute of real time.
        for (int i = 0; i < 6000 && download_workers_running() > 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The ASSERT only leaves this helper; the test that called it is marked failed and goes
        // on.
        ASSERT_EQ(download_workers_running(), 0);
    }
    // Until the running download has a result, then on the shell's clock
    // until it is reported.
    static void finish_download() {
        // The shell's clock moves only by hand, so after the real wait it is put 600 ms on, past
        // the 500 ms a result is held after its start, and one update then reports it.
        wait_for_workers();
        test_now += 600;
        update_splore_download();
    }
    static std::string message() { return app.message_text; }
};

TEST_F(SploreDownloads, AListPageIsFetchedReadAndKept) {
    std::string page = pip_png(page_of(4, 10));
    serve_page("cat=7&sub=2", 0, page);
    // The list being shown is the one whose result selects its first cart.
    list_index = 2;
    int decodes = tamu_png_decodes();
    // Start index 0 gives the list its final path bbs/new.pip.png; the page is fetched into a
    // temporary file first.
    download_list("new", splore_list[2].query, 0);
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_RUNNING);
    EXPECT_EQ(app.download_slot.final_path, appdata_path("bbs/new.pip.png"));
    EXPECT_EQ(anim_t, 0);
    finish_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(titles(&splore_list[2]),
              (std::vector<std::string>{"[update]", "cart 10", "cart 11", "cart 12", "cart 13"}));
    // Selection goes to item 1, the first cart after the head row, and selected_t takes the
    // shell's time of the report.
    EXPECT_EQ(splore_list[2].selected, 1);
    EXPECT_EQ(selected_t, test_now);
    // Decoded once (by the worker), and moved to the list's file.
    EXPECT_EQ(tamu_png_decodes() - decodes, 1);
    EXPECT_EQ(read_file(appdata_path("bbs/new.pip.png")), page);
    EXPECT_FALSE(fs::exists(appdata_path("bbs/temp_new.pip.png")));
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2" + list_version}));

    // The next page: appended, and not kept as the list's file.
    serve_page("cat=7&sub=2", 3, pip_png(page_of(2, 20)));
    std::string kept = read_file(appdata_path("bbs/new.pip.png"));
    splore_list[2].selected = 4;
    // A later page has no final path, so it is appended to the list and the list's file keeps the
    // first page. Seven items: the head row, four carts and two more.
    download_list("new", splore_list[2].query, 3);
    EXPECT_STREQ(app.download_slot.final_path, "");
    finish_download();
    EXPECT_EQ(splore_list[2].count, 7);
    EXPECT_EQ(splore_list[2].selected, 4);
    EXPECT_EQ(read_file(appdata_path("bbs/new.pip.png")), kept);
}

TEST_F(SploreDownloads, ASearchSendsItsWordsEncoded) {
    char encoded[256], query[512];
    percent_encode("two words", encoded, sizeof encoded);
    // The query goes out as given: "max=32" appears twice and the encoded words stay encoded.
    std::snprintf(query, sizeof query, "cat=7&search=%s&max=32", encoded);
    download_list("search", query, 0);
    finish_download();
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0],
              "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&search=two%20words&max=32" + list_version);
}

TEST_F(SploreDownloads, OneDownloadAtATime) {
    serve_page("cat=7&sub=2", 0, pip_png(page_of(4, 10)));
    // The first page is answered after one second, so the slot is still busy when the other two
    // requests come.
    serve_slowly(www + "/bbs/cpost_lister3.php/" + query_file_name("max=32&start_index=0&cat=7&sub=2" + list_version),
                 1);
    download_list("new", "cat=7&sub=2", 0);
    int start = app.download_slot.start_time;
    test_now += 100;
    download_list("top", "cat=7&sub=2&orderby=rating", 0);
    download_bbs_cart("ab_cd");
    // Neither the second list nor the cart took the slot: its start time and temporary file are
    // still the first download's, and the server saw one request.
    EXPECT_EQ(app.download_slot.start_time, start);
    EXPECT_NE(std::string(app.download_slot.temp_path).find("temp_new"), std::string::npos);
    finish_download();
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(splore_list[2].count, 5);
    EXPECT_EQ(splore_list[3].count, 0);
}

TEST_F(SploreDownloads, ATargetOrUrlThatDoesNotFitStartsNothing) {
    std::string url = "http://" + server.host() + "/bbs/cposts/ab/ab_cd.zv.png";
    std::string target = appdata_path("bbs/carts/ab_cd.zv.png");
    // Cut to fit the slot, these would name another file or request.
    std::string long_target = appdata_path("bbs/carts/") + std::string(1100, 'x') + ".zv.png";
    std::string long_url = url + "?" + std::string(1100, 'q');
    struct {
        std::string url, target;
    } cases[] = {{url, ""}, {url, long_target}, {long_url, target}};
    for (auto &c : cases) {
        EXPECT_EQ(download_file(c.url.c_str(), c.target.c_str()), 1) << c.url.size() << " " << c.target.size();
        EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
        EXPECT_EQ(download_workers_running(), 0);
    }
    // The same URL with a fitting target is taken: 0 and a running slot.
    EXPECT_EQ(download_file(url.c_str(), target.c_str()), 0);
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_RUNNING);
}

TEST_F(SploreDownloads, ResultsWaitHalfASecondAfterTheStart) {
    serve_page("cat=7&sub=2", 0, pip_png(page_of(2, 10)));
    download_list("new", "cat=7&sub=2", 0);
    wait_for_workers();
    // The worker is done in real time, but at 499 ms on the shell's clock the result stays DONE
    // and the list empty; at 500 ms it is reported and the list gets its head row and two carts.
    test_now += 499;
    update_splore_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_DONE);
    EXPECT_EQ(splore_list[2].count, 0);
    test_now += 1;
    update_splore_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(splore_list[2].count, 3);
}

TEST_F(SploreDownloads, FailuresAreReported) {
    // Nothing there: the fetch fails.
    download_list("new", "cat=7&sub=2", 0);
    finish_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    // A fetch that fails and an answer that is no image both end in the message with a full stop.
    EXPECT_EQ(message(), "could not connect to bbs.");

    // Not an image at all: fails the same way.
    serve_page("cat=7&sub=3", 0, "<html>busy</html>");
    download_list("wip", "cat=7&sub=3", 0);
    finish_download();
    EXPECT_EQ(message(), "could not connect to bbs.");

    // An image of the wrong size: read, refused, and the list and its file
    // are kept.
    serve_page("cat=7&sub=4", 0, pip_png(page_of(3, 1)));
    download_list("collab", "cat=7&sub=4", 0);
    finish_download();
    // A good first page: head row and three carts, also kept as the list's file.
    ASSERT_EQ(splore_list[5].count, 4);
    std::string kept = read_file(appdata_path("bbs/collab.pip.png"));
    // The message is cleared so the check below sees only this download's message.
    show_message("", 0);
    serve_page("cat=7&sub=4", 0, pip_png(page_of(3, 50), 1024, 543));
    download_list("collab", "cat=7&sub=4", 0);
    finish_download();
    // An image of the wrong size was fetched but refused when read; its message has no full stop,
    // which tells it from a failed fetch.
    EXPECT_EQ(message(), "could not connect to bbs");
    EXPECT_EQ(splore_list[5].count, 4);
    EXPECT_STREQ(splore_list[5].items[1].title, "cart 1");
    EXPECT_EQ(read_file(appdata_path("bbs/collab.pip.png")), kept);
}

TEST_F(SploreDownloads, ASlowServerTimesOutAndTheSlotStaysIdle) {
    // With a one-second time-out and a three-second delay, the download is still running at
    // exactly 1000 ms and ends at 1001 ms.
    cconfig.timeout = 1;
    std::string file = www + "/bbs/cpost_lister3.php/" + query_file_name("max=32&start_index=0&cat=7&sub=2" + list_version);
    write_file(file, pip_png(page_of(2, 10)));
    serve_slowly(file, 3);
    download_list("new", "cat=7&sub=2", 0);
    test_now += 1000;
    update_splore_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_RUNNING);   // not beyond it yet
    pstate.hold_counter = 7;
    test_now += 1;
    update_splore_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(message(), "timeout");
    // The time-out also sets hold_counter back to 0 and lets go of the worker thread.
    EXPECT_EQ(pstate.hold_counter, 0);
    EXPECT_EQ(app.download_slot.thread, nullptr);

    // The worker ends later; nothing it found reaches the slot.
    wait_for_workers();
    show_message("", 0);
    test_now += 5000;
    update_splore_download();
    collect_download_result();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(splore_list[2].count, 0);
    for (auto &entry : fs::directory_iterator(appdata_path("bbs")))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
}

TEST_F(SploreDownloads, ACancelledWorkerNeverReportsIntoANewerDownload) {
    std::string slow = www + "/bbs/cpost_lister3.php/" + query_file_name("max=32&start_index=0&cat=7&sub=2" + list_version);
    write_file(slow, pip_png(page_of(2, 10)));
    serve_slowly(slow, 1.5);
    serve_page("cat=7&sub=3", 0, "<html>not an image</html>");
    download_list("new", "cat=7&sub=2", 0);
    // The slow first download is cancelled at once; its worker keeps running until its answer
    // comes 1.5 s later.
    cancel_download("download cancelled");
    EXPECT_EQ(message(), "download cancelled");
    // The newer download fails quickly; the older one finishes well after
    // it, with a good file.
    download_list("wip", "cat=7&sub=3", 0);
    ASSERT_EQ(app.download_slot.state, DOWNLOAD_RUNNING);
    // This waits for both workers, so the older one has finished with a good page by the time the
    // result is collected, yet the slot holds only the newer download's failure.
    wait_for_workers();
    collect_download_result();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_FAILED);
    test_now += 600;
    update_splore_download();
    EXPECT_EQ(message(), "could not connect to bbs.");
    // The cancelled page reached neither list 2 nor the cache.
    EXPECT_EQ(splore_list[2].count, 0);
    EXPECT_FALSE(fs::exists(appdata_path("bbs/temp_new.pip.png")));
}

TEST_F(SploreDownloads, ASlotResetToIdleElsewhereIsNotOverwritten) {
    serve_page("cat=7&sub=2", 0, pip_png(page_of(2, 10)));
    download_list("new", "cat=7&sub=2", 0);
    // The state is set to idle while the worker runs; its later result must leave the slot idle
    // and the list empty.
    app.download_slot.state = DOWNLOAD_IDLE;   // as the console's own cancel may
    wait_for_workers();
    collect_download_result();
    test_now += 600;
    update_splore_download();
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(splore_list[2].count, 0);
}

TEST_F(SploreDownloads, AForumCartIsFetchedIntoTheCacheAndLoaded) {
    zorva_cart *cart = cart_from_code("-- from the forum\nx = 1");
    ASSERT_NE(cart, nullptr);
    fs::create_directories(www + "/bbs/cposts/ab");
    ASSERT_EQ(save_zorva_cart_png(cart, (www + "/bbs/cposts/ab/ab_cd.zv.png").c_str()), 0);
    tamu_destroy_zorva_cart(cart);
    cart_launch_t = 0;
    download_bbs_cart("ab_cd");
    // A cart is fetched straight to its cache path, without a temp_ name.
    EXPECT_EQ(app.download_slot.temp_path, appdata_path("bbs/carts/ab_cd.zv.png"));
    finish_download();
    // When the fetch is reported, the cart is loaded from the cache path: cart_launch_t becomes 1
    // and the working file is the cached cart.
    EXPECT_EQ(cart_launch_t, 1);
    EXPECT_EQ(pstate.working_file_name, appdata_path("bbs/carts/ab_cd.zv.png"));
    EXPECT_NE(std::strstr(working_cart()->code, "-- from the forum"), nullptr);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/bbs/cposts/ab/ab_cd.zv.png"}));

    // A numeric id, missing on the server: the message, and a cached copy
    // already there is not lost.
    std::string cached = get_bbs_cart_filename("1234567");
    write_file(cached, "cached cart");
    cart_launch_t = 0;
    download_bbs_cart("1234567");
    finish_download();
    EXPECT_EQ(message(), "could not connect to bbs.");
    EXPECT_EQ(requests().back(), "/bbs/cposts/123/1234567.zv.png");
    EXPECT_EQ(read_file(cached), "cached cart");
    EXPECT_EQ(cart_launch_t, 0);
}

TEST_F(SploreDownloads, CartsThatDoNotLoadAreReported) {
    fs::create_directories(www + "/bbs/cposts/fu");
    // A PNG that is no cart.
    write_file(www + "/bbs/cposts/fu/fu_plain.zv.png", pip_png({}, 160, 100));
    download_bbs_cart("fu_plain");
    finish_download();
    EXPECT_EQ(message(), "could not load");
    // A cart of a later version.
    zorva_cart *cart = cart_from_code("x = 1");
    std::string future = www + "/bbs/cposts/fu/fu_ture.zv.png";
    ASSERT_EQ(save_zorva_cart_png(cart, future.c_str()), 0);
    tamu_destroy_zorva_cart(cart);
    cbitmap *picture = tamu_load_png(future.c_str());
    ASSERT_NE(picture, nullptr);
    // The version byte follows the 32K image: pixel 32768 carries it.
    auto *pixel = reinterpret_cast<uint32_t *>(picture->rows[32768 / 160]) + 32768 % 160;
    uint32_t v = 99;   // two bits a channel: A R G B
    *pixel = (*pixel & 0xFCFCFCFCu) | (v >> 6 & 3) << 24 | (v >> 4 & 3) << 16 | (v >> 2 & 3) << 8 | (v & 3);
    ASSERT_EQ(tamu_save_png(future.c_str(), picture), 0u);
    tamu_destroy_bitmap(picture);
    download_bbs_cart("fu_ture");
    finish_download();
    EXPECT_EQ(message(), "future version. please update!");

    // No usable id: cancelled at once.
    for (const char *bad : {"", "a", "../x"}) {
        show_message("", 0);
        download_bbs_cart(bad);
        EXPECT_EQ(message(), "download failed");
        EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    }
}

// ---------------------------------------------------------------------------
// A hostile forum, through the real download path

// A memory figure of the process from /proc/self/status, in bytes:
// "VmRSS:" now, "VmHWM:" the peak since the last reset_peak_memory (Linux
// starts the peak again from now when 5 is written to clear_refs).
long long memory_figure(const char *key) {
    // Finds the line that starts with key, reads the number after it in kB and gives bytes; 0 when
    // no line matches.
    std::istringstream in(read_file("/proc/self/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key)) * 1024;
    return 0;
}
void reset_peak_memory() { write_file("/proc/self/clear_refs", "5"); }
long long peak_memory() { return memory_figure("VmHWM:"); }
long long current_memory() { return memory_figure("VmRSS:"); }

// The bytes in a folder and the folders below it.
long long folder_bytes(const std::string &folder) {
    // The error_code overloads keep a file that vanishes during the walk from throwing, as
    // download files come and go; a failed iterator step ends the walk with the total so far.
    long long total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file(error)) total += (long long)it->file_size(error);
    return total;
}

std::vector<std::string> files_in(const std::string &folder) {
    std::vector<std::string> out;
    // Sorted relative paths, so the comparisons do not depend on the order the folder is read in.
    for (auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

class HostileForum : public SploreDownloads {
  protected:
    // The file that answers the first page of a list query, where the tests put a body or a
    // ".hostile" answer.
    std::string page_file(const char *query) {
        return www + "/bbs/cpost_lister3.php/" +
               query_file_name(std::string("max=32&start_index=0&") + query + list_version);
    }
    void serve_hostile(const std::string &file, const std::string &answer) {
        fs::create_directories(fs::path(file).parent_path());
        // The answer text goes into a ".hostile" file beside the served file, making its folder
        // first.
        write_file(file + ".hostile", answer);
    }
    // Runs the download to its end on the shell's clock, watching how much
    // the cache holds meanwhile; the largest amount seen.
    long long finish_watching_the_cache() {
        long long largest = 0;
        // Polls the cache once a millisecond while a worker runs, at most 6000 times, and once
        // more after, so short-lived files are also counted.
        for (int i = 0; i < 6000 && download_workers_running() > 0; i++) {
            largest = std::max(largest, folder_bytes(appdata_path("bbs")));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        largest = std::max(largest, folder_bytes(appdata_path("bbs")));
        finish_download();
        return largest;
    }
};

TEST_F(HostileForum, ListPagesOverTheirBoundOrOfTheWrongSizeAreRefused) {
#ifdef _WIN32
    // Skipped on Windows builds.
    GTEST_SKIP() << "under wine each cut-off answer takes tens of seconds to let go";
#endif
    // This second server is only a redirect target: the last check expects it never to be
    // contacted.
    SilentServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    // A good first page, kept as the list's file.
    std::string good = pip_png(page_of(3, 10));
    serve_page("cat=7&sub=2", 0, good);
    download_list("new", "cat=7&sub=2", 0);
    finish_download();
    ASSERT_EQ(splore_list[2].count, 4);
    ASSERT_EQ(files_in(appdata_path("bbs")), (std::vector<std::string>{"new.pip.png"}));
    // Without the served page, each case answers only with its own body or ".hostile" answer.
    fs::remove(page_file("cat=7&sub=2"));

    // The bound for the file of a list image of 1024x544, the size a list page must have.
    const long long bound = tamu_png_file_bound(1024, 544);
    struct {
        const char *name, *answer;
        std::string body;
        const char *message;
    } cases[] = {
        {"an endless body", "endless", "", "download failed"},
        {"a 250 MB chunk", "chunk 262144000", "", "download failed"},
        {"a page longer than any list image", nullptr, good + std::string(size_t(bound), 'x'), "download failed"},
        {"8192 x 2048 in a few kilobytes", nullptr, bomb_png(8192, 2048), "could not connect to bbs"},
        {"a redirect to another host", "redirect", "", "download failed"},
        {"a redirect to ftp", "redirect ftp://127.0.0.1/x.pip.png", "", "download failed"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = page_file("cat=7&sub=2");
        // The last case's ".hostile" file is removed so a body case is answered with its file.
        fs::remove(file + ".hostile");
        if (c.answer) {
            std::string answer = c.answer;
            // A bare "redirect" is sent to the second server's port.
            if (answer == "redirect") answer += " http://127.0.0.1:" + std::to_string(elsewhere.port) + "/x.pip.png";
            serve_hostile(file, answer);
        } else {
            write_file(file, c.body);
        }
        show_message("", 0);
        int decodes = tamu_png_decodes();
        // The peak is reset before the starting figure is read, so the difference counts only this
        // download.
        reset_peak_memory();
        long long before = current_memory();
        download_list("new", "cat=7&sub=2", 0);
        long long largest = finish_watching_the_cache();
        EXPECT_EQ(message(), c.message);
        // Never more on disk than the list's file and one page's bound;
        // memory for a page or two, not for the answer; nothing decoded
        // but a picture of the right size.
        EXPECT_LE(largest, (long long)good.size() + bound);
        // 64ll << 20 is 64 MiB.
        EXPECT_LT(peak_memory() - before, 64ll << 20);
        // Nothing is decoded: a picture of the wrong size is refused before it is decoded.
        EXPECT_EQ(tamu_png_decodes(), decodes);
        // The list and its file as they were; nothing else left behind.
        EXPECT_EQ(titles(&splore_list[2]), (std::vector<std::string>{"[update]", "cart 10", "cart 11", "cart 12"}));
        EXPECT_EQ(files_in(appdata_path("bbs")), (std::vector<std::string>{"new.pip.png"}));
        EXPECT_EQ(read_file(appdata_path("bbs/new.pip.png")), good);
        // No wget child process is left behind.
        EXPECT_EQ(child_wget_processes(), 0);
    }
    EXPECT_FALSE(elsewhere.contacted());
}

TEST_F(HostileForum, CartsOverTheirBoundOrOfTheWrongSizeAreNotKept) {
    // The bound for a cart picture of 160x205; a real cart padded by this many bytes is over it.
    const long long bound = tamu_png_file_bound(160, 205);
    zorva_cart *cart = cart_from_code("-- a real cart");
    std::string real = test_home() + "/real.zv.png";
    ASSERT_EQ(save_zorva_cart_png(cart, real.c_str()), 0);
    tamu_destroy_zorva_cart(cart);
    struct {
        const char *name, *answer;
        std::string body;
        const char *message;
    } cases[] = {
        {"8192 x 2048 in a few kilobytes", nullptr, bomb_png(8192, 2048), "could not load"},
        {"4096 x 4096", nullptr, bomb_png(4096, 4096), "could not load"},
        {"a cart padded past its bound", nullptr, read_file(real) + std::string(size_t(bound), 'x'), "download failed"},
        {"an endless body", "endless", "", "download failed"},
        {"a redirect to the same server", "redirect /bbs/cposts/ab/ab_ok.zv.png", "", "download failed"},
    };
    fs::create_directories(www + "/bbs/cposts/ab");
    // ab_ok holds a real cart on the same server, the target of the redirect case.
    write_file(www + "/bbs/cposts/ab/ab_ok.zv.png", read_file(real));
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = www + "/bbs/cposts/ab/ab_cd.zv.png";
        fs::remove(file + ".hostile");
        if (c.answer)
            serve_hostile(file, c.answer);
        else
            write_file(file, c.body);
        show_message("", 0);
        cart_launch_t = 0;
        int decodes = tamu_png_decodes();
        reset_peak_memory();
        long long before = current_memory();
        download_bbs_cart("ab_cd");
        long long largest = finish_watching_the_cache();
        EXPECT_EQ(message(), c.message);
        EXPECT_EQ(cart_launch_t, 0);
        // Only the one cart's file may appear in the cache, so its bound limits the whole cache.
        EXPECT_LE(largest, bound);
        // 32ll << 20 is 32 MiB.
        EXPECT_LT(peak_memory() - before, 32ll << 20);
        EXPECT_EQ(tamu_png_decodes(), decodes);
        // Nothing kept: the next try fetches it again.
        EXPECT_FALSE(fs::exists(get_bbs_cart_filename("ab_cd")));
        EXPECT_EQ(files_in(appdata_path("bbs")), std::vector<std::string>{});
        // No label can be made from a cart that was not kept.
        EXPECT_EQ(create_label_from_cart_lid("ab_cd"), nullptr);
    }
    // The last request is still ab_cd itself: the redirect to ab_ok was not followed.
    EXPECT_EQ(requests().back(), "/bbs/cposts/ab/ab_cd.zv.png");   // the redirect was not followed
}

TEST_F(HostileForum, AServerThatNeverAnswersEndsInTheTimeout) {
#ifdef _WIN32
    // Skipped when the Windows build runs under wine.
    if (under_wine()) GTEST_SKIP() << "wine's WinINet ignores the session's receive time-out";
#endif
    cconfig.timeout = 1;
    serve_hostile(page_file("cat=7&sub=2"), "silence");
    download_list("new", "cat=7&sub=2", 0);
    int start = app.download_slot.start_time;
    // wget gives up after its own second; the main loop takes results first
    // (as every update does), then the browser's poll looks.
    wait_for_workers();
    // One millisecond past the one-second time-out on the shell's clock. The result is collected
    // first, as the main loop does, and the browser's poll then reports "timeout".
    test_now = start + 1001;
    collect_download_result();
    update_splore_download();
    EXPECT_EQ(message(), "timeout");
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(files_in(appdata_path("bbs")), std::vector<std::string>{});

    // A failure well within the time is the forum's.
    cconfig.timeout = 30;
    // Without the ".hostile" file there is nothing to serve, and the fast failure within 30 s is
    // reported as the forum's.
    fs::remove(page_file("cat=7&sub=2") + ".hostile");
    download_list("new", "cat=7&sub=2", 0);
    finish_download();
    EXPECT_EQ(message(), "could not connect to bbs.");
}

TEST_F(HostileForum, ACancelEndsTheFetchItsWgetAndItsFile) {
    serve_hostile(page_file("cat=7&sub=2"), "trickle");
    // Twenty rounds of starting and cancelling the same slow download, each cancelled once its
    // fetch is under way.
    for (int i = 0; i < 20; i++) {
        download_list("new", "cat=7&sub=2", 0);
        ASSERT_EQ(app.download_slot.state, DOWNLOAD_RUNNING);
        // Until its wget runs (a generous bound), then cancelled. The
        // Windows program fetches within itself: until the server has the
        // request.
        size_t asked = requests().size();
        // At most 1000 waits of 2 ms. When downloads_start_wget is set it waits for a wget child,
        // otherwise for the request to reach the server.
        for (int k = 0; k < 1000 && (downloads_start_wget ? child_wget_processes() == 0 : requests().size() == asked); k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancel_download("download cancelled");
        EXPECT_EQ(message(), "download cancelled");
    }
    // The trickle would last the whole 30 s time-out; the workers end at
    // once (generous bound: "not stuck until the time-out").
    for (int i = 0; i < 1000 && download_workers_running() > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(download_workers_running(), 0);
    EXPECT_EQ(child_wget_processes(), 0);
    EXPECT_EQ(files_in(appdata_path("bbs")), std::vector<std::string>{});
}

TEST_F(HostileForum, WithNoForumSetNothingIsContacted) {
    // An empty bbs_host stands for no forum set.
    bbs_host[0] = 0;
    download_list("new", "cat=7&sub=2", 0);
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(message(), "no forum is set: add a bbs_host line to config.txt");
    show_message("", 0);
    download_bbs_cart("ab_cd");
    EXPECT_EQ(app.download_slot.state, DOWNLOAD_IDLE);
    EXPECT_EQ(message(), "no forum is set: add a bbs_host line to config.txt");
    EXPECT_EQ(download_workers_running(), 0);
    // No request log exists, so the server was never asked for anything.
    EXPECT_FALSE(fs::exists(www + "/requests.log"));
    // Each URL builder gives an empty string when no forum is set.
    for (const char *url : {get_bbs_list_url("cat=7", 0), get_bbs_cart_url("ab_cd"), get_bbs_thread_url("ab_cd")})
        EXPECT_STREQ(url, "");
}

TEST_F(SploreDownloads, OnlyTheFileNameChoosesTheList) {
    // Folders above the cache may hold list names and "__": a page in a
    // folder named so still goes to the list its file names, as a first
    // page.
    std::string odd = test_home() + "/jam__top/bbs/";
    fs::create_directories(odd);
    write_file(odd + "temp_new.pip.png", pip_png(page_of(2, 10)));
    // The slot is set by hand to a finished download started 1000 ms ago, past the 500 ms wait,
    // with no final path.
    app.download_slot.state = DOWNLOAD_DONE;
    app.download_slot.start_time = test_now - 1000;
    std::snprintf(app.download_slot.temp_path, sizeof app.download_slot.temp_path, "%stemp_new.pip.png", odd.c_str());
    app.download_slot.final_path[0] = 0;
    update_splore_download();
    // The page fills list 2 as a first page: head row and two carts; lists 6 and 3 stay empty.
    EXPECT_EQ(splore_list[2].count, 3);
    EXPECT_EQ(splore_list[6].count, 0);
    EXPECT_EQ(splore_list[3].count, 0);
}

}  // namespace
