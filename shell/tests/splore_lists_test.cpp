// The cart browser's lists: entries and their text rules, local folder
// listings, the favourites file (reading, writing, toggling) and labels.
#include "shell_session.h"

#include "cart_forms.h"
#include "zorva_splore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A list of its own, freed at the end of the test.
struct own_list {
    // Value-initialised, so the record starts with no items and a zero count before the first add.
    splore_list_record list{};
    own_list() { list.name = "test"; }
    // Frees every item the test added. The wrapper must not be copied, because a copy would free
    // the same record a second time.
    ~own_list() { free_splore_list(&list); }
    splore_list_record *operator->() { return &list; }
    splore_list_record *get() { return &list; }
};

// Passing 0 to add_splore_item appends at the end; the first entries test shows that 1 instead
// places the entry before the first cart. The empty default title lets equality and icon checks
// leave the title unset.
splore_item *add_cart(splore_list_record *list, const char *lid, const char *path, const char *title = "") {
    splore_item *e = add_splore_item(list, 0);
    e->kind = SPLORE_KIND_CART;
    copy_splore_text(e->lid, lid);
    copy_splore_text(e->path, path);
    copy_splore_text(e->title, title);
    return e;
}

// Collects titles in list order, so one EXPECT_EQ can check both the contents and the order of a
// whole list.
std::vector<std::string> titles(splore_list_record *list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count; i++) out.push_back(list->items[i].title);
    return out;
}

// Callers append file names straight onto this, so it relies on root_path ending with a separator.
std::string root_folder() { return pstate.root_path; }

// Creates the parent folders first, so nested paths such as "sub/b.zv" can be made in one call.
// The contents only need to be non-empty, because the listing tests look at names alone.
void make_file(const std::string &path, const std::string &bytes = "x") {
    fs::create_directories(fs::path(path).parent_path());
    write_file(path, bytes);
}

std::string fav_file() { return appdata_path("favourites.txt"); }

// The favourites list as set up at start, from the file as it is now.
void load_favourites_from(const std::string &text) {
    // Clears before loading, so the list holds only what the file holds and nothing left from an
    // earlier toggle or load.
    write_file(fav_file(), text);
    clear_splore_list(favourites_list());
    load_splore_favourites();
}

// Each pixel is (x/8 + y/8 + seed) % 16, which gives 8x8 squares in colours 0 to 15. For example,
// x=10, y=3, seed=3 gives (1+0+3)%16 = 4. Different seeds give different pictures, so a copy can
// be told apart from another label.
cbitmap *patterned_label(int seed) {
    cbitmap *b = tamu_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) b->rows[y][x] = uint8_t((x / 8 + y / 8 + seed) % 16);
    return b;
}

// Compares width bytes per row, so it only fits one-byte-per-pixel bitmaps, which are the kind
// patterned_label makes. A null bitmap or a size mismatch counts as different.
bool same_pixels(const cbitmap *a, const cbitmap *b) {
    if (!a || !b || a->width != b->width || a->height != b->height) return false;
    for (int y = 0; y < a->height; y++)
        if (std::memcmp(a->rows[y], b->rows[y], size_t(a->width)) != 0) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Entries

TEST(SploreEntries, AddedEntriesGoLastOrBeforeTheFirstCart) {
    shell_session s;
    own_list l;
    // The update row goes first into the empty list and is not a cart, so the inserted entry below
    // can land between it and the carts.
    splore_item *head = add_splore_item(l.get(), 0);
    head->kind = SPLORE_KIND_UPDATE;
    copy_splore_text(head->title, "[update]");
    add_cart(l.get(), "aa", "", "one");
    add_cart(l.get(), "bb", "", "two");
    // Mode 1 finds the first cart ("one" at index 1) and inserts there. The new entry comes back
    // zeroed: kind 0 and an empty title.
    splore_item *e = add_splore_item(l.get(), 1);
    EXPECT_EQ(e->kind, 0);
    EXPECT_EQ(e->title[0], 0);
    copy_splore_text(e->title, "inserted");
    EXPECT_EQ(titles(l.get()), (std::vector<std::string>{"[update]", "inserted", "one", "two"}));
    // No cart at all: last.
    own_list folders;
    // With no cart in the list, mode 1 falls back to appending after the folder.
    add_splore_item(folders.get(), 0)->kind = SPLORE_KIND_FOLDER;
    add_splore_item(folders.get(), 1);
    EXPECT_EQ(folders->count, 2);
    EXPECT_EQ(folders->items[0].kind, SPLORE_KIND_FOLDER);

    // Outside the list: the dummy, cleared each time.
    splore_item *d = get_splore_item(l.get(), 4);
    // The list holds indexes 0 to 3, so index 4 is outside it. Writing "dirty" into the dummy and
    // then fetching index -1 shows that the dummy is blanked on each out-of-range fetch.
    EXPECT_EQ(d, &dummy_splore_item);
    copy_splore_text(d->title, "dirty");
    EXPECT_EQ(get_splore_item(l.get(), -1)->title[0], 0);
    EXPECT_STREQ(get_splore_item(l.get(), 3)->title, "two");
}

TEST(SploreEntries, EqualityByLidOrByPathOfALocalCart) {
    shell_session s;
    own_list l;
    add_cart(l.get(), "", "local.zv");              // 0
    add_cart(l.get(), "12345", "");                 // 1
    add_cart(l.get(), "", "other.zv");              // 2
    copy_splore_text(l->items[2].mid, "99");        // a mid: not a local cart
    add_cart(l.get(), "abc", "local2.zv");          // 3
    add_cart(l.get(), "", "Local.zv");              // 4
    // The expected matches: a lid matches any entry's lid. A path matches only entries with
    // neither a lid nor a mid, and the bytes must be exactly equal. Empty input matches nothing.
    // The first match wins, so "12345"/"local.zv" gives 0, not 1, because entry 0 stands earlier.
    struct {
        const char *lid, *path;
        int index;
    } cases[] = {
        {"12345", "", 1},
        {"12345", "local.zv", 0},   // the first equal entry: by path
        {"", "local.zv", 0},
        {"", "other.zv", -1},       // it has a mid
        {"", "local2.zv", -1},      // it has a lid
        {"abc", "", 3},
        {"", "LOCAL.zv", -1},       // case counts
        {"", "Local.zv", 4},
        {"", "", -1},
        {"nope", "", -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.lid) + " / " + c.path);
        EXPECT_EQ(find_item_index(l.get(), c.lid, c.path), c.index);
    }
}

TEST(SploreEntries, TextRules) {
    shell_session s;
    // Titles are lower-cased, '|' becomes '_', and tabs, control bytes and bytes above 0x7f become
    // spaces, while DEL is kept. Authors also turn every other non-alphanumeric byte into '_' and
    // are cut to 16 characters. Authors lose only real trailing spaces before replacement:
    // "trailing   " ends as "trailing", but in "game\x01\x02 \x1b" the last byte is not a space,
    // so all four tail bytes become underscores.
    struct {
        const char *in, *title, *author;
    } cases[] = {
        {"Hello|World", "hello_world", "hello_world"},
        {"Some Body!", "some body!", "some_body_"},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"trailing   ", "trailing", "trailing"},
        {"tab\there\x01\x7f\xc3\xa9", "tab here \x7f", "tab_here____"},
        // Control bytes at the end become spaces, which are then trimmed.
        {"game\x01\x02 \x1b", "game", "game____"},
        {"", "", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        char title[128], author[128];
        copy_splore_text(title, c.in);
        copy_splore_text(author, c.in);
        sanitise_title_string(title);
        sanitise_author_string(author);
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(author, c.author);
    }
    // Unlike the title rule, this keeps '|', and the control byte becomes a space that is not
    // trimmed.
    char text[128] = "ABC|d\x05";
    clean_zorva_string(text);
    EXPECT_STREQ(text, "abc|d ");

    // A whole entry: lid, mid and path only lose trailing spaces.
    splore_item e{};
    copy_splore_text(e.lid, "Ab_1  ");
    copy_splore_text(e.mid, "M ");
    copy_splore_text(e.path, "Dir/Game.zv ");
    copy_splore_text(e.title, "My Game ");
    copy_splore_text(e.author, "Me ");
    // Lid, mid and path keep their case and only lose trailing spaces. Title and author also get
    // their own rules above.
    sanitise_splore_item(&e);
    EXPECT_STREQ(e.lid, "Ab_1");
    EXPECT_STREQ(e.mid, "M");
    EXPECT_STREQ(e.path, "Dir/Game.zv");
    EXPECT_STREQ(e.title, "my game");
    EXPECT_STREQ(e.author, "me");

    // Texts are cut to 127 characters.
    copy_splore_text(e.title, std::string(300, 'a').c_str());
    // 300 bytes go in and 127 come out; the copy is bounded, so the source length never overruns
    // the field.
    EXPECT_EQ(std::strlen(e.title), 127u);
}

TEST(SploreEntries, TitlesFromFileNamesAndIcons) {
    shell_session s;
    struct {
        const char *path, *title;
    } names[] = {
        {"game.zv", "game"},         {"game.zv.png", "game"}, {"ab.zv", "ab"},
        {"my.game.zv", "my.game"},   {"dir/x.y/cart.zv", "cart"}, {"noext", "noext"},
        {"a.zv.png", "a"},
    };
    // ".zv.png" or ".zv" and any folder part are stripped. Dots inside the name or in folder names
    // stay, and a name without the extension is kept whole.
    for (auto &n : names) {
        splore_item e{};
        get_title_from_filename(&e, n.path);
        EXPECT_STREQ(e.title, n.title) << n.path;
    }
    // A title already present is left alone, so a loaded or forum title is never replaced by one
    // from the file name.
    splore_item kept{};
    copy_splore_text(kept.title, "kept");
    get_title_from_filename(&kept, "other.zv");
    EXPECT_STREQ(kept.title, "kept");

    // For carts, a lid or a mid means a forum cart; otherwise a path ending ".zv.png" means a
    // picture cart, and anything else a text cart. Other kinds keep the icon they already carry.
    struct {
        int kind, icon;
        const char *lid, *mid, *path;
        int expected;
    } icons[] = {
        {SPLORE_KIND_CART, 0, "123", "", "", SPLORE_ICON_FORUM_CART},
        {SPLORE_KIND_CART, 0, "", "9", "", SPLORE_ICON_FORUM_CART},
        {SPLORE_KIND_CART, 0, "", "", "a.zv.png", SPLORE_ICON_PNG_CART},
        {SPLORE_KIND_CART, 0, "", "", "a.zv", SPLORE_ICON_TEXT_CART},
        {SPLORE_KIND_FOLDER, SPLORE_ICON_FOLDER, "", "", "d", SPLORE_ICON_FOLDER},
        {SPLORE_KIND_UPDATE, SPLORE_ICON_HEAD_ROW, "", "", "", SPLORE_ICON_HEAD_ROW},
    };
    for (auto &c : icons) {
        splore_item e{};
        e.kind = c.kind;
        e.icon = c.icon;
        copy_splore_text(e.lid, c.lid);
        copy_splore_text(e.mid, c.mid);
        copy_splore_text(e.path, c.path);
        EXPECT_EQ(get_icon_for_item(&e), c.expected);
    }
}

TEST(SploreEntries, ForumIdsThatMayNameFiles) {
    struct {
        const char *id;
        bool ok;
    } cases[] = {
        {"1234567", true}, {"ab_cd", true},   {"a", false},         {"", false},        {"Ab", false},
        {"../x", false},   {"a/b", false},    {"a.b", false},       {"2147483647", true}, {"2147483648", false},
        {"007", true},     {"x y", false},
    };
    // Accepted ids use only lower-case letters, digits and '_', and have at least two characters.
    // Upper case, dots, slashes and spaces are refused. An all-digit id must fit in an int:
    // 2147483647 passes, 2147483648 does not, and leading zeros are fine.
    for (auto &c : cases) EXPECT_EQ(valid_forum_id(c.id), c.ok) << c.id;
}

// ---------------------------------------------------------------------------
// Local folders

TEST(SploreFolders, RootListingHasNoParentRow) {
    shell_session s;
    std::string root = root_folder();
    // Of the files made here, only the two carts and the "games" folder are expected in the list.
    // The .txt file, the two dot-names and the over-long name are all left out.
    make_file(root + "zeta.zv");
    make_file(root + "alpha.zv.png");
    make_file(root + "notes.txt");
    make_file(root + ".hidden.zv");
    fs::create_directories(root + "games");
    fs::create_directories(root + ".secret");
    make_file(root + std::string(130, 'l') + ".zv");   // its path would not fit
    // An empty current directory stands for the root, which is why no ".." row appears.
    pstate.current_directory[0] = 0;
    own_list l;
    // The expected order is folders first, then carts. The title "alpha" comes from
    // "alpha.zv.png", while the path keeps the full name.
    populate_splore_list_from_directory(l.get(), "");
    EXPECT_EQ(titles(l.get()), (std::vector<std::string>{"games", "alpha", "zeta"}));
    EXPECT_EQ(l->items[0].kind, SPLORE_KIND_FOLDER);
    EXPECT_EQ(l->items[0].icon, SPLORE_ICON_FOLDER);
    EXPECT_STREQ(l->items[0].path, "games");
    EXPECT_EQ(l->items[1].kind, SPLORE_KIND_CART);
    EXPECT_STREQ(l->items[1].path, "alpha.zv.png");
    EXPECT_EQ(l->head_row, 0);
}

TEST(SploreFolders, SubFolderListingStartsWithFoldersThenCartsByTitle) {
    shell_session s;
    std::string root = root_folder();
    make_file(root + "sub/b.zv");
    make_file(root + "sub/a.zv");
    make_file(root + "sub/C.zv");
    fs::create_directories(root + "sub/zz");
    fs::create_directories(root + "sub/aa");
    // The trailing slash matters: cart paths are built by prefixing this folder, giving
    // "sub/C.zv".
    std::snprintf(pstate.current_directory, sizeof pstate.current_directory, "sub/");
    own_list l;
    populate_splore_list_from_directory(l.get(), "sub/");
    // Byte order: ".." and the folders first, "C" before the lower case.
    EXPECT_EQ(titles(l.get()), (std::vector<std::string>{"..", "aa", "zz", "C", "a", "b"}));
    // The ".." row's empty path names the root, which is the parent of "sub/".
    EXPECT_EQ(l->items[0].icon, SPLORE_ICON_PARENT);
    EXPECT_STREQ(l->items[0].path, "");
    EXPECT_STREQ(l->items[3].path, "sub/C.zv");
}

TEST(SploreFolders, ListingMarksFavourites) {
    shell_session s;
    std::string root = root_folder();
    make_file(root + "fav.zv");
    make_file(root + "plain.zv");
    pstate.current_directory[0] = 0;
    // Toggled before listing, so the listing must find it by path among the favourites.
    splore_toggle_favourite_0("", "fav.zv");
    own_list l;
    populate_splore_list_from_directory(l.get(), "");
    ASSERT_EQ(l->count, 2);
    // "fav" sorts before "plain", so index 0 is the favourite.
    EXPECT_EQ(l->items[0].favourite, 1);
    EXPECT_EQ(l->items[1].favourite, 0);
}

// ---------------------------------------------------------------------------
// The favourites file

TEST(SploreFavouritesFile, ReadsLinesAndDropsDuplicatesAndEmptyOnes) {
    // Fields are lid|mid|catsub|author|path|title, space-padded and trimmed on reading. "\n",
    // "\r\n" and a lone "\r" all end a line. Kept: "Cool Game", "Local Cart", the ab_cd line (its
    // extra field ignored) and "|short". Dropped: "again" (lid 1234 repeats), "twice" (the same
    // plain path), "no id", "mid only" (a mid but no lid), "|||||", the line with no leading bar
    // and the empty line.
    shell_session s;
    std::string text =
        "|1234                 |5678                 |2      |Author Name      |                     |Cool Game\n"
        "|1234                 |9                    |3      |someone          |                     |again\r\n"
        "|                     |                     |0      |                 |carts/local.zv       |Local Cart\r"
        "|                     |                     |0      |                 |carts/local.zv       |twice\n"
        "|                     |                     |0      |                 |                     |no id\n"
        "|                     |77                   |0      |                 |carts/mid.zv         |mid only\n"
        "|||||\n"
        "not a line\n"
        "\n"
        "|ab_cd|x|junk|Who|path.zv|Title|extra\n"
        "|short\n";
    load_favourites_from(text);
    splore_list_record *fav = favourites_list();
    ASSERT_EQ(fav->count, 4);
    const splore_item &a = fav->items[0];
    EXPECT_STREQ(a.lid, "1234");
    EXPECT_STREQ(a.mid, "5678");
    EXPECT_EQ(a.catsub, 2);
    EXPECT_STREQ(a.author, "author_name");
    EXPECT_STREQ(a.path, "");
    EXPECT_STREQ(a.title, "cool game");
    EXPECT_EQ(a.kind, SPLORE_KIND_CART);
    EXPECT_EQ(a.icon, SPLORE_ICON_FORUM_CART);
    EXPECT_STREQ(fav->items[1].path, "carts/local.zv");
    EXPECT_STREQ(fav->items[1].title, "local cart");
    EXPECT_EQ(fav->items[1].icon, SPLORE_ICON_TEXT_CART);
    const splore_item &c = fav->items[2];
    EXPECT_STREQ(c.lid, "ab_cd");
    // "junk" does not parse as a number, so catsub reads as 0 rather than failing the line.
    EXPECT_EQ(c.catsub, 0);   // not a number
    EXPECT_STREQ(c.title, "title");
    EXPECT_STREQ(fav->items[3].lid, "short");
    EXPECT_STREQ(fav->items[3].title, "");
}

// An entry equal to any earlier one (the same lid; the same path as an
// earlier entry with neither lid nor mid) is dropped, however far apart the
// two stand in a long file.
TEST(SploreFavouritesFile, EntriesEqualToAnEarlierOneAreDroppedWhereverItStands) {
    shell_session s;
    struct Line {
        const char *text;
        bool kept;
    } lines[] = {
        {"|aaa|||||first lid", true},
        {"|||||p1.zv|first path", true},
        {"|bbb||||p2.zv|lid and path", true},
        {"|||||p2.zv|path of an entry with a lid", true},
        {"|ccc||||p1.zv|path of a plain entry", false},
        {"|aaa|||||lid again", false},
        {"|||||p2.zv|plain path again", false},
        {"|bbb|||||lid of an entry with a path", false},
        {"||77|||p3.zv|mid without lid", false},
        {"|ddd||||p3.zv|last", true},
    };
    // 3000 unique lids (f0 to f2999) sit between the originals and their repeats. A check that
    // only looked at nearby entries would keep the repeats.
    const int fillers = 3000;
    std::string text;
    std::vector<std::string> kept;
    for (const Line &l : lines) {
        // The fillers go in just before "|ccc||||p1.zv". That entry is dropped even with a new
        // lid, because p1.zv is the path of the plain entry above. "|||||p2.zv" survives earlier
        // because p2.zv belonged only to an entry with a lid. "last" survives because p3.zv was
        // only on a dropped entry.
        if (&l == &lines[4]) {
            // Far from the entries they repeat.
            for (int i = 0; i < fillers; i++) text += "|f" + std::to_string(i) + "|||||filler\n";
        }
        text += std::string(l.text) + "\n";
        // The expected title is whatever follows the last bar of the line.
        if (l.kept) kept.push_back(std::strrchr(l.text, '|') + 1);
    }
    load_favourites_from(text);
    splore_list_record *fav = favourites_list();
    // Every filler is kept, so the count is the kept lines plus 3000.
    ASSERT_EQ(fav->count, int(kept.size()) + fillers);
    std::vector<std::string> titles;
    for (int i = 0; i < fav->count; i++)
        if (std::strcmp(fav->items[i].title, "filler") != 0) titles.push_back(fav->items[i].title);
    EXPECT_EQ(titles, kept);
}

TEST(SploreFavouritesFile, LongLinesAndFieldsAreCutNotSplit) {
    shell_session s;
    std::string long_title(900, 't');
    std::string text = "|" + std::string(200, 'a') + "|mid|1|au|p.zv|" + long_title + "\n" +
                       // the rest of an over-long line never reads as a line of its own
                       "|xx|||||" + std::string(1100, 'q') + "|yy|||||\n" + "|zz||||| last\n";
    load_favourites_from(text);
    splore_list_record *fav = favourites_list();
    // Three entries: the cut first line, "xx" and "zz". The "|yy" text after the 1100 q's belongs
    // to the long line and never forms an entry.
    ASSERT_EQ(fav->count, 3);
    EXPECT_EQ(std::strlen(fav->items[0].lid), 127u);
    EXPECT_EQ(std::strlen(fav->items[0].title), 127u);
    // The first line's 200-byte lid and 900-byte title are each cut to 127 characters.
    EXPECT_STREQ(fav->items[1].lid, "xx");
    EXPECT_STREQ(fav->items[2].lid, "zz");
}

TEST(SploreFavouritesFile, WritesTheFormatAndReadsItBack) {
    shell_session s;
    splore_list_record *fav = favourites_list();
    clear_splore_list(fav);
    splore_item *a = add_cart(fav, "1234", "", "cool game");
    copy_splore_text(a->mid, "5678");
    copy_splore_text(a->author, "someone");
    a->catsub = 2;
    add_cart(fav, "", "carts/local.zv", "local cart");
    // Saving skips every entry whose kind is not cart, so only two lines are written.
    add_splore_item(fav, 0)->kind = SPLORE_KIND_UPDATE;   // not a cart: not written
    // 0 means the file was written.
    ASSERT_EQ(save_splore_favourites(), 0);
    // Every field but the title is padded with spaces to a fixed width, and each entry ends with
    // "\n".
    EXPECT_EQ(read_file(fav_file()),
              "|1234                 |5678                 |2      |someone          |                     |cool game\n"
              "|                     |                     |0      |                 |carts/local.zv       |local cart\n");

    clear_splore_list(fav);
    load_splore_favourites();
    ASSERT_EQ(fav->count, 2);
    EXPECT_STREQ(fav->items[0].lid, "1234");
    EXPECT_STREQ(fav->items[0].mid, "5678");
    EXPECT_STREQ(fav->items[1].path, "carts/local.zv");
}

TEST(SploreFavouritesFile, BarsAndLineEndsInFieldsDoNotBreakTheFile) {
    shell_session s;
    splore_list_record *fav = favourites_list();
    clear_splore_list(fav);
    // Bars and line ends inside fields could split or shift the columns on reading.
    add_cart(fav, "", "odd|name\n|evil|x.zv", "title\r|x");
    add_cart(fav, "5555", "", "after");
    ASSERT_EQ(save_splore_favourites(), 0);
    std::string written = read_file(fav_file());
    // Two entries give exactly two newlines, so the "\n" inside the path did not start a new line.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2);
    clear_splore_list(fav);
    load_splore_favourites();
    ASSERT_EQ(fav->count, 2);
    // Each '|' and the "\n" became '_'. The "\r|x" title is not checked here.
    EXPECT_STREQ(fav->items[0].path, "odd_name__evil_x.zv");
    EXPECT_STREQ(fav->items[1].lid, "5555");
}

TEST(SploreFavouritesFile, MissingFileIsAnEmptyList) {
    shell_session s;
    // With no file at all, loading gives an empty list and saving later creates the file.
    std::remove(fav_file().c_str());
    clear_splore_list(favourites_list());
    load_splore_favourites();
    EXPECT_EQ(favourites_list()->count, 0);
    copy_splore_text(running_item.lid, "4321");
    splore_toggle_favourite_ingame(running_item.lid, "");
    // The trailing space is the column padding, so "4321" stands as a whole lid field.
    EXPECT_NE(read_file(fav_file()).find("|4321 "), std::string::npos);
}

TEST(SploreFavouritesFile, AFileThatCannotBeReadIsNotReplaced) {
    shell_session s;
    // A folder where the file belongs: it opens, but cannot be read.
    fs::remove_all(fav_file());
    // A folder in the file's place opens but cannot be read, which stands in for an unreadable
    // favourites file.
    fs::create_directories(fav_file());
    clear_splore_list(favourites_list());
    load_splore_favourites();
    copy_splore_text(running_item.lid, "4321");
    splore_toggle_favourite_ingame(running_item.lid, "");
    // 1 means the save did not write: after a failed load, saving would otherwise replace the
    // unread file with the in-memory list.
    EXPECT_EQ(save_splore_favourites(), 1);
    EXPECT_TRUE(fs::is_directory(fav_file()));
    // Removes the now empty folder so a real file can be written in its place.
    fs::remove(fav_file());

    // Once it reads again (the sample games install reloads it), saving
    // works again.
    write_file(fav_file(), "|1111|||||one\n");
    // The reload merges: 1111 from the file joins 4321, which the toggle left in memory, and a
    // save is allowed again.
    reload_favourites();
    EXPECT_EQ(save_splore_favourites(), 0);
    std::string text = read_file(fav_file());
    EXPECT_NE(text.find("|4321 "), std::string::npos);
    EXPECT_NE(text.find("|1111 "), std::string::npos);
}

TEST(SploreFavouritesFile, ReloadAppendsOnlyNewEntries) {
    shell_session s;
    load_favourites_from("|1111|||||one\n|2222|||||two\n");
    write_file(fav_file(), "|2222|||||two\n|3333|||||three\n");
    // 2222 is already present, so only 3333 is added after it. "one" stays even though the file no
    // longer lists it.
    reload_favourites();
    EXPECT_EQ(titles(favourites_list()), (std::vector<std::string>{"one", "two", "three"}));
}

// ---------------------------------------------------------------------------
// Toggling favourites

TEST(SploreToggle, RemovesAFavouriteAndPutsItBackBeforeTheCarts) {
    shell_session s;
    load_favourites_from("|1111|||||one\n|2222|||||two\n|3333|||||three\n");
    EXPECT_TRUE(is_favourite("2222", ""));
    // Removing returns nullptr; adding returns the new entry.
    EXPECT_EQ(splore_toggle_favourite_0("2222", ""), nullptr);
    EXPECT_FALSE(is_favourite("2222", ""));
    EXPECT_EQ(titles(favourites_list()), (std::vector<std::string>{"one", "three"}));
    splore_item *back = splore_toggle_favourite_0("2222", "");
    ASSERT_NE(back, nullptr);
    // The list holds only carts, so "before the first cart" is index 0.
    EXPECT_EQ(back, &favourites_list()->items[0]);
    EXPECT_STREQ(back->lid, "2222");
    EXPECT_EQ(back->kind, SPLORE_KIND_CART);
    // A local cart gets its title from the file name.
    splore_item *local = splore_toggle_favourite_0("", "dir/new.zv.png");
    // Only a path is given, so the title comes from get_title_from_filename.
    ASSERT_NE(local, nullptr);
    EXPECT_STREQ(local->title, "new");
    EXPECT_STREQ(local->path, "dir/new.zv.png");
}

TEST(SploreToggle, SelectedEntryIsCopiedWithItsLabelAndSaved) {
    shell_session s;
    load_favourites_from("");
    // Toggling acts on the entry selected in splore_list[list_index], here list 2.
    list_index = 2;
    splore_list_record *forum = &splore_list[2];
    clear_splore_list(forum);
    add_cart(forum, "3001", "", "first");
    splore_item *e = add_cart(forum, "3002", "", "second");
    copy_splore_text(e->author, "someone");
    copy_splore_text(e->mid, "77");
    e->catsub = 4;
    e->label = patterned_label(3);
    forum->selected = 1;
    // Copies title, author, mid, catsub and a fresh copy of the label into the favourites. It also
    // marks the source entry, saves the file and writes the label PNG under bbs/labels/ named by
    // lid.
    splore_toggle_favourite();

    splore_list_record *fav = favourites_list();
    ASSERT_EQ(fav->count, 1);
    const splore_item &f = fav->items[0];
    EXPECT_STREQ(f.title, "second");
    EXPECT_STREQ(f.author, "someone");
    EXPECT_STREQ(f.mid, "77");
    EXPECT_EQ(f.catsub, 4);
    ASSERT_NE(f.label, nullptr);
    // A distinct bitmap, so freeing either list later does not free the other's label.
    EXPECT_NE(f.label, e->label);   // its own copy
    EXPECT_TRUE(same_pixels(f.label, e->label));
    // Only the toggled entry is marked; "first" is untouched.
    EXPECT_EQ(forum->items[1].favourite, 1);
    EXPECT_EQ(forum->items[0].favourite, 0);
    EXPECT_NE(read_file(fav_file()).find("|3002 "), std::string::npos);
    // The label file, read back as a label.
    std::string label_file = appdata_path("bbs/labels/3002.png");
    ASSERT_TRUE(fs::exists(label_file));
    cbitmap *picture = tamu_load_png(label_file.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 128);
    tamu_destroy_bitmap(picture);

    // Toggled again: removed, and the file says so.
    splore_toggle_favourite();
    // The second toggle removes the entry, clears the mark in the forum list and saves an empty
    // file.
    EXPECT_EQ(fav->count, 0);
    EXPECT_EQ(forum->items[1].favourite, 0);
    EXPECT_EQ(read_file(fav_file()), "");
}

TEST(SploreToggle, InTheFavouritesListItselfTheSelectionStaysInside) {
    shell_session s;
    load_favourites_from("|1111|||||one\n|2222|||||two\n");
    list_index = SPLORE_LIST_FAVOURITES;
    // Inside the favourites list the toggle removes the selected entry itself.
    favourites_list()->selected = 1;
    splore_toggle_favourite();
    EXPECT_EQ(titles(favourites_list()), (std::vector<std::string>{"one"}));
    // The old selection 1 is past the end of a one-entry list, so it moves back to the last entry,
    // 0.
    EXPECT_EQ(favourites_list()->selected, 0);
    // Not a cart, or nothing selected: nothing happens.
    favourites_list()->selected = 5;
    // Index 5 is outside the list; the expected count shows that nothing is removed.
    splore_toggle_favourite();
    EXPECT_EQ(favourites_list()->count, 1);
}

TEST(SploreToggle, InGameToggleTakesTheRunningCart) {
    shell_session s;
    load_favourites_from("");
    copy_splore_text(running_item.lid, "4444");
    copy_splore_text(running_item.title, "running");
    copy_splore_text(running_item.author, "me");
    running_item.kind = SPLORE_KIND_CART;
    // In-game toggling copies title and author from running_item, but gives the favourite no
    // label.
    splore_toggle_favourite_ingame(running_item.lid, running_item.path);
    ASSERT_EQ(favourites_list()->count, 1);
    EXPECT_STREQ(favourites_list()->items[0].title, "running");
    EXPECT_STREQ(favourites_list()->items[0].author, "me");
    EXPECT_EQ(favourites_list()->items[0].label, nullptr);
    // A local cart keeps only its path and the title from it.
    splore_toggle_favourite_ingame("", "mine.zv");
    // The new local favourite goes before the existing cart, so it is at index 0, with a title
    // from the file name and an empty author.
    EXPECT_STREQ(favourites_list()->items[0].title, "mine");
    EXPECT_STREQ(favourites_list()->items[0].author, "");
    splore_toggle_favourite_ingame("4444", "");
    // Toggling 4444 again removes it, and the save drops it from the file.
    EXPECT_EQ(favourites_list()->count, 1);
    EXPECT_EQ(read_file(fav_file()).find("4444"), std::string::npos);
}

TEST(SploreToggle, LabelFilesAreWrittenOnceAndOnlyForForumIds) {
    shell_session s;
    splore_item e{};
    e.label = patterned_label(1);
    std::string folder = appdata_path("bbs/labels/");
    fs::remove_all(folder);   // the home folder outlives a run
    fs::create_directories(folder);
    // Each of these lids fails valid_forum_id, so no file is written, neither inside the folder
    // nor through "../".
    for (const char *lid : {"../escape", "a", "Up", "x.y"}) {
        copy_splore_text(e.lid, lid);
        save_bbs_cart_label(&e);
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(appdata_path("bbs/escape.png")));
    copy_splore_text(e.lid, "ab_cd");
    write_file(folder + "ab_cd.png", "old");
    // An existing label file is left as it is, so "old" survives.
    save_bbs_cart_label(&e);
    EXPECT_EQ(read_file(folder + "ab_cd.png"), "old");
    // The test owns this label because e is in no list, so free_splore_list never frees it.
    tamu_destroy_bitmap(e.label);
}

TEST(SploreToggle, RunningItemFromAnInfoTable) {
    shell_session s;
    std::string info = "title: My Cool GAME\nauthor: Some Body!\nlid: cool_game\nmid: 321\ncatsub: 7\n";
    // The memory file only needs to live until the table is loaded, so it is closed straight
    // after.
    cfile *f = tamu_fopen_memory(info.data(), int(info.size()));
    cdict *d = tamu_load_stable_config_from_file(f);
    // The title and author rules apply, as "My Cool GAME" and "Some Body!" show. Lid and mid keep
    // their text, and catsub is read as a number.
    tamu_fclose(f);
    set_running_item_from_nfo(d);
    tamu_destroy_stable(d);
    EXPECT_STREQ(running_item.title, "my cool game");
    EXPECT_STREQ(running_item.author, "some_body_");
    EXPECT_STREQ(running_item.lid, "cool_game");
    EXPECT_STREQ(running_item.mid, "321");
    EXPECT_EQ(running_item.catsub, 7);
    EXPECT_EQ(running_item.kind, SPLORE_KIND_CART);

    cdict *empty = tamu_create_stable();
    // Missing keys clear each field to empty or 0 rather than keeping the values from the last
    // cart.
    set_running_item_from_nfo(empty);
    tamu_destroy_stable(empty);
    EXPECT_STREQ(running_item.title, "");
    EXPECT_STREQ(running_item.lid, "");
    EXPECT_EQ(running_item.catsub, 0);
}

// ---------------------------------------------------------------------------
// Labels

TEST(SploreLabels, FromAPngCartTheLabelAreaOfItsPicture) {
    shell_session s;
    zorva_cart *cart = cart_from_code("-- my cart");
    ASSERT_NE(cart, nullptr);
    cart->label = patterned_label(5);
    std::string path = root_folder() + "labelled.zv.png";
    ASSERT_EQ(save_zorva_cart_png(cart, path.c_str()), 0);
    // The label is read back from the label area of the cart picture as an 8-bit bitmap with the
    // same pixels.
    cbitmap *label = create_label_from_file(path.c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->bpp, 8);
    EXPECT_TRUE(same_pixels(label, cart->label));
    tamu_destroy_bitmap(label);
    tamu_destroy_zorva_cart(cart);

    // Another size: no label.
    cbitmap *other = tamu_create_bitmap(128, 128, 32);
    // A plain 32-bit picture not saved as a cart gives no label.
    std::string small = root_folder() + "small.png";
    ASSERT_EQ(tamu_save_png(small.c_str(), other), 0u);
    tamu_destroy_bitmap(other);
    EXPECT_EQ(create_label_from_file(small.c_str()), nullptr);
    // An empty path, a null pointer and a missing file all return nullptr rather than failing.
    EXPECT_EQ(create_label_from_file(""), nullptr);
    EXPECT_EQ(create_label_from_file(nullptr), nullptr);
    EXPECT_EQ(create_label_from_file((root_folder() + "missing.zv.png").c_str()), nullptr);
}

// Rows of the label that hold a pixel of colour 6.
std::vector<int> rows_with_text(const cbitmap *label) {
    // Stops at the first colour-6 pixel in a row, so each row appears once, in rising order.
    std::vector<int> rows;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (label->rows[y][x] == 6) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(SploreLabels, FromATextCartItsLeadingCommentLines) {
    shell_session s;
    std::string path = root_folder() + "text.zv";
    // The first line carries text after the marker and still counts as a cart header. The code
    // must follow "__lua__".
    std::string header = "zorva cartridge // " + std::string(100, '-') + "\nversion 11\n__lua__\n";
    // Only the comment lines before the first code line become label text, so "-- not shown" after
    // print(1) is left out.
    write_file(path, header + "-- one\n-- two\nprint(1)\n-- not shown\n");
    cbitmap *label = create_label_from_file(path.c_str());
    ASSERT_NE(label, nullptr);
    // Colour 5 fills the background and colour 6 draws the text.
    EXPECT_EQ(label->rows[0][0], 5);
    std::vector<int> rows = rows_with_text(label);
    ASSERT_FALSE(rows.empty());
    EXPECT_GE(rows.front(), 22);
    EXPECT_LT(rows.back(), 34);   // two lines: 22 and 28
    // A margin of one glyph on the left.
    int leftmost = 128;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            if (label->rows[y][x] == 6 && x < leftmost) leftmost = x;
    // A margin of 4 pixels, the one glyph the comment above names.
    EXPECT_EQ(leftmost, 4);
    tamu_destroy_bitmap(label);

    write_file(path, header + "-- 1\n-- 2\n-- 3\n-- 4\n-- 5\n-- 6\n");
    label = create_label_from_file(path.c_str());
    ASSERT_NE(label, nullptr);
    rows = rows_with_text(label);
    // Lines are 6 pixels apart from row 22, so five lines end at 22 + 4×6 = 46. The sixth comment
    // line is not drawn.
    EXPECT_LT(rows.back(), 52);   // five lines, the last at 46
    EXPECT_GE(rows.back(), 46);
    tamu_destroy_bitmap(label);

    struct {
        const char *text;
    } not_carts[] = {
        {"hello\nversion 11\n__lua__\n-- x\n"},
        {"zorva cartridge\nversion 11\n__gfx__\n"},
        {"zorva cartridge\n"},
        {""},
    };
    // A wrong first line, no "__lua__" section, a header alone or an empty file each give no
    // label.
    for (auto &c : not_carts) {
        write_file(path, c.text);
        EXPECT_EQ(create_label_from_file(path.c_str()), nullptr) << c.text;
    }
    // A file that does not exist gives no label either.
    EXPECT_EQ(create_label_from_file((root_folder() + "none.zv").c_str()), nullptr);
}

}  // namespace
