// Text of the host system made drawable by the system font.
#include "tamu_text.h"

#include <cstring>

namespace {

constexpr char PLACEHOLDER = '?';

// The base letters of U+00C0..U+00FF and U+0100..U+017F; '*' marks the
// few that become two letters (see two_letters) and '?' those that are
// no letter with a mark.
const char latin1[] = "AAAAAA*CEEEEIIII"
                      "DNOOOOOxOUUUUY**"
                      "aaaaaa*ceeeeiiii"
                      "dnooooo?ouuuuy*y";
const char latin_extended[] = "AaAaAaCcCcCcCcDd"
                              "DdEeEeEeEeEeGgGg"
                              "GgGgHhHhIiIiIiIi"
                              "Ii**JjKkkLlLlLlL"
                              "lLlNnNnNnnNnOoOo"
                              "Oo**RrRrRrSsSsSs"
                              "SsTtTtTtUuUuUuUu"
                              "UuUuWwYyYZzZzZzs";

// Cyrillic and Greek letters are shown by their Latin transliteration,
// one table entry a letter with no rule of context, so that names in
// those scripts stay readable and distinct ("Рабочий стол" reads
// "Rabochiy stol"). Cyrillic follows BGN/PCGN without its marks (ё is
// "yo", the hard and soft signs are left out), with the letters of the
// other languages written in Cyrillic as they romanise them; U+0400 to
// U+045F.
const char *const cyrillic[] = {
    "E",  "Yo", "Dj", "Gj", "Ye", "Dz", "I",  "Yi", "J",  "Lj", "Nj", "C",  "Kj", "I",  "U",  "Dz",   // Ѐ..Џ
    "A",  "B",  "V",  "G",  "D",  "E",  "Zh", "Z",  "I",  "Y",  "K",  "L",  "M",  "N",  "O",  "P",    // А..П
    "R",  "S",  "T",  "U",  "F",  "Kh", "Ts", "Ch", "Sh", "Shch", "", "Y",  "",   "E",  "Yu", "Ya",   // Р..Я
    "a",  "b",  "v",  "g",  "d",  "e",  "zh", "z",  "i",  "y",  "k",  "l",  "m",  "n",  "o",  "p",    // а..п
    "r",  "s",  "t",  "u",  "f",  "kh", "ts", "ch", "sh", "shch", "", "y",  "",   "e",  "yu", "ya",   // р..я
    "e",  "yo", "dj", "gj", "ye", "dz", "i",  "yi", "j",  "lj", "nj", "c",  "kj", "i",  "u",  "dz",   // ѐ..џ
};
// Greek after ELOT 743 (ISO 843), letter by letter, accents and
// diaereses dropped; U+0386 to U+03CE, null where there is no letter.
const char *const greek[] = {
    "A",  nullptr, "E", "I",  "I",  nullptr, "O", nullptr, "Y", "O", "i",                          // Ά · Έ Ή Ί . Ό . Ύ Ώ ΐ
    "A",  "V",  "G",  "D",  "E",  "Z",  "I",  "Th", "I",  "K",  "L",  "M",  "N",  "X",  "O",  "P",  // Α..Π
    "R",  nullptr, "S", "T", "Y",  "F",  "Ch", "Ps", "O",  "I",  "Y",                              // Ρ . Σ..Ω Ϊ Ϋ
    "a",  "e",  "i",  "i",  "y",                                                                   // ά έ ή ί ΰ
    "a",  "v",  "g",  "d",  "e",  "z",  "i",  "th", "i",  "k",  "l",  "m",  "n",  "x",  "o",  "p",  // α..π
    "r",  "s",  "s",  "t",  "y",  "f",  "ch", "ps", "o",  "i",  "y",  "o",  "y",  "o",              // ρ ς σ..ω ϊ ϋ ό ύ ώ
};
static_assert(sizeof cyrillic / sizeof *cyrillic == 0x460 - 0x400);
static_assert(sizeof greek / sizeof *greek == 0x3CF - 0x386);

const char *two_letters(unsigned code) {
    switch (code) {
    case 0xC6: return "AE";
    case 0xDE: return "TH";
    case 0xDF: return "ss";
    case 0xE6: return "ae";
    case 0xFE: return "th";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0x152: return "OE";
    case 0x153: return "oe";
    default: return nullptr;
    }
}

// The readable form of a character the font lacks: its letters, "" for a
// mark that only adds to the letter before it, or null for none.
const char *readable(unsigned code, char *one) {
    one[1] = 0;
    if (const char *two = two_letters(code)) return two;
    if (code >= 0xC0 && code <= 0xFF) {
        one[0] = latin1[code - 0xC0];
        return one[0] == '?' ? nullptr : one;
    }
    if (code >= 0x100 && code <= 0x17F) {
        one[0] = latin_extended[code - 0x100];
        return one;
    }
    if (code >= 0x300 && code <= 0x36F) return "";   // combining marks (a decomposed é)
    if (code >= 0x400 && code < 0x460) return cyrillic[code - 0x400];
    if (code == 0x490) return "G";   // Ґ ґ
    if (code == 0x491) return "g";
    if (code >= 0x386 && code < 0x3CF) return greek[code - 0x386];
    if (code == 0x37E) return ";";   // the Greek question mark
    switch (code) {
    case 0xA0: case 0x2002: case 0x2003: case 0x2009: case 0x202F: return " ";
    case 0x218: return "S";
    case 0x219: return "s";
    case 0x21A: return "T";
    case 0x21B: return "t";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0xAB: case 0xBB: return "\"";
    case 0x2026: return "...";
    default: return nullptr;
    }
}

// The code of the UTF-8 sequence at p and its length; a length of 1 and
// no code for a byte that begins no well-formed sequence.
int decode(const unsigned char *p, unsigned *code) {
    unsigned c = p[0];
    int n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5) n = 0;
    if (n == 0) return (*code = 0xFFFFFFFF, 1);
    unsigned value = c & (0xFF >> (n + 1));
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80) return (*code = 0xFFFFFFFF, 1);
        value = value << 6 | (p[i] & 0x3F);
    }
    bool overlong = (n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF));
    bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate) return (*code = 0xFFFFFFFF, 1);
    *code = value;
    return n;
}

}  // namespace

int tamu_host_text(const char *text, char *out, int out_size) {
    if (!out || out_size < 1) return 0;
    int n = 0;
    auto put = [&](const char *s) {
        for (; *s; s++)
            if (n < out_size - 1) out[n++] = *s;
    };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    while (*p) {
        unsigned c = *p;
        if (c < 0x80) {
            char one[2] = {char(c), 0};
            if (c == '\t') one[0] = ' ';
            else if ((c < 0x20 && c != '\n') || c == 0x7F) one[0] = PLACEHOLDER;
            put(one);
            p++;
            continue;
        }
        unsigned code;
        p += decode(p, &code);
        char one[2];
        const char *shown = code == 0xFFFFFFFF ? nullptr : readable(code, one);
        put(shown ? shown : "?");
    }
    out[n] = 0;
    return n;
}
