// The paced typist: a queue of keys, pressed and let go as the guest's
// matrix reads show each one taken.
#include "input/trs_typer.h"

#include <deque>

#include "base/types.h"
#include "base/z80_state.h"
#include "input/trs_sdl_keyboard.h"

int trs_typer_active = 0;

namespace {

constexpr int kEnterAction = 0x60;
constexpr int kTabIndex = 9;  // the host Tab key's table index

enum class Phase { WAITING, HOLDING };

std::deque<TrsTypedKey> keys;
Phase phase = Phase::WAITING;
tstate_t ready_at = 0;     // WAITING: no key goes down before this time
tstate_t first_down = 0;   // HOLDING: the first read that saw the key down
int down_reads = 0;        // HOLDING: reads of the key's row that saw it down
bool shift_forced = false; // the typist has set force_shift
bool after_cr = false;     // the last character queued was a carriage return

tstate_t ms_to_tstates(int ms)
{
    return static_cast<tstate_t>(static_cast<double>(ms) * z80_state.clockMHz * 1000.0);
}

bool selects_row(int address, int action)
{
    return (address >> ((action >> 4) & 7)) & 1;
}

bool user_holds_keys()
{
    if (key_queue_entries > 0) {
        return true;
    }
    for (int row : keystate) {
        if (row) {
            return true;
        }
    }
    return false;
}

void finish()
{
    if (shift_forced) {
        force_shift = SHIFT_NEUTRAL;
        shift_forced = false;
    }
    trs_typer_active = 0;
}

// Returns true when the key went down at this read.
bool try_press(tstate_t now)
{
    if (keys.empty()) {
        finish();
        return false;
    }
    if (now < ready_at || user_holds_keys()) {
        return false;
    }
    const TrsTypedKey& key = keys.front();
    if (force_shift != key.shift) {
        force_shift = key.shift;
        shift_forced = true;
        ready_at = now + ms_to_tstates(kTyperGapMs);
        return false;
    }
    change_keystate(key.action);
    phase = Phase::HOLDING;
    down_reads = 0;
    return true;
}

// Two reads: a driver that confirms a key by reading it again after its
// debounce delay, however long, sees it down both times.
bool taken(tstate_t now)
{
    return down_reads >= 2 && now - first_down >= ms_to_tstates(kTyperHoldMs);
}

// A read of the key's row: either it counts as one more that saw the key
// down, or the key has been taken and is let go before this read, which
// then sees it up.
void read_held_row(tstate_t now)
{
    if (taken(now)) {
        change_keystate(keys.front().action + KEY_RELEASE);
        keys.pop_front();
        phase = Phase::WAITING;
        ready_at = now + ms_to_tstates(kTyperGapMs);
        return;
    }
    if (down_reads == 0) {
        first_down = now;
    }
    down_reads++;
}

// Decodes one UTF-8 sequence at *at; returns the code point, or -1 for a
// malformed byte (which is then skipped alone).
long next_code_point(const unsigned char*& at)
{
    const unsigned char lead = *at++;
    if (lead < 0x80) {
        return lead;
    }
    int extra = 0;
    long code = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return -1;
    }
    const unsigned char* start = at;
    for (int i = 0; i < extra; i++) {
        if ((at[i] & 0xC0) != 0x80) {
            return -1;
        }
    }
    for (int i = 0; i < extra; i++) {
        code = (code << 6) | (start[i] & 0x3F);
    }
    at += extra;
    static constexpr long kSmallest[] = {0, 0x80, 0x800, 0x10000};
    return code < kSmallest[extra] ? -1 : code;
}

}  // namespace

int trs_typer_key_for(unsigned int code, TrsTypedKey* key)
{
    if (code == '\n' || code == '\r') {
        *key = {kEnterAction, SHIFT_FORCE_NONE};
        return 1;
    }
    const bool printable = (code >= 0x20 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF);
    if (code != '\t' && !printable) {
        return 0;
    }
    const unsigned int index = code == '\t' ? kTabIndex : code;
    const KeyTable entry = ascii_key_table[index];
    if (entry.bit_action >= KEY_NONE) {
        return 0;
    }
    int shift = (entry.shift_action == SHIFT_FORCE || entry.shift_action == SHIFT_FORCE_HELD) ? SHIFT_FORCE
                                                                                               : SHIFT_FORCE_NONE;
    if (code >= 'A' && code <= 'Z') {
        shift = SHIFT_FORCE_NONE;
    } else if (code >= 'a' && code <= 'z') {
        shift = SHIFT_FORCE;
    }
    *key = {entry.bit_action, shift};
    return 1;
}

size_t trs_typer_type(const char* text)
{
    size_t skipped = 0;
    if (!text) {
        return 0;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        const long code = next_code_point(at);
        const bool newline_after_cr = code == '\n' && after_cr;
        after_cr = code == '\r';
        if (newline_after_cr) {
            continue;
        }
        TrsTypedKey key;
        if (code < 0 || !trs_typer_key_for(static_cast<unsigned int>(code), &key) || keys.size() >= kTyperCapacity) {
            skipped++;
            continue;
        }
        keys.push_back(key);
    }
    if (!keys.empty()) {
        trs_typer_active = 1;
    }
    return skipped;
}

void trs_typer_stop(void)
{
    if (phase == Phase::HOLDING && !keys.empty()) {
        change_keystate(keys.front().action + KEY_RELEASE);
    }
    keys.clear();
    phase = Phase::WAITING;
    ready_at = 0;
    after_cr = false;
    finish();
}

size_t trs_typer_pending(void)
{
    return keys.size();
}

void trs_typer_read(int address)
{
    const tstate_t now = z80_state.t_count;
    if (phase == Phase::WAITING && !try_press(now)) {
        return;
    }
    if (selects_row(address, keys.front().action)) {
        read_held_row(now);
    }
}
