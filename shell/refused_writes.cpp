// Telling the user about the writes that were refused.
#include "refused_writes.h"

#include "tamu.h"
#include "zorva_message_bar.h"

#include <cstdio>

namespace {

// Set at the first refusal of a kind; cleared by note_write_kept or reset_refused_writes.
bool said[REFUSED_WRITE_KINDS];

}  // namespace

void say_write_refused(refused_write_kind kind, const std::string &notice, const std::string &detail, bool asked) {
    if (kind < 0 || kind >= REFUSED_WRITE_KINDS) return;
    bool first = !said[kind];
    said[kind] = true;
    // Repeats reach the message bar only when asked; standard error and the log get only the
    // first.
    if (first || asked) show_message(notice.c_str(), asked ? MESSAGE_FAILURE_MS : MESSAGE_PATH_MS);
    if (!first) return;
    std::fprintf(stderr, "zorva: %s\n", detail.c_str());
    std::fflush(stderr);
    // The log copy is cut to 480 characters.
    tamu_debugf("%.480s\n", detail.c_str());
}

void note_write_kept(refused_write_kind kind) {
    if (kind >= 0 && kind < REFUSED_WRITE_KINDS) said[kind] = false;
}

void reset_refused_writes() {
    for (bool &kind : said) kind = false;
}
