// Game controllers over SDL: the mappings, opening up to eight devices and
// reading two axes and fifteen buttons from each.
#include "tamu.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One slot per SDL device index at init: a device SDL recognises as a game controller gets both
// handles, any other only the joystick one, and only the joystick handle decides whether the slot
// is read.
struct device {
    SDL_Joystick *joystick = nullptr;
    SDL_GameController *controller = nullptr;
    tamu_pad_validation valid = {};
    bool told_detached = false;
};

device devices[TAMU_MAX_JOYSTICKS];
bool opened = false;
// Zero when the subsystem was already up, so tamu_joystick_exit then leaves it running.
Uint32 started_subsystem = 0;   // what tamu_joystick_init had to start itself
// One "not validated" message of each kind per init, across all devices; tamu_joystick_init resets
// both.
bool told_axis = false, told_button = false;

const char *const MAPPINGS_FILE = "sdl_controllers.txt";
constexpr int LOGGED_MAPPINGS = 16;     // file mappings logged one by one; the rest are counted
constexpr int QUIT_LOOK_MAPPINGS = 64;  // mappings added between two looks for a quit

// SDL's result: 1 added, 0 updated (it held one for that GUID), -1 failed.
int add_mapping(const char *line, bool log) {
    int result = SDL_GameControllerAddMapping(line);
    if (!log) return result;
    if (result < 0)
        tamu_debugf("failed to add controller mapping:controller mapping: %s\n", line);
    else
        tamu_debugf("%scontroller mapping: %s\n", result == 1 ? "added " : "updated ", line);
    return result;
}

// The GUIDs of the devices that will be opened.
std::vector<std::string> device_guids() {
    // Same order and same cap as the opening loop in tamu_joystick_init; a GUID string is 32 hex
    // digits and a terminator, which 40 bytes hold.
    std::vector<std::string> guids;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && i < TAMU_MAX_JOYSTICKS; i++) {
        char text[40];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), text, sizeof text);
        guids.push_back(text);
    }
    return guids;
}

// The player's lines (tamu_read_mapping_file): each costs SDL time in
// proportion to the mappings it holds, so their number is bounded, the
// log tells the first few and sums up the rest, and a quit request ends
// the reading and the adding.
void add_file_mappings() {
    char path[1024];
    tamu_prefix_with_appdata_path(MAPPINGS_FILE, path);
    // On a first run the file is made with one comment line for the player to fill, and nothing is
    // read; a failure to create it is ignored.
    if (!tamu_file_exists(path)) {
        if (cfile *f = tamu_fopen(path, "wb")) {
            const char *text = "// add sdl game controller mappings to this file\n";
            tamu_fwrite(text, 1, int(std::strlen(text)), f);
            tamu_fclose(f);
        }
        return;
    }
    cfile *f = tamu_fopen(path, "rb");
    if (!f) return;
    tamu_mapping_file file;
    // The reader gets the platform name and the GUIDs of the devices about to be opened; the
    // counts it fills in feed the summary below, and it may already set quit.
    tamu_read_mapping_file(f, SDL_GetPlatform(), device_guids(), file);
    tamu_fclose(f);
    int added = 0, updated = 0, failed = 0, count = int(file.mappings.size());
    for (int k = 0; k < count && !file.quit; k++) {
        // Every 64th mapping (k = 63, 127, ...) looks for a quit, and the one at k is not added:
        // with 200 mappings and a quit at k = 63, 63 are added and 137 left out.
        if (k % QUIT_LOOK_MAPPINGS == QUIT_LOOK_MAPPINGS - 1 && tamu_quit_requested()) {
            file.quit = 1;
            file.left_out += count - k;
            break;
        }
        int result = add_mapping(file.mappings[size_t(k)].c_str(), k < LOGGED_MAPPINGS);
        (result < 0 ? failed : result == 1 ? added : updated)++;
    }
    if (file.lines == 0) return;
    tamu_debugf("%s: %d mapping lines; %d added, %d updated, %d failed; skipped: %d longer than %d characters, "
                "%d for another platform, %d replaced by a later line, %d past the first %d\n",
                MAPPINGS_FILE, file.lines, added, updated, failed, file.too_long, TAMU_MAPPING_LINE_MAX,
                file.other_platform, file.replaced, file.left_out, TAMU_FILE_MAPPINGS_MAX);
    if (file.cut) tamu_debugf("%s: only its first %d bytes are read\n", MAPPINGS_FILE, TAMU_MAPPINGS_FILE_LIMIT);
    if (file.quit) tamu_debugf("%s: not read to its end: the program was asked to quit\n", MAPPINGS_FILE);
}

void log_counts(SDL_Joystick *j) {
    tamu_debugf("Number of Axes: %d\n", SDL_JoystickNumAxes(j));
    tamu_debugf("Number of Buttons: %d\n", SDL_JoystickNumButtons(j));
    tamu_debugf("Number of Balls: %d\n", SDL_JoystickNumBalls(j));
}

// The slot is cleared first, validation and detach note included. The controller is opened when
// SDL has a mapping; the joystick is opened in any case, and if that fails the slot is never read,
// though tamu_joystick_exit still closes its controller.
void open_device(int i) {
    device &d = devices[i];
    d = device{};
    if (SDL_IsGameController(i)) {
        d.controller = SDL_GameControllerOpen(i);
        if (d.controller) {
            const char *name = SDL_GameControllerName(d.controller);
            tamu_debugf("Controller %d: %s\n", i, name ? name : "");
            log_counts(SDL_GameControllerGetJoystick(d.controller));
            char *mapping = SDL_GameControllerMapping(d.controller);
            tamu_debugf("Mapping: %s\n", mapping ? mapping : "");
            SDL_free(mapping);
        }
    }
    d.joystick = SDL_JoystickOpen(i);
    if (d.joystick) {
        const char *name = SDL_JoystickName(d.joystick);
        tamu_debugf("Unmapped Joystick %d: %s\n", i, name ? name : "");
        log_counts(d.joystick);
    } else {
        tamu_debugf("could not open joystick %d: %s\n", i, SDL_GetError());
    }
}

// The device to read, or null (not open, or detached: told once).
device *readable(int i) {
    if (i < 0 || i >= TAMU_MAX_JOYSTICKS) return nullptr;
    device &d = devices[i];
    if (!d.joystick) return nullptr;
    // A detached device gives null on every read, but is told only once until its slot is opened
    // again.
    if (!SDL_JoystickGetAttached(d.joystick)) {
        if (!d.told_detached) tamu_debugf("** could not read joystick %d (not attached)\n", i);
        d.told_detached = true;
        return nullptr;
    }
    return &d;
}

// An attached controller reads through its mapping, so axes 0 and 1 are SDL's left stick X and Y
// whatever the hardware numbers; otherwise the raw joystick axis is read.
int raw_axis(device &d, int axis) {
    if (d.controller && SDL_GameControllerGetAttached(d.controller))
        return SDL_GameControllerGetAxis(d.controller, SDL_GameControllerAxis(axis));
    return SDL_JoystickGetAxis(d.joystick, axis);
}

// The value comes from tamu_validate_axis; the first unvalidated axis among 0 to 31, on any
// device, is told once on standard output.
int read_axis(device &d, int i, int axis, char which) {
    int value = tamu_validate_axis(d.valid, axis, raw_axis(d, axis));
    if (axis >= 0 && axis < 32 && !d.valid.axis[axis] && !told_axis) {
        std::printf("** %c axis %d not validated on joystick %d\n", which, axis, i);
        std::fflush(stdout);
        told_axis = true;
    }
    return value;
}

void read_axes(int i, int ax, int ay, int *x, int *y) {
    int vx = 0, vy = 0;
    if (device *d = readable(i)) {
        vx = read_axis(*d, i, ax, 'x');
        vy = read_axis(*d, i, ay, 'y');
    }
    if (x) *x = vx;
    if (y) *y = vy;
}

}  // namespace

// After a success, calls return at once until tamu_joystick_exit. Built-in mappings go in unlogged
// before the file's, so a file line for the same GUID replaces one; all are in before devices
// open, since SDL_IsGameController answers from them.
int tamu_joystick_init() {
    if (opened) return 0;
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            tamu_debugf("no game controllers: %s\n", SDL_GetError());
            return 0;
        }
        started_subsystem = SDL_INIT_GAMECONTROLLER;
    }
    opened = true;
    told_axis = told_button = false;
    for (int k = 0; k < tamu_controller_mapping_count; k++) add_mapping(tamu_controller_mappings[k], false);
    add_file_mappings();

    tamu_debug(">searching for joysticks\n");
    int count = SDL_NumJoysticks();
    tamu_debugf("found %d joysticks\n", count);
    if (count > TAMU_MAX_JOYSTICKS) count = TAMU_MAX_JOYSTICKS;
    for (int i = 0; i < count; i++) open_device(i);
    tamu_debug("<ok\n");
    return 0;
}

int tamu_joystick_exit() {
    for (device &d : devices) {
        if (d.controller) SDL_GameControllerClose(d.controller);
        if (d.joystick) SDL_JoystickClose(d.joystick);
        d = device{};
    }
    if (started_subsystem) SDL_QuitSubSystem(started_subsystem);
    started_subsystem = 0;
    opened = false;
    return 0;
}

// SDL's count of all devices, which can exceed TAMU_MAX_JOYSTICKS and the slots opened; 0 until
// the joystick subsystem is up, which starting game controllers also starts.
int tamu_count_joysticks() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
    int n = SDL_NumJoysticks();
    return n < 0 ? 0 : n;
}

int tamu_count_joystick_buttons(int i) {
    if (i < 0 || i >= TAMU_MAX_JOYSTICKS || !devices[i].joystick) return 0;
    return SDL_JoystickNumButtons(devices[i].joystick);
}

// Bit b of the mask is set when button b is down and tamu_validate_button counts it. A plain
// joystick is read by its own numbers, capped: with 20 buttons and a cap of 15, buttons 0 to 14.
// An unreadable device gives 0 for axes and mask; the result is always 0.
int tamu_get_joystick(int i, int *x, int *y, int *buttons) {
    read_axes(i, 0, 1, x, y);
    int mask = 0;
    if (device *d = readable(i)) {
        bool controller = d->controller && SDL_GameControllerGetAttached(d->controller);
        int count = controller ? TAMU_JOYSTICK_BUTTONS : SDL_JoystickNumButtons(d->joystick);
        if (count > TAMU_JOYSTICK_BUTTONS) count = TAMU_JOYSTICK_BUTTONS;
        for (int b = 0; b < count; b++) {
            int pressed = controller ? SDL_GameControllerGetButton(d->controller, SDL_GameControllerButton(b))
                                     : SDL_JoystickGetButton(d->joystick, b);
            int counts = tamu_validate_button(d->valid, b, pressed);
            if (counts) mask |= 1 << b;
            // Only controller buttons are told, once per init.
            if (controller && pressed && !counts && !told_button) {
                std::printf("** button %d not validated on joystick %d\n", b, i);
                std::fflush(stdout);
                told_button = true;
            }
        }
    }
    if (buttons) *buttons = mask;
    return 0;
}

int tamu_get_joystick_axes(int i, int axis_x, int axis_y, int *x, int *y) {
    read_axes(i, axis_x, axis_y, x, y);
    return 0;
}
