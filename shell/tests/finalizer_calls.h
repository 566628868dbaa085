// What the finalizer of a test cart calls: the console's functions that
// change what the shell holds (the working cart, the request, files, cart
// data, console memory, sound, the screen, the overlays, the run chain).
#pragma once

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
