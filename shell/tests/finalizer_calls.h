// What the finalizer of a test cart calls: the console's functions that
// change what the shell holds (the working cart, the request, files, cart
// data, console memory, sound, the screen, the overlays, the run chain).
#pragma once

#include <filesystem>
#include <set>
#include <string>

struct finalizer_call {
    const char *code;
    // What the player prints without a window when the cart's own code
    // makes the call: "" for all but one, which stops the cart.
    const char *stops_with;
};

inline const finalizer_call finalizer_calls[] = {
    {"load('other.zv')", ""},
    {"load('other.zv', 'way back', 'param')", ""},
    {"run('again')", ""},
    {"reboot()", ""},
    {"stop('stopped')", ""},
    {"shutdown()", ""},
    {"flip()", ""},
    {"yield()", ""},
    {"cstore(0, 0, 0x2000, 'stored.zv')", ""},
    {"cstore(0, 0, 0x2000)", ""},
    {"reload(0, 0, 0x2000, 'other.zv')", ""},
    {"cartdata('finalizer_data') dset(0, 7)", ""},
    {"menuitem(1, 'item', function() end)", ""},
    {"extcmd('reset') printh('text')", ""},
    {"sfx(0) music(0)", ""},
    {"poke(0x6000, 7) memcpy(0, 0x6000, 0x2000) memset(0x4300, 1, 0x100)", ""},
    {"print('text') cls() spr(0, 0, 0)", ""},
    {"ls() cd('..') mkdir('made') save('saved.zv')", ""},
    {"splore() keyconfig()", ""},
    {"coresume(cocreate(function() load('other.zv') end))", ""},
    {"info() help() export('exported.bin') import('other.zv') install_demos() install_games()", ""},
    {"_set_fps(60) _set_paused(1) holdframe() _update_buttons() _menuitem(2, 'x')", ""},
    {"poke(0x8000, 1)", "** bad memory access\n"},
};

// Every file and folder in the application-data folder but the log and
// the settings, which every run writes.
inline std::set<std::string> entries_but_log_and_settings(const std::string &appdata) {
    namespace fs = std::filesystem;
    std::set<std::string> entries;
    std::error_code error;
    for (auto &entry : fs::recursive_directory_iterator(appdata, error)) {
        std::string name = fs::relative(entry.path(), appdata).generic_string();
        if (name != "log.txt" && name != "config.txt") entries.insert(name);
    }
    return entries;
}
