// Writes the user expects to be kept (cart data, a cart's cstore, captures,
// the cart saved with Ctrl+S, favourites) that the system refuses: a
// folder that cannot be written, a full disk. The user is told when it
// happens, in the message bar and on standard error (and in the log),
// rather than finding out in the next run that nothing was kept.
#pragma once

#include <string>

enum refused_write_kind {
    REFUSED_CART_DATA,
    REFUSED_CSTORE,
    REFUSED_SCREENSHOT,
    REFUSED_VIDEO,
    REFUSED_CART,
    REFUSED_FAVOURITES,
    REFUSED_WRITE_KINDS
};

// A write of that kind was refused. Standard error and the log get
// "zorva: " and detail once, until a write of the kind succeeds again (the
// cart data is flushed every second, and a folder that takes nothing
// refuses each one). The message bar shows notice each time when asked
// (the user asked for this write with a key just now: for 1500 ms, as
// other failures), otherwise on the same terms as standard error (for
// 2500 ms: it comes while the user is playing, and names a file).
void say_write_refused(refused_write_kind kind, const std::string &notice, const std::string &detail, bool asked);
// A write of that kind succeeded: its next refusal is said again.
void note_write_kept(refused_write_kind kind);
// Every kind as at start-up.
void reset_refused_writes();
