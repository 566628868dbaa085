// The console state record and the console's way to the shell.
#include "zorva_state.h"

#include "tamu.h"

#include <cstdio>

// The one console state record that the console machine and the shell both read and write.
zorva_state pstate;

char console_error_message[512];
int console_error_count = 0;

// Copies at most 511 characters plus the terminator, and treats a null message as empty. Every
// call is counted, null included.
static void record_runtime_error(const char *message) {
    std::snprintf(console_error_message, sizeof console_error_message, "%s", message ? message : "");
    console_error_count++;
}

static zorva_cart *no_working_cart() { return nullptr; }

// The `{}` leaves every other hook null, so the file operations and the optional hooks start out
// absent.
static zorva_shell_hooks default_shell_hooks() {
    zorva_shell_hooks hooks{};
    hooks.runtime_error = record_runtime_error;
    hooks.working_cart = no_working_cart;
    return hooks;
}

zorva_shell_hooks zorva_shell = default_shell_hooks();

void zorva_reset_shell_hooks() { zorva_shell = default_shell_hooks(); }

void console_runtime_error(const char *message) {
    // A shell that installed a null runtime_error still gets the message recorded here instead of
    // lost.
    if (zorva_shell.runtime_error)
        zorva_shell.runtime_error(message);
    else
        record_runtime_error(message);
}

bool zorva_count_new_file(zorva_new_file_bound *bound) {
    // Once made reaches 256, every further call refuses. The said flag limits the log line to the
    // first refusal for this bound.
    if (bound->made >= ZORVA_NEW_FILE_LIMIT) {
        if (!bound->said) tamu_debugf("refused: a cart has made %d new %s in this run\n", ZORVA_NEW_FILE_LIMIT, bound->what);
        bound->said = true;
        return false;
    }
    bound->made++;
    return true;
}
