// The window and its presentation, over SDL: the library's SDL start-up,
// the window (windowed or full screen), the renderer with vertical sync
// and its streaming texture, and the software path that writes the
// window surface.
#include "tamu.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

SDL_Window *window = nullptr;
SDL_Renderer *renderer = nullptr;
// The streaming copy of the page; texture_w and texture_h give its size, 0 while there is none,
// and a page of another size makes present_renderer make it anew.
SDL_Texture *page_texture = nullptr;
int texture_w = 0, texture_h = 0;
// The 128 by 8 texture the overlay is drawn through, made only on the renderer path.
SDL_Texture *fps_texture = nullptr;
SDL_Surface *staging = nullptr;    // the software path's frame when the window surface is not 32-bit XRGB
// Whether the renderer reports that presents wait for vertical sync, not merely that it was asked
// to.
bool vsync = false;
int presents = 0;

// Started in one call; a headless run whose video cannot start retries without SDL_INIT_VIDEO.
constexpr Uint32 CORE_SUBSYSTEMS =
    SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS;

// A known format gets its table name; any other is written in hex into a static buffer, which the
// next such call overwrites.
const char *format_name(Uint32 format) {
    struct entry {
        Uint32 format;
        const char *name;
    };
    static const entry names[] = {
        {SDL_PIXELFORMAT_INDEX1LSB, "Index1LSB"}, {SDL_PIXELFORMAT_INDEX1MSB, "Index1MSB"},
        {SDL_PIXELFORMAT_INDEX4LSB, "Index4LSB"}, {SDL_PIXELFORMAT_INDEX4MSB, "Index4MSB"},
        {SDL_PIXELFORMAT_INDEX8, "Index8"},       {SDL_PIXELFORMAT_RGB332, "RGB332"},
        {SDL_PIXELFORMAT_RGB444, "RGB444"},       {SDL_PIXELFORMAT_RGB555, "RGB555"},
        {SDL_PIXELFORMAT_BGR555, "BGR555"},       {SDL_PIXELFORMAT_ARGB4444, "ARGB4444"},
        {SDL_PIXELFORMAT_ABGR4444, "ABGR4444"},   {SDL_PIXELFORMAT_ARGB1555, "ARGB1555"},
        {SDL_PIXELFORMAT_ABGR1555, "ABGR1555"},   {SDL_PIXELFORMAT_RGB565, "RGB565"},
        {SDL_PIXELFORMAT_BGR565, "BGR565"},       {SDL_PIXELFORMAT_RGB24, "RGB24"},
        {SDL_PIXELFORMAT_BGR24, "BGR24"},         {SDL_PIXELFORMAT_RGB888, "RGB888"},
        {SDL_PIXELFORMAT_BGR888, "BGR888"},       {SDL_PIXELFORMAT_ARGB8888, "ARGB8888"},
        {SDL_PIXELFORMAT_RGBA8888, "RGBA8888"},   {SDL_PIXELFORMAT_ABGR8888, "ABGR8888"},
        {SDL_PIXELFORMAT_BGRA8888, "BGRA8888"},   {SDL_PIXELFORMAT_ARGB2101010, "ARGB2101010"},
        {SDL_PIXELFORMAT_YV12, "YV12"},           {SDL_PIXELFORMAT_IYUV, "IYUV"},
        {SDL_PIXELFORMAT_YUY2, "YUY2"},           {SDL_PIXELFORMAT_UYVY, "UYVY"},
        {SDL_PIXELFORMAT_YVYU, "YVYU"},
    };
    if (format == SDL_PIXELFORMAT_UNKNOWN) return "Unknwon";
    for (const entry &e : names)
        if (e.format == format) return e.name;
    static char hex[16];
    std::snprintf(hex, sizeof hex, "0x%8.8x", format);
    return hex;
}

// Set flag bits are taken from the lowest up and cleared as they are named, so the loop ends with
// the last one: 0x0000000E gives "Accelerated | PresentVSync | 0x00000008".
void log_renderer_info(const SDL_RendererInfo &info) {
    char line[512];
    tamu_debugf("  Renderer %s:\n", info.name);
    int n = std::snprintf(line, sizeof line, "    Flags: 0x%8.8X (", info.flags);
    Uint32 flags = info.flags;
    bool first = true;
    for (Uint32 bit = 1; bit && flags; bit <<= 1) {
        if (!(flags & bit)) continue;
        flags &= ~bit;
        const char *sep = first ? "" : " | ";
        first = false;
        if (bit == SDL_RENDERER_ACCELERATED)
            n += std::snprintf(line + n, sizeof line - n, "%sAccelerated", sep);
        else if (bit == SDL_RENDERER_PRESENTVSYNC)
            n += std::snprintf(line + n, sizeof line - n, "%sPresentVSync", sep);
        else
            n += std::snprintf(line + n, sizeof line - n, "%s0x%8.8x", sep, bit);
        // snprintf returns the length it wanted, so n is held at the last byte to keep line + n
        // inside the buffer once the line is full.
        if (n >= int(sizeof line)) n = int(sizeof line) - 1;
    }
    std::snprintf(line + n, sizeof line - n, ")\n");
    tamu_debug(line);
    n = std::snprintf(line, sizeof line, "    Texture formats (%d): ", int(info.num_texture_formats));
    // Formats stop being added once the line is full, and the newline is added only if room is
    // left.
    for (Uint32 i = 0; i < info.num_texture_formats && n < int(sizeof line); i++)
        n += std::snprintf(line + n, sizeof line - n, "%s%s", i ? ", " : "", format_name(info.texture_formats[i]));
    if (n < int(sizeof line)) std::snprintf(line + n, sizeof line - n, "\n");
    tamu_debug(line);
    if (info.max_texture_width || info.max_texture_height)
        tamu_debugf("    Max Texture Size: %dx%d\n", info.max_texture_width, info.max_texture_height);
}

void log_current_renderer() {
    if (!renderer) return;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0) return;
    tamu_debug("Current renderer:\n");
    log_renderer_info(info);
}

void log_drivers() {
    int n = SDL_GetNumVideoDrivers();
    if (n <= 0) {
        tamu_debug("No built-in video drivers\n");
    } else {
        char line[512];
        int len = std::snprintf(line, sizeof line, "Built-in video drivers:");
        for (int i = 0; i < n && len < int(sizeof line); i++)
            len += std::snprintf(line + len, sizeof line - len, " %d %s", i, SDL_GetVideoDriver(i));
        if (len < int(sizeof line)) std::snprintf(line + len, sizeof line - len, "\n");
        tamu_debug(line);
    }
    const char *current = SDL_GetCurrentVideoDriver();
    tamu_debugf("Current video driver: %s\n", current ? current : "(none)");
    n = SDL_GetNumRenderDrivers();
    if (n <= 0) {
        tamu_debug("No built-in render drivers\n");
    } else {
        tamu_debug("Built-in render drivers:\n");
        for (int i = 0; i < n; i++) {
            SDL_RendererInfo info;
            if (SDL_GetRenderDriverInfo(i, &info) == 0) log_renderer_info(info);
        }
    }
    log_current_renderer();
}

// With the sizes at 0, the next renderer present makes a page texture anew.
void destroy_textures() {
    if (page_texture) SDL_DestroyTexture(page_texture);
    if (fps_texture) SDL_DestroyTexture(fps_texture);
    page_texture = fps_texture = nullptr;
    texture_w = texture_h = 0;
}

// Textures go before their renderer and the renderer before its window; staging goes too, so a new
// window starts with none.
void destroy_window() {
    destroy_textures();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (staging) SDL_FreeSurface(staging);
    renderer = nullptr;
    window = nullptr;
    staging = nullptr;
    vsync = false;
}

// A failed texture leaves the sizes at 0, so present_renderer tries again on the next frame and
// shows nothing until one is made.
bool make_page_texture(int w, int h) {
    if (page_texture) SDL_DestroyTexture(page_texture);
    page_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    texture_w = page_texture ? w : 0;
    texture_h = page_texture ? h : 0;
    // The page is opaque whatever its alpha bytes say.
    if (page_texture) SDL_SetTextureBlendMode(page_texture, SDL_BLENDMODE_NONE);
    return page_texture != nullptr;
}

// The icon's pixels are taken as 32-bit words with alpha in the top byte and rows width * 4 bytes
// apart; nothing happens without a window or a kept icon, and the surface is freed once set.
void apply_icon() {
    const cbitmap *icon = tamu_kept_window_icon();
    if (!window || !icon) return;
    SDL_Surface *surface = SDL_CreateRGBSurfaceFrom(icon->pixels, icon->width, icon->height, 32, icon->width * 4,
                                                    0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

// Only render driver 0 is looked at; a name beginning with "opengl", as "opengles2" does, counts.
bool first_renderer_uses_gl() {
    SDL_RendererInfo first;
    return SDL_GetRenderDriverInfo(0, &first) == 0 && std::strncmp(first.name, "opengl", 6) == 0;
}

// -1 in the configuration lets SDL place the window; any other value is used as given.
int position(int value) { return value == -1 ? int(SDL_WINDOWPOS_UNDEFINED) : value; }

// Creates the window by the mode's rules: full screen by fullscreen_method,
// windowed shown and resizable (and borderless when frameless).
SDL_Window *open_window(int w, int h, bool full_screen) {
    const char *title = tamu_state.window_title_text ? tamu_state.window_title_text : "";
    Uint32 flags;
    int x, y;
    if (full_screen) {
        x = y = int(SDL_WINDOWPOS_UNDEFINED);
        // Method 2 is exclusive full screen, 0 a borderless maximised window that grabs input, and
        // any other value full screen at the desktop's mode.
        if (cconfig.fullscreen_method == 2)
            flags = SDL_WINDOW_FULLSCREEN;
        else if (cconfig.fullscreen_method == 0)
            flags = SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_INPUT_GRABBED;
        else
            flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    } else {
        x = position(cconfig.window_position[0]);
        y = position(cconfig.window_position[1]);
        flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
        if (cconfig.frameless) flags |= SDL_WINDOW_BORDERLESS;
    }
    // A window for an OpenGL renderer is asked for first; when SDL cannot make one, the window is
    // made without that flag.
    if (!cconfig.software_blit && first_renderer_uses_gl()) {
        if (SDL_Window *gl_window = SDL_CreateWindow(title, x, y, w, h, flags | SDL_WINDOW_OPENGL)) return gl_window;
    }
    return SDL_CreateWindow(title, x, y, w, h, flags);
}

// While the window and its renderer are made, the GL context attributes
// are those of SDL's OpenGL renderer (2.1, no profile), so that the
// window is made for the renderer it gets: otherwise the renderer replaces
// the window with a new one as it starts, and whoever found the first
// window loses it. The library's own request is put back afterwards.
struct gl_attributes_for_renderer {
    // The attributes in force before, which the destructor puts back only when set is true.
    int major = 0, minor = 0, profile = 0;
    bool set = false;
    // Lives as a local of tamu_set_screen_plat, so the library's attributes come back when that
    // returns, after the window and renderer (or the software fallback's window) are made. Nothing
    // changes in software mode or when the first render driver is not OpenGL.
    gl_attributes_for_renderer() {
        if (cconfig.software_blit || !first_renderer_uses_gl()) return;
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
        SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        set = true;
    }
    ~gl_attributes_for_renderer() {
        if (!set) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
    }
};

void note_window_size() {
    if (!window) return;
    SDL_GetWindowSize(window, &tamu_state.window_w, &tamu_state.window_h);
}

// With window_size_set at 1 the configured size wins, and a side under 32 resets it (20 by 400
// becomes 640 by 480); otherwise the asked size is stored in the configuration. Any window there
// was is destroyed, no renderer is made, and a failed window goes to tamu_fatal_error.
int software_window(int w, int h) {
    if (tamu_state.window_size_set == 1) {
        if (cconfig.window_size[0] < 32 || cconfig.window_size[1] < 32) {
            cconfig.window_size[0] = 640;
            cconfig.window_size[1] = 480;
        }
        w = cconfig.window_size[0];
        h = cconfig.window_size[1];
        tamu_debugf(" window size: %d %d\n", w, h);
    } else {
        cconfig.window_size[0] = w;
        cconfig.window_size[1] = h;
    }
    destroy_window();
    // Full screen covers the desktop here too, so that it does not hang on
    // a window manager honouring the full-screen flag.
    bool full_screen = tamu_screen_mode == 1;
    if (full_screen && tamu_get_desktop_width() > 0) {
        w = tamu_get_desktop_width();
        h = tamu_get_desktop_height();
    }
    window = open_window(w, h, full_screen);
    if (!window) tamu_fatal_error("Unable to create window");
    apply_icon();
    note_window_size();
    log_current_renderer();
    return 0;
}

// The software path: the frame scaled into the window surface. A surface
// of 32-bit XRGB words is written directly; any other format gets the
// frame through a staging surface that SDL converts from.
void present_software(const cbitmap *page) {
    // The destination rectangle comes from the surface and page sizes; the whole surface is
    // cleared to black first, so everything outside it stays black.
    SDL_Surface *surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    tamu_dest rect = tamu_dest_rect_for(surface->w, surface->h, page->width, page->height);
    Uint32 format = surface->format->format;
    bool direct = (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) &&
                  surface->format->BytesPerPixel == 4;
    SDL_FillRect(surface, nullptr, 0);
    if (direct) {
        // A surface that must be locked and cannot be skips the frame, with no window update.
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        tamu_scale_page32(page, static_cast<uint32_t *>(surface->pixels), surface->pitch, surface->w, surface->h, rect);
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
        if (staging && (staging->w != surface->w || staging->h != surface->h)) {
            SDL_FreeSurface(staging);
            staging = nullptr;
        }
        if (!staging) {
            staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (!staging) return;
            SDL_SetSurfaceBlendMode(staging, SDL_BLENDMODE_NONE);
        }
        // Opaque black borders, since blending is off and the blit copies the staging pixels as
        // they are, converted to the surface's format.
        SDL_FillRect(staging, nullptr, 0xFF000000);
        tamu_scale_page32(page, static_cast<uint32_t *>(staging->pixels), staging->pitch, staging->w, staging->h, rect);
        SDL_BlitSurface(staging, nullptr, surface, nullptr);
    }
    SDL_UpdateWindowSurface(window);
    presents++;
}

void present_renderer(const cbitmap *page, const cbitmap *overlay) {
    // A missing texture, or one of another size than the page, is made anew; if that fails the
    // frame is skipped.
    if ((!page_texture || texture_w != page->width || texture_h != page->height) &&
        !make_page_texture(page->width, page->height))
        return;
    // Library bitmaps keep their rows one after another.
    SDL_UpdateTexture(page_texture, nullptr, page->rows[0], page->width * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    tamu_dest r;
    // get_dest_rect gives where the page goes in the output; a negative width or height leaves
    // only the black clear.
    get_dest_rect(&r);
    if (r.w >= 0 && r.h >= 0) {
        SDL_Rect dest = {r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer, page_texture, nullptr, &dest);
    }
    // The overlay is copied at its own size into the top-left corner, over the page; the software
    // path never draws it.
    if (overlay && fps_texture) {
        SDL_UpdateTexture(fps_texture, nullptr, overlay->rows[0], overlay->width * 4);
        SDL_Rect corner = {0, 0, overlay->width, overlay->height};
        SDL_RenderCopy(renderer, fps_texture, nullptr, &corner);
    }
    SDL_RenderPresent(renderer);
    presents++;
}

// The drivers that show no window.
bool windowless_driver(const char *name) {
    if (!name) return true;
    for (const char *windowless : {"dummy", "offscreen", "evdev"})
        if (SDL_strcasecmp(name, windowless) == 0) return true;
    return false;
}

// The player was to show a window and cannot: it says why, on standard
// error and in the log, and ends.
[[noreturn]] void cannot_open_window(const char *reason) {
    const char *title = tamu_state.application_title[0] ? tamu_state.application_title : "tamu";
    std::fprintf(stderr, "%s: cannot open a window: %s\n", title, reason && reason[0] ? reason : "unknown reason");
    std::fflush(stderr);
    tamu_debugf("cannot open a window: %.400s\n", reason ? reason : "");
    std::exit(1);
}

}  // namespace

// 0 for a headless run; with video up, the current driver decides; before that, an SDL_VIDEODRIVER
// naming a windowless driver gives 0, and otherwise the desktop environment variables decide.
int tamu_platform_display_available() {
    if (cconfig.headless) return 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) return windowless_driver(SDL_GetCurrentVideoDriver()) ? 0 : 1;
    const char *chosen = SDL_getenv("SDL_VIDEODRIVER");
    if (chosen && chosen[0] && windowless_driver(chosen)) return 0;
    return tamu_platform_desktop_session();
}

// ---------------------------------------------------------------------------
// System start-up

int tamu_system_init() {
    SDL_version compiled, linked;
    SDL_VERSION(&compiled);
    SDL_GetVersion(&linked);
    // A headless run needs no display: video starts on the dummy driver
    // whatever the environment says.
    bool headless = cconfig.headless != 0;
    // The override outranks SDL_VIDEODRIVER from the environment, and the hint is reset once video
    // has started, so it affects only this start.
    if (headless) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    // Requests to quit by signal or console event are the program's own
    // (tamu_platform_watch_quit_signals).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Uint32 core = CORE_SUBSYSTEMS;
    // (A display library's complaints, such as Wayland's about
    // XDG_RUNTIME_DIR, go to the log: the player gives its own reason.)
    tamu_platform_hold_stderr();
    int started = SDL_InitSubSystem(core);
    tamu_platform_release_stderr();
    // A normal run that cannot start the core ends with SDL's reason; a headless one tries again
    // without video, and only if that fails too does it go to tamu_fatal_error.
    if (started != 0) {
        if (!headless) cannot_open_window(SDL_GetError());
        // Without any video driver a headless run goes on without video.
        core &= ~Uint32(SDL_INIT_VIDEO);
        if (SDL_InitSubSystem(core) != 0) tamu_fatal_error("Unable to initialize SDL");
    }
    if (headless) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    // With no display SDL falls back on a driver that draws nowhere, and
    // the player would run unseen. Unless the user chose the driver, that
    // is no start.
    const char *chosen = SDL_getenv("SDL_VIDEODRIVER");
    // Example: with neither DISPLAY nor WAYLAND_DISPLAY set, a fallback to a windowless driver
    // ends the run with "no display (DISPLAY is not set)".
    if (!headless && !(chosen && chosen[0]) && windowless_driver(SDL_GetCurrentVideoDriver())) {
        char reason[256];
        tamu_platform_no_display_reason(reason, int(sizeof reason));
        cannot_open_window(reason);
    }
    if (tamu_audio_subsystem_init() != 0)
        tamu_debugf("SDL subsystem 0x%x unavailable: %s\n", unsigned(SDL_INIT_AUDIO), SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0)
        tamu_debugf("SDL subsystem 0x%x unavailable: %s\n", unsigned(SDL_INIT_HAPTIC), SDL_GetError());
    tamu_debugf("Compiled against SDL version: %d.%d.%d\n", compiled.major, compiled.minor, compiled.patch);
    tamu_debugf("Linked against SDL version:   %d.%d.%d\n", linked.major, linked.minor, linked.patch);
    log_drivers();
    // The library's own GL request, 3.2 and double-buffered; gl_attributes_for_renderer sets 2.1
    // around renderer creation and puts these back.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    return 0;
}

int tamu_system_exit() {
    destroy_window();
    // SDL stays up until the process ends: quitting it would unload the
    // drivers it loaded, with their process-wide caches.
    return 0;
}

// ---------------------------------------------------------------------------
// The window

void tamu_video_init_plat(int *desktop_w, int *desktop_h) {
    // The desktop size of display 0, or 0 by 0 when video is not up or the query fails.
    SDL_DisplayMode mode;
    presents = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *desktop_w = mode.w;
        *desktop_h = mode.h;
    } else {
        *desktop_w = *desktop_h = 0;
    }
}

void tamu_video_exit_plat() { destroy_window(); }

// The last two arguments are unused. Without video, as in a headless run whose video did not
// start, a window is fatal. A failed renderer turns software_blit on in the configuration, so
// later calls take the software path.
int tamu_set_screen_plat(int w, int h, int page_w, int page_h, int, int) {
    tamu_system_active = 1;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) tamu_fatal_error("Unable to create window");
    if (cconfig.software_blit) return software_window(w, h);
    bool full_screen = tamu_screen_mode == 1;
    destroy_window();
    gl_attributes_for_renderer gl_attributes;
    // A full-screen window covers the desktop (when its size is known).
    if (full_screen && tamu_get_desktop_width() > 0) {
        w = tamu_get_desktop_width();
        h = tamu_get_desktop_height();
    }
    window = open_window(w, h, full_screen);
    if (!window) tamu_fatal_error("Unable to create window");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) {
        tamu_debug(" could not create sdl_renderer! dropping down to software_blit\n");
        cconfig.software_blit = 1;
        return software_window(w, h);
    }
    SDL_RendererInfo info;
    vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    // Set before the textures are made, since SDL reads the scale quality when a texture is
    // created: nearest keeps pixel edges sharp, linear smooths them.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, cconfig.pixel_perfect ? "nearest" : "linear");
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    make_page_texture(page_w, page_h);
    fps_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 128, 8);
    if (fps_texture) SDL_SetTextureBlendMode(fps_texture, SDL_BLENDMODE_NONE);
    apply_icon();
    note_window_size();
    log_current_renderer();
    return 0;
}

// The renderer's output size in pixels when there is one, otherwise the window size in window
// units, or 0 by 0 with no window.
void tamu_get_window_size(int *w, int *h) {
    int ww = 0, wh = 0;
    if (renderer)
        SDL_GetRendererOutputSize(renderer, &ww, &wh);
    else if (window)
        SDL_GetWindowSize(window, &ww, &wh);
    if (w) *w = ww;
    if (h) *h = wh;
}

void tamu_set_window_icon_plat(const cbitmap *) { apply_icon(); }

void tamu_present_plat(const cbitmap *page, const cbitmap *overlay) {
    // Only a 32-bit page with rows is shown, and nothing before a window exists; the renderer path
    // is taken only while software_blit is off.
    if (!window || !page || page->bpp != 32 || !page->rows) return;
    if (renderer && !cconfig.software_blit)
        present_renderer(page, overlay);
    else
        present_software(page);
}

// renderer and vsync count only on the renderer path, and the renderer name is filled in only
// then.
void tamu_get_video_info(tamu_video_info *out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->window = window != nullptr;
    out->renderer = renderer != nullptr && !cconfig.software_blit;
    out->vsync = out->renderer && vsync;
    out->texture_w = texture_w;
    out->texture_h = texture_h;
    out->window_flags = window ? int(SDL_GetWindowFlags(window)) : 0;
    out->presents = presents;
    SDL_RendererInfo info;
    if (out->renderer && SDL_GetRendererInfo(renderer, &info) == 0)
        std::snprintf(out->renderer_name, sizeof out->renderer_name, "%s", info.name);
}
