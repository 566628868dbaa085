/*
 * Holds the engine's replaceable callbacks as global function pointers. Each starts at a default
 * that does nothing or passes its input through, and zorva_reset_hooks puts every one back.
 * Allocation defaults to a small-block heap held in this file. get_zorva_line sends a line through
 * the current tab-lookup hook and packs the result as 16.16.
 */
#include "zorva_hooks.h"

#include <cstdint>
#include <cstdlib>

#include "tamu_small.h"

static void default_spend_cpu(int) {}
static void default_assert_message(const char *) {}
static int default_find_tab_line(int line, int *tab_out) {
    if (tab_out) *tab_out = 0;
    return line;
}
static void default_line_place(int, char *out, size_t size) {
    // With size 0 there is no room even for the terminator, so nothing is written.
    if (size > 0) out[0] = 0;
}
static tamu_small_heap default_heap;

void *zorva_default_alloc(void *, void *ptr, size_t old_size, size_t new_size) {
    return tamu_small_realloc(&default_heap, ptr, old_size, new_size);
}

void (*zorva_hook_spend_cpu)(int units) = default_spend_cpu;
void (*zorva_hook_assert_message)(const char *text) = default_assert_message;
int (*zorva_hook_find_tab_line)(int line, int *tab_out) = default_find_tab_line;
void (*zorva_hook_line_place)(int line, char *out, size_t size) = default_line_place;
void *(*zorva_hook_alloc)(void *ud, void *ptr, size_t old_size, size_t new_size) = zorva_default_alloc;

void zorva_reset_hooks() {
    zorva_hook_spend_cpu = default_spend_cpu;
    zorva_hook_assert_message = default_assert_message;
    zorva_hook_find_tab_line = default_find_tab_line;
    zorva_hook_line_place = default_line_place;
    zorva_hook_alloc = zorva_default_alloc;
}

int get_zorva_line(int line) {
    int tab_line = zorva_hook_find_tab_line(line, nullptr);
    // Shifted as a 16.16 number; the shift is done unsigned so that lines
    // from 32768 up wrap into the sign bit instead of overflowing.
    return tab_line < 65536 ? int(uint32_t(tab_line) << 16) : tab_line;
}
