// The cart API table.
#include "zorva_bindings.h"

#include "lua.h"
#include "lualib.h"
#include "zorva_api.h"
#include "zorva_api_draw.h"

#include <cstring>

char api_function_name[ZORVA_API_NAMES][ZORVA_API_NAME_SIZE];
int api_function_count = 0;

void init_api_function_names() {
    std::memset(api_function_name, 0, sizeof api_function_name);
    api_function_count = 0;
}

void add_api_function_name(const char *name) {
    if (!name) return;
    size_t len = std::strlen(name);
    if (api_function_count >= ZORVA_API_NAMES || len >= ZORVA_API_NAME_SIZE) return;
    std::memcpy(api_function_name[api_function_count], name, len + 1);
    api_function_count++;
}

int is_api_function_name(const char *name) {
    if (!name) return 0;
    for (int i = 0; i < api_function_count; i++)
        if (std::strcmp(api_function_name[i], name) == 0) return 1;
    return 0;
}

int cart_api_closed = 0;

namespace {

// What a cart's "__gc" finalizers may do. A state runs them in two places.
// In the collections that run_slice makes while the cart's code waits,
// between frames and when its memory passed the limit (the collector is
// stopped while the cart's code runs, so none runs inside a call into the
// console; a coresume may wait for one, holding only its coroutine on the
// stack): there a finalizer is the cart's code like any other and may call
// every function. And while the state closes, when a run, a load, a reboot,
// Ctrl+R, the browser or the pause menu puts a new state in its place, or a
// runtime error, the memory limit or the player's exit drops it: then its
// finalizers belong to a cart that is gone, and the console's functions
// (drawing, memory, sound, buttons, frames, status, cart data, files, carts
// and the run) do nothing and give nothing back, so that nothing the code
// closing the state holds (the working cart, console memory, the request
// for what comes next, the cart data) changes under it. Only what computes
// (numbers, text and the script library's own functions) still works.
template <lua_CFunction F> int console_function(lua_State *L) { return cart_api_closed ? 0 : F(L); }

struct cart_function {
    const char *name;
    lua_CFunction function;
};

// Every cart function in registration order: the order of the name list
// too. A second name of the same function ("dir" for ls, "map" for
// mapdraw, "exit" for shutdown, "menuitem" for _menuitem, "paused" for
// _paused) has its own entry right after the first.
const cart_function cart_functions[] = {
    {"flip", console_function<zv_flip>},
    {"camera", console_function<zv_camera>},
    {"clip", console_function<zv_clip>},
    {"cls", console_function<zv_cls>},
    {"folder", console_function<zv_folder>},
    {"ls", console_function<zv_ls>},
    {"dir", console_function<zv_ls>},
    {"cd", console_function<zv_cd>},
    {"mkdir", console_function<zv_mkdir>},
    {"install_demos", console_function<zv_install_demos>},
    {"install_games", console_function<zv_install_games>},
    {"keyconfig", console_function<zv_keyconfig>},
    {"splore", console_function<zv_splore>},
    {"pset", console_function<zv_pset>},
    {"pget", console_function<zv_pget>},
    {"color", console_function<zv_color>},
    {"print", console_function<zv_print>},
    {"printh", console_function<zv_printh>},
    {"cursor", console_function<zv_cursor>},
    {"tonum", zv_tonum},
    {"tostr", zv_tostr},
    {"spr", console_function<zv_spr>},
    {"sspr", console_function<zv_sspr>},
    {"rect", console_function<zv_rect>},
    {"rectfill", console_function<zv_rectfill>},
    {"circ", console_function<zv_circ>},
    {"circfill", console_function<zv_circfill>},
    {"line", console_function<zv_line>},
    {"pal", console_function<zv_pal>},
    {"palt", console_function<zv_palt>},
    {"fillp", console_function<zv_fillp>},
    {"mapdraw", console_function<zv_mapdraw>},
    {"map", console_function<zv_mapdraw>},
    {"mget", console_function<zv_mget>},
    {"mset", console_function<zv_mset>},
    {"fget", console_function<zv_fget>},
    {"fset", console_function<zv_fset>},
    {"sget", console_function<zv_sget>},
    {"sset", console_function<zv_sset>},
    {"music", console_function<zv_music>},
    {"sfx", console_function<zv_sfx>},
    {"peek", console_function<zv_peek>},
    {"poke", console_function<zv_poke>},
    {"memcpy", console_function<zv_memcpy>},
    {"memset", console_function<zv_memset>},
    {"reload", console_function<zv_reload>},
    {"cstore", console_function<zv_cstore>},
    {"rnd", zv_rnd},
    {"srand", zv_srand},
    {"flr", zv_flr},
    {"sgn", zv_sgn},
    {"abs", zv_abs},
    {"min", zv_min},
    {"max", zv_max},
    {"mid", zv_mid},
    {"cos", zv_cos},
    {"sin", zv_sin},
    {"sqrt", zv_sqrt},
    {"atan2", zv_atan2},
    {"band", zv_band},
    {"bor", zv_bor},
    {"bxor", zv_bxor},
    {"bnot", zv_bnot},
    {"shl", zv_shl},
    {"shr", zv_shr},
    {"load", console_function<zv_load>},
    {"save", console_function<zv_save>},
    {"run", console_function<zv_run>},
    {"stop", console_function<zv_stop>},
    {"reboot", console_function<zv_reboot>},
    {"shutdown", console_function<zv_shutdown>},
    {"exit", console_function<zv_shutdown>},
    {"info", console_function<zv_info>},
    {"export", console_function<zv_export>},
    {"import", console_function<zv_import>},
    {"help", console_function<zv_help>},
    {"time", console_function<zv_time>},
    {"login", console_function<zv_login>},
    {"logout", console_function<zv_logout>},
    {"bbsreq", console_function<zv_bbsreq>},
    {"scoresub", console_function<zv_scoresub>},
    {"extcmd", console_function<zv_extcmd>},
    {"btn", console_function<zv_btn>},
    {"btnp", console_function<zv_btnp>},
    {"_menuitem", console_function<zv__menuitem>},
    {"menuitem", console_function<zv__menuitem>},
    {"cartdata", console_function<zv_cartdata>},
    {"dget", console_function<zv_dget>},
    {"dset", console_function<zv_dset>},
    {"stat", console_function<zv_stat>},
    // The script library's functions under their cart names.
    {"sub", str_sub},
    {"pairs", luaB_pairs},
    {"type", luaB_type},
    {"assert", luaB_assert},
    {"setmetatable", luaB_setmetatable},
    {"getmetatable", luaB_getmetatable},
    {"cocreate", luaB_cocreate},
    {"coresume", console_function<zv_coresume>},
    {"costatus", luaB_costatus},
    {"yield", console_function<zv_yield>},
    {"trace", db_traceback},
    {"_paused", console_function<zv__paused>},
    {"paused", console_function<zv__paused>},
    {"holdframe", console_function<zv_holdframe>},
    {"_get_frames_skipped", console_function<zv__get_frames_skipped>},
    {"_get_menu_item_selected", console_function<zv__get_menu_item_selected>},
    {"_update_buttons", console_function<zv__update_buttons>},
    {"_set_mainloop_exists", console_function<zv__set_mainloop_exists>},
    {"_set_fps", console_function<zv__set_fps>},
    {"_set_paused", console_function<zv__set_paused>},
};

}  // namespace

void add_c_functions(lua_State *L) {
    init_api_function_names();
    for (const cart_function &f : cart_functions) {
        lua_register(L, f.name, f.function);
        add_api_function_name(f.name);
    }
}
