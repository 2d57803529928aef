// Keyboard matrix, mapping table, event queue and key stretch.
#include "input/trs_sdl_keyboard.h"

#include <SDL.h>

#include <array>
#include <utility>

#include "base/error.h"
#include "base/machine.h"
#include "base/z80_state.h"
#include "input/trs_joystick.h"
#include "input/trs_typer.h"

// Turns host key symbols into the keyboard matrix the guest reads. trs_xlate_keysym looks a symbol
// up in ascii_key_table and either changes joystate at once or queues matrix and shift events.
// trs_kb_mem_read takes events from that queue, normally one per stretch interval, and applies
// them to keystate and force_shift before it answers. A forced shift is never written into
// keystate; it is laid over row 7 when that row is read.
int keystate[KEY_ROWS];
int force_shift = SHIFT_NEUTRAL;
int key_queue[KEY_QUEUE_SIZE];
int key_queue_head;
int key_queue_entries;
tstate_t key_stretch_timeout;
int stretch_amount = DEFAULT_STRETCH_AMOUNT;
int key_heartbeat;
int trs_kb_bracket_state;
int trs_keypad_joystick = DEFAULT_KEYPAD_JOYSTICK;
int fakeshift;

namespace {

using KeyMap = std::array<KeyTable, KEY_TABLE_SIZE>;

constexpr int kShiftRow = 7;
constexpr int kLeftShiftBit = 0x01;
constexpr int kBothShiftBits = 0x03;
constexpr int kHeartbeatLimit = 2;

// A matrix action holds the row in its high digit and the bit in its low digit, so 0x32 is row 3,
// bit 2.
constexpr void set_key(KeyMap& map, int index, int bit_action, int shift_action)
{
    map[index] = KeyTable{bit_action, shift_action};
}

// Consecutive host codes onto consecutive matrix actions.
constexpr void set_run(KeyMap& map, int first, int last, int first_action, int shift_action)
{
    // The codes must run on within one row: 'X' to 'Z' from 0x30 give 0x30, 0x31 and 0x32, but a
    // ninth code would run past bit 7.
    for (int i = first; i <= last; i++) {
        set_key(map, i, first_action + (i - first), shift_action);
    }
}

constexpr void set_characters(KeyMap& map)
{
    set_run(map, 'A', 'G', 0x01, SHIFT_FORCE);
    set_run(map, 'H', 'O', 0x10, SHIFT_FORCE);
    set_run(map, 'P', 'W', 0x20, SHIFT_FORCE);
    set_run(map, 'X', 'Z', 0x30, SHIFT_FORCE);
    set_run(map, 'a', 'g', 0x01, SHIFT_FORCE_NONE);
    set_run(map, 'h', 'o', 0x10, SHIFT_FORCE_NONE);
    set_run(map, 'p', 'w', 0x20, SHIFT_FORCE_NONE);
    set_run(map, 'x', 'z', 0x30, SHIFT_FORCE_NONE);
    set_run(map, '0', '7', 0x40, SHIFT_FORCE_NONE);
    set_run(map, '8', ';', 0x50, SHIFT_FORCE_NONE);
    set_run(map, ',', '/', 0x54, SHIFT_FORCE_NONE);
    set_run(map, '!', '\'', 0x41, SHIFT_FORCE);
    set_run(map, '(', '+', 0x50, SHIFT_FORCE);
    set_run(map, '<', '?', 0x54, SHIFT_FORCE);
    set_key(map, '@', 0x00, SHIFT_FORCE_NONE);
    set_key(map, '`', 0x00, SHIFT_FORCE);
    set_run(map, '[', '_', 0x33, SHIFT_FORCE_NONE);
    set_run(map, '{', '~', 0x33, SHIFT_FORCE);
    set_key(map, 196, 0x33, SHIFT_FORCE);
    set_key(map, 214, 0x34, SHIFT_FORCE);
    set_key(map, 220, 0x35, SHIFT_FORCE);
    set_key(map, 228, 0x33, SHIFT_FORCE_NONE);
    set_key(map, 246, 0x34, SHIFT_FORCE_NONE);
    set_key(map, 252, 0x35, SHIFT_FORCE_NONE);
    set_key(map, 223, 0x36, SHIFT_FORCE_NONE);
}

struct SpecialKey {
    int index;
    int bit_action;
    int shift_action;
};

constexpr std::array<SpecialKey, 36> kSpecialKeys{{
    {SDLK_RETURN, 0x60, SHIFT_NEUTRAL},    {SDLK_KP_ENTER, 0x60, SHIFT_NEUTRAL},
    {SDLK_CLEAR, 0x61, SHIFT_NEUTRAL},     {SDLK_HOME, 0x61, SHIFT_NEUTRAL},
    {SDLK_ESCAPE, 0x62, SHIFT_NEUTRAL},    {SDLK_BREAK, 0x62, SHIFT_NEUTRAL},
    {SDLK_UP, 0x63, SHIFT_NEUTRAL},        {SDLK_DOWN, 0x64, SHIFT_NEUTRAL},
    {SDLK_RALT, 0x64, SHIFT_FORCE_HELD},   {SDLK_LEFT, 0x65, SHIFT_NEUTRAL},
    {SDLK_BACKSPACE, 0x65, SHIFT_NEUTRAL}, {SDLK_DELETE, 0x65, SHIFT_NEUTRAL},
    {SDLK_KP_PERIOD, 0x65, SHIFT_NEUTRAL}, {SDLK_RIGHT, 0x66, SHIFT_NEUTRAL},
    {SDLK_TAB, 0x66, SHIFT_NEUTRAL},       {SDLK_SPACE, 0x67, SHIFT_NEUTRAL},
    {SDLK_LSHIFT, 0x70, SHIFT_NEUTRAL},    {SDLK_PAGEUP, 0x70, SHIFT_NEUTRAL},
    {SDLK_RSHIFT, 0x71, SHIFT_NEUTRAL},    {SDLK_PAGEDOWN, 0x71, SHIFT_NEUTRAL},
    {SDLK_LCTRL, 0x72, SHIFT_NEUTRAL},     {SDLK_RCTRL, 0x72, SHIFT_NEUTRAL},
    {SDLK_F4, 0x73, SHIFT_NEUTRAL},        {SDLK_F1, 0x74, SHIFT_NEUTRAL},
    {SDLK_F2, 0x75, SHIFT_NEUTRAL},        {SDLK_F3, 0x76, SHIFT_NEUTRAL},
    {SDLK_END, 0x77, SHIFT_NEUTRAL},       {SDLK_INSERT, 0x37, SHIFT_NEUTRAL},
    {SDLK_F5, 0x00, SHIFT_NEUTRAL},        {SDLK_SCROLLOCK, 0x00, SHIFT_NEUTRAL},
    {SDLK_F6, 0x40, SHIFT_NEUTRAL},        {SDLK_KP_DIVIDE, 0x57, SHIFT_NEUTRAL},
    {SDLK_KP_MULTIPLY, 0x52, SHIFT_FORCE}, {SDLK_KP_MINUS, 0x55, SHIFT_NEUTRAL},
    {SDLK_KP_PLUS, 0x53, SHIFT_FORCE},     {SDLK_KP_EQUALS, 0x55, SHIFT_FORCE},
}};

// Keypad 0-9 as joystick directions (fire on 0, nothing on 5) or as digits.
constexpr std::array<int, 10> kKeypadJoystick{0xB0, 0xA6, 0xA2, 0xAA, 0xA4, KEY_NONE, 0xA8, 0xA5, 0xA1, 0xA9};
// Digits 8 and 9 move on to row 5 because row 4 ends with 7 at bit 7.
constexpr std::array<int, 10> kKeypadDigits{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x50, 0x51};

constexpr KeyMap make_default_map()
{
    KeyMap map{};
    // Start with every entry unmapped, so that trs_xlate_keysym ignores each symbol not set below.
    for (auto& entry : map) {
        entry = KeyTable{KEY_NONE, SHIFT_NEUTRAL};
    }
    set_characters(map);
    for (const auto& key : kSpecialKeys) {
        set_key(map, key.index, key.bit_action, key.shift_action);
    }
    for (int i = 0; i < 10; i++) {
        set_key(map, SDLK_KP0 + i, kKeypadJoystick[i], SHIFT_NEUTRAL);
    }
    return map;
}

// Building the map as a constant makes an index outside the table a compile error and lets the
// assertions below check it. The table used at run time is a separate copy that can be changed.
constexpr KeyMap kDefaultMap = make_default_map();

constexpr KeyTable entry_at(int index)
{
    return kDefaultMap[index];
}

static_assert(entry_at('A').bit_action == 0x01 && entry_at('Z').bit_action == 0x32);
static_assert(entry_at('/').bit_action == 0x57 && entry_at('?').bit_action == 0x57);
static_assert(entry_at(SDLK_UNDO).bit_action == KEY_NONE);

// The shift mode last handed to queue_key. It runs ahead of force_shift, which changes only when
// the event leaves the queue.
int shift_action = SHIFT_NEUTRAL;

// Whether a matrix key will be down once the queue has been applied. Two
// host keys can share a matrix key ('9' and ')' are both the TRS-80 9 key);
// when the second goes down before the first comes up, the matrix key is let
// go first so that the machine sees a new press.
bool down_after_queue(int action)
{
    int row = (action >> 4) & 7;
    bool down = (keystate[row] >> (action & 0xF)) & 1;
    for (int i = 0; i < key_queue_entries; i++) {
        int event = key_queue[(key_queue_head + i) % KEY_QUEUE_SIZE];
        // Mirrors change_keystate, where ALL_KEYS_UP clears rows 0 to 6 and leaves the shift row
        // alone.
        if (event == ALL_KEYS_UP && row != kShiftRow) {
            down = false;
        } else if ((event & 0xFFFF) == action) {
            down = (event & KEY_RELEASE) == 0;
        }
    }
    return down;
}

// The queue must not be empty: the count is lowered without a check, so callers test
// key_queue_entries first.
int dequeue_key()
{
    int event = key_queue[key_queue_head];
    key_queue_head = (key_queue_head + 1) % KEY_QUEUE_SIZE;
    key_queue_entries--;
    return event;
}

void apply_all_queued()
{
    while (key_queue_entries > 0) {
        change_keystate(dequeue_key());
    }
}

int shift_row()
{
    int row = keystate[kShiftRow];
    // Every model gets the forced shift: without it a Model I could not be
    // given ':' or '=' from a keyboard that shifts them the other way. The
    // virtual keyboard's shift layer presses the Model I shift for keys
    // that carry no shift of their own.
    switch (force_shift) {
    case SHIFT_NEUTRAL: return (trs_model == MODEL_I && fakeshift) ? (row | kLeftShiftBit) : row;
    // Hides both shift keys even while one is held on the host, but keeps the other bits of the
    // row.
    case SHIFT_FORCE_NONE: return row & ~kBothShiftBits;
    // A shift already down is enough; otherwise the left one is added, so a row of 0x04 reads as
    // 0x05.
    default: return (row & kBothShiftBits) ? row : (row | kLeftShiftBit);
    }
}

// Branch-free and unrolled: the guest's scan patterns vary from read to read.
template <int... Rows>
int selected_rows(int address, std::integer_sequence<int, Rows...>)
{
    // Each address bit becomes a mask of all ones or zero. Address 0x05 therefore gives the OR of
    // rows 0 and 2, as several rows may be selected at once.
    return (... | (keystate[Rows] & -((address >> Rows) & 1)));
}

void set_bracket_shift(int first, int last, int shift)
{
    for (int i = first; i <= last; i++) {
        ascii_key_table[i].shift_action = shift;
    }
}

// Eight matrix rows of 4 bytes make 32; the forced shift, joystick, stretch amount and bracket
// state add 16, and the stretch timeout 8. A field added to the save must be added here and to the
// load as well.
constexpr size_t kSnapshotBytes = 56;
using SnapshotBytes = std::array<uint8_t, kSnapshotBytes>;

uint8_t* put_big_endian(uint8_t* out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--) {
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    }
    return out;
}

// Moves the caller's pointer past the bytes read, so the order of calls alone decides which field
// is read.
uint64_t get_big_endian(const uint8_t*& in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++) {
        value = (value << 8) | *in++;
    }
    return value;
}

int get_int(const uint8_t*& in)
{
    // Going through 32 bits restores the sign: four bytes of 0xFF come back as -1.
    return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(get_big_endian(in, 4))));
}

}  // namespace

std::array<KeyTable, KEY_TABLE_SIZE> ascii_key_table = make_default_map();

int trs_kb_mem_read(int address)
{
    if (trs_typer_active) {
        trs_typer_read(address);
    }
    // More than two heartbeats without a read mean that the guest has not been scanning, so the
    // waiting events are applied together instead of being spread over the coming reads.
    if (key_heartbeat > kHeartbeatLimit) {
        apply_all_queued();
    }
    // At most one event is applied per interval, which keeps each change visible long enough for
    // the guest's scan. With stretch_amount 4000, a read at 10000 sets the timeout to 14000, and
    // the next event waits for a read after that. The timeout is renewed even when the queue is
    // empty.
    if (key_stretch_timeout < z80_state.t_count) {
        key_stretch_timeout = z80_state.t_count + stretch_amount;
        if (key_queue_entries > 0) {
            change_keystate(dequeue_key());
        }
    }
    key_heartbeat = 0;
    int result = selected_rows(address, std::make_integer_sequence<int, kShiftRow>{});
    // The shift row is left out of the fold above because its value also depends on force_shift.
    if (address & 0x80) {
        result |= shift_row();
    }
    return result;
}

void trs_xlate_keysym(int keysym)
{
    // The release flag with no symbol stands for letting go of everything, and is caught before
    // the table lookup.
    if (keysym == KEY_RELEASE) {
        queue_key(ALL_KEYS_UP);
        shift_action = SHIFT_NEUTRAL;
        return;
    }
    int index = keysym & 0xFFFF;
    if (index >= KEY_TABLE_SIZE) {
        return;
    }
    const KeyTable entry = ascii_key_table[index];
    if (entry.bit_action == KEY_NONE) {
        return;
    }
    bool release = (keysym & KEY_RELEASE) != 0;
    // Joystick actions skip the queue, so they are neither delayed nor stretched.
    if (trs_emulate_joystick(!release, entry.bit_action)) {
        return;
    }
    if (release) {
        queue_key(entry.bit_action + KEY_RELEASE);
        // Only the key whose mode is in force ends it. If 'a' goes down while '!' is held, the
        // mode is SHIFT_FORCE_NONE, and letting go of '!' leaves it so. The key's release is
        // queued first, so the key does not change its shift while still down.
        if (shift_action != SHIFT_NEUTRAL && shift_action == entry.shift_action) {
            shift_action = SHIFT_NEUTRAL;
            queue_key(SHIFT_NEUTRAL);
        }
        return;
    }
    if (down_after_queue(entry.bit_action)) {
        queue_key(entry.bit_action + KEY_RELEASE);
    }
    // The mode is queued ahead of the key, so the key does not appear in the matrix under the
    // previous shift. SHIFT_FORCE_HELD stays through other key presses until its own key is
    // released.
    if (shift_action != SHIFT_FORCE_HELD && entry.shift_action != shift_action) {
        shift_action = entry.shift_action;
        queue_key(shift_action);
    }
    queue_key(entry.bit_action);
}

void trs_kb_release_every_key()
{
    trs_xlate_keysym(KEY_RELEASE);
    // The release above spares row 7, so its keys are let go one by one, and only those that would
    // still be down.
    for (int bit = 0; bit < 8; bit++) {
        const int action = kShiftRow * 16 + bit;
        if (down_after_queue(action)) {
            queue_key(action + KEY_RELEASE);
        }
    }
}

void queue_key(int state)
{
    if (key_queue_entries < KEY_QUEUE_SIZE) {
        // The free slot follows the waiting entries and wraps at the end: with the head at 2 and
        // three entries, it is slot 5.
        key_queue[(key_queue_head + key_queue_entries) % KEY_QUEUE_SIZE] = state;
        key_queue_entries++;
    } else {
        key_queue[key_queue_head] = state;
    }
}

// Resetting the indices is enough to drop what was waiting; keys already applied stay down in
// keystate.
void clear_key_queue()
{
    key_queue_head = 0;
    key_queue_entries = 0;
}

void change_keystate(int action)
{
    int code = action & 0xFFFF;
    if (code == ALL_KEYS_UP) {
        // Row 7 is left out, so a shift key that is held stays down while the forced mode returns
        // to neutral.
        for (int row = 0; row < kShiftRow; row++) {
            keystate[row] = 0;
        }
        force_shift = SHIFT_NEUTRAL;
    } else if (code >= SHIFT_NEUTRAL && code <= SHIFT_FORCE_HELD) {
        force_shift = code;
    } else if (code < KEY_NONE) {
        // For 0x64 this gives row 6 and mask 0x10. Masking with 7 keeps the row between 0 and 7.
        int row = (code >> 4) & 0x7;
        int mask = 1 << (code & 0xF);
        if (action & KEY_RELEASE) {
            keystate[row] &= ~mask;
        } else {
            keystate[row] |= mask;
        }
    }
}

// Counts up between matrix reads; trs_kb_mem_read sets the count back to 0.
void trs_kb_heartbeat()
{
    key_heartbeat++;
}

void trs_kb_reset()
{
    trs_typer_stop();
    // A timeout still lying ahead would hold queued keys back, so it is brought to the present
    // count.
    key_stretch_timeout = z80_state.t_count;
}

void trs_kb_bracket(int shifted)
{
    // '[' and '{' share matrix key 0x33 and differ only in shift, so the two groups must always
    // get opposite modes.
    trs_kb_bracket_state = shifted ? 1 : 0;
    set_bracket_shift('[', '_', shifted ? SHIFT_FORCE : SHIFT_FORCE_NONE);
    set_bracket_shift('{', '~', shifted ? SHIFT_FORCE_NONE : SHIFT_FORCE);
}

// Call this after changing trs_keypad_joystick: key translation looks only at the table, not at
// the setting.
void trs_set_keypad_joystick()
{
    const auto& actions = trs_keypad_joystick ? kKeypadJoystick : kKeypadDigits;
    for (int i = 0; i < 10; i++) {
        ascii_key_table[SDLK_KP0 + i].bit_action = actions[i];
    }
}

int trs_emulate_joystick(int key_down, int bit_action)
{
    if (bit_action < JOY_ACTION_BASE) {
        return 0;
    }
    // The low five bits are the JOY_* set: 0xA5 gives 0x05, up and left, and 0xB0 gives 0x10,
    // fire.
    int bits = bit_action & 0x1F;
    if (key_down) {
        joystate |= bits;
    } else {
        joystate &= ~bits;
    }
    return 1;
}

void trs_keyboard_save(FILE* file)
{
    SnapshotBytes bytes{};
    uint8_t* out = bytes.data();
    // The fields go out in a fixed byte order, whatever the host's own, and trs_keyboard_load must
    // read them in the same sequence.
    for (int row : keystate) {
        out = put_big_endian(out, static_cast<uint32_t>(row), 4);
    }
    out = put_big_endian(out, static_cast<uint32_t>(force_shift), 4);
    out = put_big_endian(out, static_cast<uint32_t>(joystate), 4);
    out = put_big_endian(out, key_stretch_timeout, 8);
    out = put_big_endian(out, static_cast<uint32_t>(stretch_amount), 4);
    put_big_endian(out, static_cast<uint32_t>(trs_kb_bracket_state), 4);
    fwrite(bytes.data(), 1, bytes.size(), file);
}

// A truncated section leaves the keyboard as it was.
void trs_keyboard_load(FILE* file)
{
    SnapshotBytes bytes{};
    if (fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        return;
    }
    // The loaded matrix is the machine's; a paste under way ends.
    trs_typer_stop();
    const uint8_t* in = bytes.data();
    for (int& row : keystate) {
        row = get_int(in);
    }
    force_shift = get_int(in);
    joystate = get_int(in);
    key_stretch_timeout = get_big_endian(in, 8);
    stretch_amount = get_int(in);
    // Goes through trs_kb_bracket instead of setting the variable, so that the table's shift modes
    // follow the loaded state.
    trs_kb_bracket(get_int(in));
}
