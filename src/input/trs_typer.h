// The paced typist: types text into the emulated keyboard at the pace the
// guest's own keyboard scan takes it, so that a pasted listing, a command
// given on the command line or a script's input arrives whole whatever the
// guest's scan rate, debounce and auto-repeat, and whatever the emulation
// speed.
//
// Each character becomes one key of the matrix (with the shift it needs on
// the TRS-80 keyboard). A key goes down only once the guest has read the
// previous one down and then up, and it is let go once the guest's reads
// show it has been taken: at a read of its row that follows two reads by
// the guest's keyboard scan that saw it down, kTyperHoldMs or more after
// the first read (so a driver that confirms a key with a second read after
// its debounce delay sees it down both times, and one that repeats a key
// held for a human time never repeats it). The scan is told from other
// reads of the keyboard (a BREAK check reads row 6, where ENTER and the
// space bar are) by the place in the guest's code that reads: the place
// that reads the rows in turn. A shift that
// changes goes on kTyperGapMs before its key, so that a guest reading the
// shift row before the key's row sees them together. Times are emulated
// time, measured in T-states at the clock of the moment: a guest runs the
// same way at 1x and in turbo.
//
// Characters: letters take the shift that gives their case on each model
// as it starts: on the Model I and III the plain letter keys give
// capitals (small letters are shifted, as the Model I ROM decodes them);
// the Model 4 and 4P's DOS starts with plain keys giving small letters and
// shifted ones capitals. (A guest whose caps lock was toggled, or a Model 4
// running Model III software, sees the cases swapped, as it would from a
// real keyboard.) Digits, punctuation and the Latin-1 letters of the host
// key table take the keys and shifts that table gives; a line end ("\n",
// "\r\n" or "\r") is ENTER and a tab the
// RIGHT arrow (the TRS-80's tab). Anything else has no key and is skipped.
//
// The typist presses keys only while the user holds none (keystate empty,
// nothing queued), so a paste started with Ctrl-V waits for Ctrl to come
// up (for kTyperUserKeysMs at most).
//
// Usage: trs_typer_type() queues UTF-8 text (more text may follow while it
// types); the keyboard matrix calls trs_typer_read() before every read
// while trs_typer_active is set; trs_typer_stop() drops what is left and
// lets go of the key (a user's key press and a machine reset do that).
#pragma once

#include <cstddef>

// Emulated milliseconds of the pacing rules above.
constexpr int kTyperHoldMs = 10;
constexpr int kTyperGapMs = 5;
// The first key of a paste waits this long at most for the guest's scan to
// show itself; a key the scan has not taken (or read up) after this long
// counts as taken (read up) by any two reads, so that a guest whose scan
// stopped never has a key held for good.
constexpr int kTyperLearnMs = 300;
// How long a paste waits at most for the user to let go of the keys held.
constexpr int kTyperUserKeysMs = 2000;
constexpr int kTyperStuckMs = 400;
// Characters waiting at most; text beyond is refused (and counted).
constexpr size_t kTyperCapacity = 1 << 20;

// 1 while text waits or a typed key is down: the matrix read's only test.
extern int trs_typer_active;

// One character as the typist presses it: a matrix action (row * 16 + bit)
// and the shift action in force with it (SHIFT_FORCE or SHIFT_FORCE_NONE).
struct TrsTypedKey {
    int action;
    int shift;
};

// Queues UTF-8 text behind what is waiting. Returns how many characters
// were left out: those without a key, malformed bytes (one each), and any
// beyond kTyperCapacity.
size_t trs_typer_type(const char* text);
// Queues one matrix key (a key without a character: BREAK, CLEAR, an
// arrow) with the shift in force for it. Returns 0, or 1 when it was left
// out because kTyperCapacity keys wait.
size_t trs_typer_type_key(TrsTypedKey key);
// Drops the waiting text and lets go of the typed key and its shift.
void trs_typer_stop(void);
// Characters not yet typed, the one whose key is down included.
size_t trs_typer_pending(void);
// Characters the guest has not yet seen: those waiting, and the key that
// is down until a read of its row has seen it (a guest may stop reading the
// keyboard once it has the last key, as a ROM does to load a tape).
size_t trs_typer_unseen(void);
// The key for a character (a Unicode code point) on the current model and
// key table; returns 0 when the character has none.
int trs_typer_key_for(unsigned int code, TrsTypedKey* key);
// Called by the matrix read (trs_kb_mem_read) with its address before it
// computes the result, while trs_typer_active is set.
void trs_typer_read(int address);
