// The paced typist: a queue of keys, pressed and let go as the guest's
// matrix reads show each one taken.
#include "input/trs_typer.h"

#include <deque>

#include "base/machine.h"
#include "base/types.h"
#include "base/z80_state.h"
#include "input/trs_sdl_keyboard.h"

int trs_typer_active = 0;

namespace {

constexpr int kEnterAction = 0x60;
constexpr int kTabIndex = 9;  // the host Tab key's table index

// WAITING: no key down, the next waits for its time; HOLDING: a key is
// down; RELEASED: a key was let go, and the scan has yet to read it up.
enum class Phase { WAITING, HOLDING, RELEASED };

// A place in the guest's code that reads the keyboard, told by the program
// counter of the read. Besides the driver's scan, which reads the rows in
// turn, a guest reads single rows elsewhere (BREAK is checked in row 6,
// where ENTER and the space bar are too, and a driver reads a key's row
// again to confirm it or to repeat it): reads there must not count as the
// driver's taking a key. A site that reads four or more of rows 0-6 one at
// a time in one sweep, each read within kSweepGap T-states of the last, is
// a scanner.
struct ReadSite {
    int pc;
    int sweep_rows;       // rows 0-7 read alone in the current sweep, one bit each
    bool scanner;
    tstate_t last_read;
    int down_reads;       // reads of the held key's row that saw it down
};

constexpr int kSites = 8;
constexpr int kScannerRows = 4;
constexpr tstate_t kSweepGap = 2000;
ReadSite sites[kSites];
int site_count = 0;
tstate_t started_at = 0;   // the first read since the typist had nothing to do

std::deque<TrsTypedKey> keys;
Phase phase = Phase::WAITING;
tstate_t ready_at = 0;     // WAITING: no key goes down before this time
tstate_t first_down = 0;   // HOLDING: the first read that saw the key down
int down_reads = 0;        // HOLDING: reads of the key's row that saw it down (any site)
int released_action = 0;   // RELEASED: the key let go
tstate_t released_at = 0;  // RELEASED: when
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

bool is_scanner(const ReadSite& site)
{
    return site.scanner;
}

bool single_row(int address)
{
    const int rows = address & 0xFF;
    return rows != 0 && (rows & (rows - 1)) == 0;
}

// The sites of a paste, the one that read longest ago making room for a
// new one.
ReadSite& site_of_read(int address, tstate_t now)
{
    const int pc = z80_state.pc.word;
    int found = -1;
    int oldest = 0;
    for (int i = 0; i < site_count; i++) {
        if (sites[i].pc == pc) {
            found = i;
        }
        if (sites[i].last_read < sites[oldest].last_read) {
            oldest = i;
        }
    }
    if (found < 0) {
        found = site_count < kSites ? site_count++ : oldest;
        sites[found] = ReadSite{pc, 0, false, now, 0};
    }
    ReadSite& site = sites[found];
    if (now - site.last_read > kSweepGap) {
        site.sweep_rows = 0;
    }
    if (single_row(address)) {
        site.sweep_rows |= address & 0xFF;
        site.scanner |= __builtin_popcount(site.sweep_rows & 0x7F) >= kScannerRows;
    }
    site.last_read = now;
    return site;
}

bool scanner_known()
{
    for (int i = 0; i < site_count; i++) {
        if (is_scanner(sites[i])) {
            return true;
        }
    }
    return false;
}

void forget_sites()
{
    site_count = 0;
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
    forget_sites();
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
    // The user's keys (Ctrl of the Ctrl-V) come up first; a release the
    // host never sent holds the paste up for a while only.
    const bool user_waited_for = now - started_at < ms_to_tstates(kTyperUserKeysMs);
    if (now < ready_at || (user_waited_for && user_holds_keys())) {
        return false;
    }
    // The first key waits until the guest's scan is known, or a while.
    if (!scanner_known() && now - started_at < ms_to_tstates(kTyperLearnMs)) {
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
    for (int i = 0; i < site_count; i++) {
        sites[i].down_reads = 0;
    }
    return true;
}

// Two reads by the scan: a driver that confirms a key by reading it again
// after its debounce delay, however long, sees it down both times. Where no
// site scans (a driver that reads each row with an instruction of its own)
// two reads by any site do.
bool taken(tstate_t now)
{
    const tstate_t held = now - first_down;
    if (held < ms_to_tstates(kTyperHoldMs)) {
        return false;
    }
    // A guest whose scan stopped (another program took over the keyboard
    // with a driver of its own) must not be left with a key held for good.
    if (held >= ms_to_tstates(kTyperStuckMs)) {
        return down_reads >= 2;
    }
    bool any_scanner = false;
    for (int i = 0; i < site_count; i++) {
        if (is_scanner(sites[i])) {
            any_scanner = true;
            if (sites[i].down_reads >= 2) {
                return true;
            }
        }
    }
    return !any_scanner && down_reads >= 2;
}

// The next key waits until the scan (any site, where none scans) has read
// the last one up: a driver sees a key typed twice as two presses only if
// it saw it up in between.
void read_released_row(const ReadSite& site, tstate_t now)
{
    if (is_scanner(site) || !scanner_known() || now - released_at >= ms_to_tstates(kTyperStuckMs)) {
        phase = Phase::WAITING;
        ready_at = now + ms_to_tstates(kTyperGapMs);
    }
}

// A read of the key's row: either it counts as one more that saw the key
// down, or the key has been taken and is let go before this read, which
// then sees it up.
void read_held_row(ReadSite& site, tstate_t now)
{
    if (taken(now)) {
        released_action = keys.front().action;
        released_at = now;
        change_keystate(released_action + KEY_RELEASE);
        keys.pop_front();
        phase = Phase::RELEASED;
        read_released_row(site, now);
        return;
    }
    if (down_reads == 0) {
        first_down = now;
    }
    down_reads++;
    site.down_reads++;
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
    const bool capitals_plain = trs_model < MODEL_4;
    if (code >= 'A' && code <= 'Z') {
        shift = capitals_plain ? SHIFT_FORCE_NONE : SHIFT_FORCE;
    } else if (code >= 'a' && code <= 'z') {
        shift = capitals_plain ? SHIFT_FORCE : SHIFT_FORCE_NONE;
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

size_t trs_typer_type_key(TrsTypedKey key)
{
    after_cr = false;
    if (keys.size() >= kTyperCapacity) {
        return 1;
    }
    keys.push_back(key);
    trs_typer_active = 1;
    return 0;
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

size_t trs_typer_unseen(void)
{
    const bool seen = phase == Phase::HOLDING && down_reads > 0;
    return keys.size() - (seen ? 1 : 0);
}

void trs_typer_read(int address)
{
    const tstate_t now = z80_state.t_count;
    if (site_count == 0) {
        started_at = now;
    }
    ReadSite& site = site_of_read(address, now);
    if (phase == Phase::RELEASED) {
        if (selects_row(address, released_action)) {
            read_released_row(site, now);
        }
        return;
    }
    if (phase == Phase::WAITING && !try_press(now)) {
        return;
    }
    if (selects_row(address, keys.front().action)) {
        read_held_row(site, now);
    }
}
