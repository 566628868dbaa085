// Game controllers: the built-in mappings, "sdl_controllers.txt", opening
// devices and reading them with validation, over SDL's virtual joysticks.
#include "stub_app.h"
#include "tamu.h"
#include "test_util.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

class Controllers : public ::testing::Test {
  protected:
    void SetUp() override {
        // The title and an empty home path are set before the appdata path is built, so each test
        // gets the same starting values for the path lookup.
        std::snprintf(tamu_state.application_title, sizeof tamu_state.application_title, "tamu");
        cconfig.home_path[0] = 0;
        char path[1024];
        tamu_prefix_with_appdata_path("sdl_controllers.txt", path);
        mappings_path = path;
        // No mappings file exists at the start of a test; tests that need one write their own, and
        // the rest see the file being created.
        std::remove(path);
        log_path = test_home() + "/controller_log.txt";
        // The code under test writes its log through tamu_state.log, so pointing it at a file
        // under the test home lets log() read back exactly what was written during this test.
        tamu_state.log = std::fopen(log_path.c_str(), "wb");
        tamu_debug_indentation = 0;
        // ASSERT stops the test here if the subsystem cannot start, because every later step needs
        // SDL's joystick and controller calls.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Devices present before any virtual one is attached; tests compare counts and the "found
        // N joysticks" line against it.
        base = SDL_NumJoysticks();
    }
    void TearDown() override {
        // The code under test lets go of its devices first, then the fixture closes its own
        // handles, then virtual devices are detached from the highest index down so that each
        // removal leaves the indexes still to be visited unchanged.
        tamu_joystick_exit();
        for (SDL_Joystick *j : handles) SDL_JoystickClose(j);
        for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        if (tamu_state.log) std::fclose(tamu_state.log);
        // Cleared so that nothing reaches the closed FILE before the next SetUp opens a new one.
        tamu_state.log = nullptr;
    }
    std::string log() {
        // The flush is needed because text the code under test has buffered would otherwise be
        // missing from the file that is read.
        std::fflush(tamu_state.log);
        return read_file(log_path);
    }
    // A virtual device and a handle to drive it with; returns its index.
    int attach(SDL_JoystickType type, int axes, int buttons) {
        // With a vendor and product of its own, so that SDL looks the
        // device up among the mappings.
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves every field that is not set below, such as the callbacks, empty.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.vendor_id = 0x7a56;
        // The product id follows the current device count, so each device attached in one test
        // gets its own GUID; for example, with two devices present the new one gets 0x0f02.
        desc.product_id = Uint16(0x0f00 + SDL_NumJoysticks());
        desc.name = "Virtual Pad";
        // A negative index means the attach failed; EXPECT rather than ASSERT lets the test go on
        // and fail on its own checks.
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    // Opens the device and keeps the handle for TearDown to close; tests use it to set virtual
    // axes and buttons.
    SDL_Joystick *handle(int index) {
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles.push_back(j);
        return j;
    }
    static std::string guid_of(int index) {
        // A GUID string is 32 hex digits plus the terminator, so 40 bytes is enough.
        char text[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
        return text;
    }
    // mappings_path is the appdata file that tamu_joystick_init reads; log_path is where the log
    // goes.
    std::string mappings_path, log_path;
    int base = 0;
    std::vector<SDL_Joystick *> handles;
};

// Each search resumes one past the start of the last match, so overlapping matches count; "aa" in
// "aaa" counts 2.
int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

TEST_F(Controllers, EveryBuiltInLineIsANewMappingThatSdlAccepts) {
    // The table's size is fixed here, so adding or removing a built-in line means changing this
    // number and the one below.
    ASSERT_EQ(tamu_controller_mapping_count, 171);
    std::set<std::string> guids;
    for (int i = 0; i < tamu_controller_mapping_count; i++) {
        std::string line = tamu_controller_mappings[i];
        // SDL returns 1 for a new GUID and 0 for one it already had, so 1 on every line means that
        // no built-in line overwrites another or a mapping SDL ships with.
        EXPECT_EQ(SDL_GameControllerAddMapping(line.c_str()), 1) << line << ": " << SDL_GetError();
        std::string guid = line.substr(0, line.find(','));
        EXPECT_EQ(guid.size(), 32u) << line;
        guids.insert(guid);
        // The field is searched with commas on both sides, so every line must carry its platform
        // as a field that is followed by a further comma.
        bool platform = line.find(",platform:Windows,") != std::string::npos ||
                        line.find(",platform:Mac OS X,") != std::string::npos ||
                        line.find(",platform:Linux,") != std::string::npos;
        EXPECT_TRUE(platform) << line;
        // SDL keeps the name and bindings as given.
        char *stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        ASSERT_NE(stored, nullptr) << line;
        std::string kept = stored;
        SDL_free(stored);
        // The name starts at offset 33, after the 32 GUID digits and their comma, and runs to the
        // next comma.
        std::string name = line.substr(33, line.find(',', 33) - 33);
        EXPECT_NE(kept.find("," + name + ","), std::string::npos) << kept;
        EXPECT_NE(kept.find("a:b"), std::string::npos) << kept;
    }
    // A set of 171 from 171 lines means that no GUID repeats in the table.
    EXPECT_EQ(guids.size(), 171u);
}

TEST_F(Controllers, MissingMappingFileIsCreatedWithACommentAndAddsNothing) {
    tamu_joystick_init();
    // A missing file is created holding only this comment line.
    EXPECT_EQ(read_file(mappings_path), "// add sdl game controller mappings to this file\n");
    std::string text = log();
    EXPECT_EQ(text.find("controller mapping"), std::string::npos) << text;
    EXPECT_NE(text.find("searching for joysticks\n"), std::string::npos);
    // No virtual device is attached yet, so the count must equal the base taken in SetUp.
    EXPECT_NE(text.find("  found " + std::to_string(base) + " joysticks\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ok\n"), std::string::npos);
}

TEST_F(Controllers, FileLinesAreAddedWithoutLineEndsAndCommentsAndBlanksAreSkipped) {
    // The platform field names the running platform, so these lines are not skipped as belonging
    // to another one.
    const std::string platform = std::string("platform:") + SDL_GetPlatform() + ",";
    const std::string first = "03000000567a0000fe01000000000000,Test Pad One,a:b0,b:b1,leftx:a0,lefty:a1," + platform;
    const std::string second = "03000000567a0000ff01000000000000,Test Pad Two,a:b1,b:b0," + platform;
    // Lines that are empty, all blank, or start with "/" are not counted. The five mapping lines
    // are: first twice, "not a mapping", the long line and second, which the summary below totals.
    write_file(mappings_path,
               "// add sdl game controller mappings to this file\n"
               "\n"
               "   \r\n"
               "\r\n" +
                   first + "\r\n" +         // CR LF line end
                   "  " + first + "  \n" +  // again, with blanks around: updated
                   "not a mapping\n" +
                   std::string(1100, 'x') + "\n" +   // too long: skipped whole
                   "/ also a comment\n" + second);   // no line end at all
    tamu_joystick_init();
    std::string text = log();
    // The second line for the same GUID is the one added.
    EXPECT_EQ(count_of(text, "added controller mapping: " + first + "\n"), 1) << text;
    EXPECT_EQ(count_of(text, "added controller mapping: " + second + "\n"), 1) << text;
    EXPECT_EQ(count_of(text, "failed to add controller mapping:controller mapping: not a mapping\n"), 1) << text;
    EXPECT_EQ(count_of(text, "failed to add"), 2) << text;   // that and the long line
    // Nothing else was logged for the file's lines but their sum.
    EXPECT_EQ(count_of(text, "added ") + count_of(text, "updated ") + count_of(text, "failed to add "), 4) << text;
    // Traced: 5 lines; the long line fails and is also counted as longer than 1022; the first copy
    // of first is replaced; "not a mapping" fails; that leaves 2 added and 1 failed by SDL.
    EXPECT_EQ(count_of(text, "sdl_controllers.txt: 5 mapping lines; 2 added, 0 updated, 1 failed; skipped: 1 longer "
                             "than 1022 characters, 0 for another platform, 1 replaced by a later line, 0 past the "
                             "first 2048\n"),
              1)
        << text;
    char *stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(first.substr(0, 32).c_str()));
    ASSERT_NE(stored, nullptr);
    std::string kept = stored;
    // What SDL holds has neither the CR nor the trailing blanks, so they were stripped before the
    // line was added.
    EXPECT_EQ(kept.find('\r'), std::string::npos) << kept;
    EXPECT_NE(kept.back(), ' ') << kept;
    SDL_free(stored);
}

// Of the lines for one GUID (in any case) the last counts; lines for
// another platform are not added.
TEST_F(Controllers, TheLastLineForAGuidCountsAndOtherPlatformsAreSkipped) {
    const std::string platform = SDL_GetPlatform();
    // Any platform other than the running one will do; Windows is used when running on Linux.
    const std::string other = platform == "Linux" ? "Windows" : "Linux";
    std::string lower_case = platform;
    // A lower-cased name of the running platform, which is still taken as this platform.
    for (char &c : lower_case) c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string guid, line_name, platform_field;
        const char *kept_name;   // the name SDL holds afterwards; null: none
    } cases[] = {
        {"03000000567a0000e001000000000000", "First", ",platform:" + platform, "Again"},   // the next line's GUID
        {"03000000567A0000E001000000000000", "Again", ",platform:" + platform, "Again"},
        {"03000000567a0000e101000000000000", "Other", ",platform:" + other, nullptr},
        {"03000000567a0000e201000000000000", "Lower", ",platform:" + lower_case, "Lower"},
        {"03000000567a0000e301000000000000", "Any", "", "Any"},
    };
    std::string file;
    // Each line has two button bindings, an optional platform field and a trailing comma; the Any
    // case has no platform at all and is added.
    for (const Case &c : cases) file += c.guid + "," + c.line_name + ",a:b0,b:b1" + c.platform_field + ",\n";
    write_file(mappings_path, file);
    tamu_joystick_init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line_name);
        char *stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(c.guid.c_str()));
        std::string kept = stored ? stored : "";
        SDL_free(stored);
        if (c.kept_name) {
            EXPECT_NE(kept.find(std::string(",") + c.kept_name + ","), std::string::npos) << kept;
        } else {
            EXPECT_EQ(kept, "");
        }
    }
    std::string text = log();
    // Of 5 lines: Again, Lower and Any are added, Other is skipped for its platform, and First is
    // replaced by Again.
    EXPECT_NE(text.find("sdl_controllers.txt: 5 mapping lines; 3 added, 0 updated, 0 failed; skipped: 0 longer than "
                        "1022 characters, 1 for another platform, 1 replaced by a later line, 0 past the first 2048\n"),
              std::string::npos)
        << text;
}

// A file of many mappings (each costs SDL time in proportion to those it
// holds): at most TAMU_FILE_MAPPINGS_MAX are added, those of the devices
// that are there first wherever they stand; the log tells the first few
// and sums up the rest.
TEST_F(Controllers, AtMostTheLimitOfFileMappingsIsAddedTheDevicesThereFirst) {
    // Attached before init, so its GUID can be written into the file; without a file mapping it is
    // not a controller.
    int index = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4);
    ASSERT_FALSE(SDL_IsGameController(index));
    // 100 lines more than the limit, so some must be skipped.
    const int fillers = TAMU_FILE_MAPPINGS_MAX + 100;
    auto filler_guid = [](int i) {
        char guid[40];
        // The last eight hex digits are i itself, so every filler GUID is distinct.
        std::snprintf(guid, sizeof guid, "05000000%08x0000%08x0000", unsigned(i) * 2654435761u, unsigned(i));
        return std::string(guid);
    };
    std::string file;
    for (int i = 0; i < fillers; i++) file += filler_guid(i) + ",Filler " + std::to_string(i) + ",a:b0,b:b1,\n";
    // The device's line comes last, after every filler, and is still added because its device is
    // present.
    file += guid_of(index) + ",File Pad,a:b0,b:b1,x:b2,y:b3,\n";
    write_file(mappings_path, file);
    int before = SDL_GameControllerNumMappings();
    tamu_joystick_init();
    // Exactly the limit is added: fillers 0 to MAX-2 plus the File Pad line. With a limit of 2048
    // and 2149 lines, that leaves 101 skipped, as the summary says.
    EXPECT_EQ(SDL_GameControllerNumMappings() - before, tamu_controller_mapping_count + TAMU_FILE_MAPPINGS_MAX);
    std::string text = log();
    EXPECT_NE(text.find("Controller " + std::to_string(index) + ": File Pad\n"), std::string::npos) << text;
    auto mapped = [](const std::string &guid) {
        char *stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        SDL_free(stored);
        return stored != nullptr;
    };
    EXPECT_TRUE(mapped(filler_guid(0)));
    // The last filler that fits, because one place of the limit goes to File Pad.
    EXPECT_TRUE(mapped(filler_guid(TAMU_FILE_MAPPINGS_MAX - 2)));
    EXPECT_FALSE(mapped(filler_guid(TAMU_FILE_MAPPINGS_MAX - 1)));
    EXPECT_FALSE(mapped(filler_guid(fillers - 1)));
    // The log names only a few mappings one by one and sums up the rest.
    EXPECT_LE(count_of(text, "controller mapping: "), 16) << text;
    EXPECT_NE(text.find("sdl_controllers.txt: " + std::to_string(fillers + 1) + " mapping lines; " +
                        std::to_string(TAMU_FILE_MAPPINGS_MAX) +
                        " added, 0 updated, 0 failed; skipped: 0 longer than 1022 characters, 0 for another "
                        "platform, 0 replaced by a later line, 101 past the first 2048\n"),
              std::string::npos)
        << text;
}

// Only the first TAMU_MAPPINGS_FILE_LIMIT bytes are read: a line that
// ends within them counts, one that goes on past them does not.
TEST_F(Controllers, OnlyTheFirstBytesOfTheFileAreRead) {
    const std::string inside = "03000000567a0000d001000000000000,Inside,a:b0,b:b1,";
    const std::string across = "03000000567a0000d101000000000000,Across,a:b0,b:b1,";
    // Comments up to 10 bytes before the limit's end of the inside line.
    const size_t padding = size_t(TAMU_MAPPINGS_FILE_LIMIT) - 10 - (inside.size() + 1);
    std::string comment = "// " + std::string(96, '-') + "\n";
    std::string file;
    while (file.size() + comment.size() + 3 <= padding) file += comment;
    // This line is padding - size bytes long, so the file reaches exactly padding bytes.
    file += "//" + std::string(padding - file.size() - 3, '-') + "\n";
    file += inside + "\n";
    file += across + "\n";
    // Guards the arithmetic: the across line must really run past the limit.
    ASSERT_GT(file.size(), size_t(TAMU_MAPPINGS_FILE_LIMIT));
    write_file(mappings_path, file);
    tamu_joystick_init();
    auto mapped = [](const std::string &line) {
        char *stored = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(line.substr(0, 32).c_str()));
        SDL_free(stored);
        return stored != nullptr;
    };
    EXPECT_TRUE(mapped(inside));
    EXPECT_FALSE(mapped(across));
    std::string text = log();
    EXPECT_NE(text.find("sdl_controllers.txt: only its first 4194304 bytes are read\n"), std::string::npos) << text;
}

// Asked to quit while it starts, the program reads no further and adds
// none of the file's mappings.
TEST_F(Controllers, AQuitRequestStopsTheReading) {
    std::string file;
    // 1000 distinct GUIDs, enough that the reading would be noticed if it ran on.
    for (int i = 0; i < 1000; i++) {
        char line[80];
        std::snprintf(line, sizeof line, "03000000567a0000%04x000000000000,Pad,a:b0,b:b1,\n", 0x1000 + i);
        file += line;
    }
    write_file(mappings_path, file);
    int before = SDL_GameControllerNumMappings();
    // Set only around init and cleared right after, so later tests start without a quit request.
    tamu_quit = 1;
    tamu_joystick_init();
    tamu_quit = 0;
    // Only the built-in mappings were added; none from the file.
    EXPECT_EQ(SDL_GameControllerNumMappings() - before, tamu_controller_mapping_count);
    std::string text = log();
    EXPECT_NE(text.find("sdl_controllers.txt: not read to its end: the program was asked to quit\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("added controller mapping"), std::string::npos) << text;
}

TEST_F(Controllers, JoystickWithAFileMappingOpensAsAGameController) {
    int index = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 8);
    ASSERT_FALSE(SDL_IsGameController(index));
    // The device's own GUID with start bound to joystick button 7 and leftx to axis 0.
    std::string line = guid_of(index) + ",File Pad,a:b0,b:b1,x:b2,y:b3,start:b7,leftx:a0,lefty:a1,platform:" +
                       SDL_GetPlatform() + ",";
    write_file(mappings_path, line + "\n");
    tamu_joystick_init();
    std::string text = log();
    std::string n = std::to_string(index);
    EXPECT_NE(text.find("Controller " + n + ": File Pad\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Mapping: " + guid_of(index) + ",File Pad,"), std::string::npos) << text;
    // A mapped device is also described as a plain joystick, with its axis, button and ball
    // counts.
    EXPECT_NE(text.find("Unmapped Joystick " + n + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("Number of Axes: 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Number of Buttons: 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Number of Balls: 0\n"), std::string::npos) << text;

    // Read through the mapping: start is controller button 6.
    SDL_Joystick *j = handle(index);
    // The first reading sees start released, which lets a later press count.
    SDL_JoystickSetVirtualButton(j, 7, 0);
    SDL_JoystickSetVirtualAxis(j, 0, 1000);
    SDL_JoystickUpdate();
    int x, y, b;
    tamu_get_joystick(index, &x, &y, &b);
    SDL_JoystickSetVirtualButton(j, 7, 1);
    SDL_JoystickUpdate();
    tamu_get_joystick(index, &x, &y, &b);
    // b holds one bit per controller button, so start maps to bit SDL_CONTROLLER_BUTTON_START and
    // not to bit 7.
    EXPECT_EQ(b, 1 << SDL_CONTROLLER_BUTTON_START);
    // leftx reads joystick axis 0; 1000 is near the centre, so it is read as it is.
    EXPECT_EQ(x, 1000);
}

TEST_F(Controllers, UnmappedJoystickIsOpenedAsAJoystickOnly) {
    int index = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4);
    tamu_joystick_init();
    std::string text = log();
    EXPECT_EQ(text.find("Controller "), std::string::npos) << text;
    EXPECT_NE(text.find("Unmapped Joystick " + std::to_string(index) + ": "), std::string::npos) << text;
    // The button count comes from the opened joystick, since it is not a controller.
    EXPECT_EQ(tamu_count_joystick_buttons(index), 4);
    EXPECT_EQ(tamu_count_joysticks(), base + 1);
}

TEST_F(Controllers, AtMostEightDevicesAreOpened) {
    // Attaches devices until there are nine in all, counting those already present.
    for (int i = base; i < 9; i++) attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 3);
    tamu_joystick_init();
    std::string text = log();
    EXPECT_NE(text.find("found 9 joysticks\n"), std::string::npos) << text;
    // All nine are found, but only eight are opened and described.
    EXPECT_EQ(count_of(text, "Unmapped Joystick "), 8) << text;
    EXPECT_EQ(tamu_count_joysticks(), 9);
    EXPECT_EQ(tamu_count_joystick_buttons(7), 3);
    // The ninth device (index 8) is counted but not opened, so it reports no buttons.
    EXPECT_EQ(tamu_count_joystick_buttons(8), 0);
}

TEST_F(Controllers, StickRestingAtAnEdgeReadsZeroUntilSeenNearTheCentre) {
    // The same rules hold for a plain joystick and for a device SDL opens as a game controller.
    for (SDL_JoystickType type : {SDL_JOYSTICK_TYPE_UNKNOWN, SDL_JOYSTICK_TYPE_GAMECONTROLLER}) {
        // Each pass starts closed, so the init below opens the new device with axes already off
        // centre.
        tamu_joystick_exit();
        int index = attach(type, 6, 15);
        SDL_Joystick *j = handle(index);
        // Both axes are away from the centre before init: x at its edge, y at 20000.
        SDL_JoystickSetVirtualAxis(j, 0, -32768);
        SDL_JoystickSetVirtualAxis(j, 1, 20000);
        SDL_JoystickUpdate();
        tamu_joystick_init();
        int x = 1, y = 1, b = 1;
        ::testing::internal::CaptureStdout();
        tamu_get_joystick(index, &x, &y, &b);
        tamu_get_joystick(index, &x, &y, &b);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        // Two readings print a single line, so the warning is given once.
        EXPECT_EQ(out, "** x axis 0 not validated on joystick " + std::to_string(index) + "\n") << type;
        // Near the centre once: from then on the axis reads as it is.
        SDL_JoystickSetVirtualAxis(j, 0, -16383);
        SDL_JoystickSetVirtualAxis(j, 1, 16384);
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        EXPECT_EQ(x, -16383);
        EXPECT_EQ(y, 0);
        SDL_JoystickSetVirtualAxis(j, 0, -32768);
        // With x validated, even its edge reads as it is; y at 16383 is near enough to validate.
        SDL_JoystickSetVirtualAxis(j, 1, 16383);
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        EXPECT_EQ(x, -32768);
        EXPECT_EQ(y, 16383);
        // Any two axes read alike.
        SDL_JoystickSetVirtualAxis(j, 2, 32767);
        SDL_JoystickSetVirtualAxis(j, 3, 5);
        SDL_JoystickUpdate();
        tamu_get_joystick_axes(index, 2, 3, &x, &y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 5);
    }
}

TEST_F(Controllers, ButtonHeldFromTheStartCountsOnlyAfterARelease) {
    struct Case {
        SDL_JoystickType type;
        bool prints;
    } cases[] = {{SDL_JOYSTICK_TYPE_UNKNOWN, false}, {SDL_JOYSTICK_TYPE_GAMECONTROLLER, true}};
    for (const Case &c : cases) {
        tamu_joystick_exit();
        int index = attach(c.type, 2, 15);
        SDL_Joystick *j = handle(index);
        // Buttons 0 and 3 are already held when init opens the device.
        SDL_JoystickSetVirtualButton(j, 0, 1);
        SDL_JoystickSetVirtualButton(j, 3, 1);
        SDL_JoystickUpdate();
        tamu_joystick_init();
        int x, y, b = -1;
        ::testing::internal::CaptureStdout();
        tamu_get_joystick(index, &x, &y, &b);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(b, 0);
        if (c.prints)
            EXPECT_EQ(out, "** button 0 not validated on joystick " + std::to_string(index) + "\n");
        else
            EXPECT_EQ(out, "");
        // Releasing button 0 validates it, while button 3 stays held.
        SDL_JoystickSetVirtualButton(j, 0, 0);
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        EXPECT_EQ(b, 0);   // 3 is still held and was never seen released
        SDL_JoystickSetVirtualButton(j, 0, 1);
        SDL_JoystickSetVirtualButton(j, 14, 1);   // seen released at the first reading
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        // Button 0, now validated, and button 14 give 1 | 1 << 14.
        EXPECT_EQ(b, 1 | 1 << 14);
        // One release of button 3 is enough; pressing it again now counts.
        SDL_JoystickSetVirtualButton(j, 3, 0);
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        SDL_JoystickSetVirtualButton(j, 3, 1);
        SDL_JoystickUpdate();
        tamu_get_joystick(index, &x, &y, &b);
        EXPECT_EQ(b, 1 | 1 << 3 | 1 << 14);
    }
}

TEST_F(Controllers, DevicesThatAreNotOpenReadZero) {
    tamu_joystick_init();
    // -1 and 100 are outside any device index, and 8 is past the eight devices that are ever
    // opened; every call must leave its outputs at zero.
    for (int i : {-1, 0, 7, 8, 100}) {
        int x = 5, y = 5, b = 5;
        tamu_get_joystick(i, &x, &y, &b);
        EXPECT_EQ(x | y | b, 0) << i;
        tamu_get_joystick_axes(i, 0, 1, &x, &y);
        EXPECT_EQ(x | y, 0) << i;
        EXPECT_EQ(tamu_count_joystick_buttons(i), 0) << i;
    }
}

TEST_F(Controllers, DetachedDeviceReadsZeroAndIsReportedOnce) {
    int index = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2);
    tamu_joystick_init();
    // Removed after init, while the code under test still holds the device open.
    SDL_JoystickDetachVirtual(index);
    SDL_JoystickUpdate();
    int x = 5, y = 5, b = 5;
    tamu_get_joystick(index, &x, &y, &b);
    tamu_get_joystick(index, &x, &y, &b);
    EXPECT_EQ(x | y | b, 0);
    std::string text = log();
    // Two readings of the detached device give a single log line.
    EXPECT_EQ(count_of(text, "** could not read joystick " + std::to_string(index) + " (not attached)\n"), 1) << text;
}

TEST_F(Controllers, ExitClosesTheDevices) {
    int index = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 6);
    tamu_joystick_init();
    EXPECT_EQ(tamu_count_joystick_buttons(index), 6);
    // After exit the device no longer counts as open.
    tamu_joystick_exit();
    EXPECT_EQ(tamu_count_joystick_buttons(index), 0);
    // Opening again after an exit (a restart) finds the device again.
    tamu_joystick_init();
    EXPECT_EQ(tamu_count_joystick_buttons(index), 6);
}

}  // namespace
