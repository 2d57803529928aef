// The keyboard matrix: mapping table, translation with shift actions, the
// queue, key stretch, heartbeat and the per-model shift rule.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

#include <SDL.h>

#include <cstdio>

#include "core/trs.h"
#include "core/z80.h"
#include "input/trs_joystick.h"
#include "input/trs_sdl_keyboard.h"

namespace {

// Address bit n selects matrix row n, so 0xFF reads the eight rows together and 0x80 reads just
// row 7, which holds the shift keys.
constexpr int kAllRows = 0xFF;
constexpr int kShiftRowOnly = 0x80;

// Puts the keyboard globals into a known state before a test, since they are shared by the whole
// program. Tests then queue host keys and step the emulated clock by hand, which decides when a
// guest read takes the next event.
struct KeyboardTest : ::testing::Test {
    void SetUp() override
    {
        trs_model = MODEL_4;
        // Key state remembered by the translation is let go first; clearing the queue afterwards
        // removes what this release may have queued.
        trs_xlate_keysym(KEY_RELEASE);
        clear_key_queue();
        for (int& r : keystate) {
            r = 0;
        }
        force_shift = SHIFT_NEUTRAL;
        fakeshift = 0;
        key_heartbeat = 0;
        joystate = 0;
        trs_kb_bracket(0);
        // The clock is set before the reset, which starts the stretch timeout from it. A read at
        // 1000 is therefore too early and 1001 is the first that takes an event.
        z80_state.t_count = 1000;
        trs_kb_reset();
        stretch_amount = DEFAULT_STRETCH_AMOUNT;
    }

    // One guest read at emulated time t.
    int read_at(tstate_t t, int address = kAllRows)
    {
        z80_state.t_count = t;
        return trs_kb_mem_read(address);
    }

    // Guest reads one stretch apart until the queue is empty.
    void drain()
    {
        // A read takes at most one event, and only when its time is strictly later than the
        // timeout. It then moves the timeout on by one stretch, so the next pass has to use the
        // new value.
        while (key_queue_entries > 0) {
            read_at(key_stretch_timeout + 1);
        }
        // One more read with the queue already empty, which restarts the stretch once again.
        read_at(key_stretch_timeout + 1);
    }
};

TEST_F(KeyboardTest, PressAndReleaseReachTheMatrixOneStretchApart)
{
    trs_xlate_keysym(SDLK_SPACE);
    trs_xlate_keysym(SDLK_SPACE + KEY_RELEASE);
    // Space has a neutral shift action, so the press and the release are the only two events.
    ASSERT_EQ(key_queue_entries, 2);
    // Space is 0x67: row 6, selected by address 0x40, and bit 7, read as 0x80.
    EXPECT_EQ(read_at(1001, 0x40), 0x80);
    const tstate_t pressed_at = 1001;
    // Exactly one stretch later the key is still down, because the comparison is strict; one
    // T-state more lets the release through.
    EXPECT_EQ(read_at(pressed_at + stretch_amount, 0x40), 0x80);
    EXPECT_EQ(read_at(pressed_at + stretch_amount + 1, 0x40), 0x00);
}

TEST_F(KeyboardTest, NothingChangesBeforeTheTimeoutHasPassed)
{
    trs_xlate_keysym(SDLK_SPACE);
    EXPECT_EQ(read_at(1000, 0x40), 0x00);  // not strictly later than the reset time
    EXPECT_EQ(read_at(1001, 0x40), 0x80);
}

TEST_F(KeyboardTest, ShiftedCharacterAfterUnshiftedQueuesTheShiftFirst)
{
    // Typing and releasing an unshifted character first leaves the translation with no forced
    // shift, so '!' has to queue one of its own.
    trs_xlate_keysym('a');
    drain();
    trs_xlate_keysym('a' + KEY_RELEASE);
    drain();
    trs_xlate_keysym('!');
    ASSERT_EQ(key_queue_entries, 2);
    EXPECT_EQ(key_queue[key_queue_head], SHIFT_FORCE);
    const tstate_t t = key_stretch_timeout + 1;
    // Address 0x90 reads rows 4 and 7 ORed into one value. The forced left shift gives 0x01, and
    // the 1 key at 0x41 later adds 0x02, making 0x03. A guest that saw the key before the shift
    // would decode the wrong character.
    EXPECT_EQ(read_at(t, 0x90), 0x01);  // left shift forced, key 1 not yet down
    EXPECT_EQ(read_at(t + stretch_amount, 0x90), 0x01);
    EXPECT_EQ(read_at(t + stretch_amount + 1, 0x90), 0x03);
}

TEST_F(KeyboardTest, HeartbeatFlushAppliesEveryPendingEvent)
{
    for (const char* c = "abc"; *c; c++) {
        trs_xlate_keysym(*c);
    }
    // Four events for three keys: the first letter queues SHIFT_FORCE_NONE ahead of itself, and
    // the next two find that shift state already in place.
    ASSERT_EQ(key_queue_entries, 4);
    for (int tick = 0; tick < 3; tick++) {
        trs_kb_heartbeat();
    }
    // Time 1000 is too early for a normal dequeue, so only the flush after three ticks can explain
    // the result. Keys a, b and c are bits 1, 2 and 3 of row 0, together 0x0E. The flush also sets
    // the tick count back to 0.
    EXPECT_EQ(read_at(1000, 0x01), 0x0E);
    EXPECT_EQ(key_queue_entries, 0);
    EXPECT_EQ(key_heartbeat, 0);
}

TEST_F(KeyboardTest, TwoTicksWithoutAReadDoNotFlush)
{
    trs_xlate_keysym('a');
    trs_xlate_keysym('b');
    trs_kb_heartbeat();
    trs_kb_heartbeat();
    // Two ticks are still below the flush limit, and at time 1000 the stretch holds the queue, so
    // the three events stay: the shift event, a and b.
    EXPECT_EQ(read_at(1000, 0x01), 0x00);
    EXPECT_EQ(key_queue_entries, 3);
}

struct ShiftCase {
    int model;
    int host_shift_held;  // left shift already down in the matrix
    int character;
    int expected_row7;
};

std::ostream& operator<<(std::ostream& os, const ShiftCase& c)
{
    return os << "model " << c.model << (c.host_shift_held ? " shift held, " : ", ") << "character " << c.character;
}

// Takes its setup from KeyboardTest and only the parameter from WithParamInterface; TestWithParam
// would bring in a second Test base.
class ShiftRule : public KeyboardTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftRule, ForcedShiftPerModel)
{
    const ShiftCase& c = GetParam();
    // The model is changed after the common setup has chosen MODEL_4 and before a key is
    // translated, because the handling of shift depends on it.
    trs_model = c.model;
    if (c.host_shift_held) {
        trs_xlate_keysym(SDLK_LSHIFT);
    }
    trs_xlate_keysym(c.character);
    drain();
    EXPECT_EQ(read_at(key_stretch_timeout + 1, kShiftRowOnly), c.expected_row7);
}

// A character with an unshifted legend hides a held shift, so '@' reads row 7 as 0x00. One with a
// shifted legend forces left shift, so '!' reads 0x01 even with none held. Return has a neutral
// action and shows the host shift as it is: 0x01 when held, 0x00 when not.
INSTANTIATE_TEST_SUITE_P(
    Models, ShiftRule,
    ::testing::Values(ShiftCase{MODEL_4, 1, '@', 0x00}, ShiftCase{MODEL_III, 1, '@', 0x00},
                      ShiftCase{MODEL_4, 0, '!', 0x01}, ShiftCase{MODEL_4P, 0, 'A', 0x01},
                      ShiftCase{MODEL_III, 1, '!', 0x01}, ShiftCase{MODEL_4, 1, SDLK_RETURN, 0x01},
                      ShiftCase{MODEL_4, 0, SDLK_RETURN, 0x00}, ShiftCase{MODEL_I, 0, '!', 0x01},
                      ShiftCase{MODEL_I, 1, '@', 0x00}, ShiftCase{MODEL_I, 1, 'a', 0x00},
                      ShiftCase{MODEL_I, 1, SDLK_RETURN, 0x01}, ShiftCase{MODEL_I, 0, ':', 0x00}));

// A key typed just before the host shift went down still reads unshifted
// on the Model I, and the shift stays down until its queued release.
TEST_F(KeyboardTest, ModelOneShiftKeepsItsPlaceInTheQueue)
{
    trs_model = MODEL_I;
    trs_xlate_keysym('a');
    trs_xlate_keysym('a' + KEY_RELEASE);
    trs_xlate_keysym(SDLK_LSHIFT);
    trs_xlate_keysym('B');
    trs_xlate_keysym('B' + KEY_RELEASE);
    trs_xlate_keysym(SDLK_LSHIFT + KEY_RELEASE);
    std::vector<int> seen;  // row 0 and row 7 at each change
    while (key_queue_entries > 0) {
        // Address 0x81 combines rows 0 and 7, so letter bits and shift bits appear in one value.
        int rows = read_at(key_stretch_timeout + 1, 0x81);
        // Some events, such as a change of forced shift, can leave these rows as they were, so
        // only changes are recorded.
        if (seen.empty() || seen.back() != rows) {
            seen.push_back(rows);
        }
    }
    // A alone is 0x02, then nothing, then the shift is 0x01. B is bit 2, so with the shift it
    // reads 0x05. Its release leaves 0x01 until the queued shift release gives 0x00.
    EXPECT_EQ(seen, (std::vector<int>{0x00, 0x02, 0x00, 0x01, 0x05, 0x01, 0x00}));
}

// '9' and ')' are the same TRS-80 key: pressing the second while the first
// is still down lets the key go first, so the machine sees a new press.
TEST_F(KeyboardTest, SecondHostKeyOnAHeldMatrixKeyGivesANewPress)
{
    trs_xlate_keysym('9');
    trs_xlate_keysym(')');
    trs_xlate_keysym('9' + KEY_RELEASE);
    trs_xlate_keysym(')' + KEY_RELEASE);
    std::vector<int> queued;
    while (key_queue_entries > 0) {
        // The head is noted before the read, since the read removes it.
        queued.push_back(key_queue[key_queue_head]);
        read_at(key_stretch_timeout + 1);
    }
    // Both characters are matrix key 0x51. The ')' press first queues a release of it, then the
    // new shift, then the press. Each host release queues its own matrix release, and the shift
    // returns to neutral only after that of ')', which set it last.
    EXPECT_EQ(queued, (std::vector<int>{SHIFT_FORCE_NONE, 0x51, 0x51 + KEY_RELEASE, SHIFT_FORCE, 0x51,
                                        0x51 + KEY_RELEASE, 0x51 + KEY_RELEASE, SHIFT_NEUTRAL}));
}

TEST_F(KeyboardTest, KeyStillDownInTheMatrixIsLetGoBeforeItsNextPress)
{
    trs_xlate_keysym('9');
    // After draining, the queue is empty but 9 is still down in the matrix, so the release must
    // come from what is held there and not from a queued press.
    drain();
    trs_xlate_keysym(')');
    EXPECT_EQ(key_queue[key_queue_head], 0x51 + KEY_RELEASE);
    trs_xlate_keysym(KEY_RELEASE);
    trs_xlate_keysym('8');
    EXPECT_EQ(key_queue_entries, 6);  // nothing extra: the release of all keys let 9 go
}

// The virtual keyboard's shift layer presses the Model I shift for a key
// without a shift of its own, and leaves a character's forced shift alone.
TEST_F(KeyboardTest, ModelOneVirtualShiftAddsToNeutralKeysOnly)
{
    trs_model = MODEL_I;
    fakeshift = 1;
    trs_xlate_keysym(SDLK_UP);
    drain();
    // Up is 0x63, bit 3 of row 6, so 0x08. The virtual shift adds 0x01 from row 7, and address
    // 0xC0 reads both as 0x09.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0xC0), 0x09);
    trs_xlate_keysym(SDLK_UP + KEY_RELEASE);
    trs_xlate_keysym('a');
    drain();
    // fakeshift is still 1, yet 'a' carries SHIFT_FORCE_NONE, so only its own bit 0x02 shows.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x81), 0x02);
}

TEST_F(KeyboardTest, ForcedShiftLeavesAHeldRightShiftAlone)
{
    trs_xlate_keysym(SDLK_RSHIFT);
    trs_xlate_keysym('A');
    drain();
    // Right shift is bit 1 of row 7. With a shift already down, forcing one must not add the left
    // shift, which would make 0x03.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, kShiftRowOnly), 0x02);
}

TEST_F(KeyboardTest, RightAltHoldsTheForcedShiftUntilItsRelease)
{
    trs_xlate_keysym(SDLK_RALT);
    trs_xlate_keysym('a');
    drain();
    // 'a' normally forces the shift off, but SHIFT_FORCE_HELD outranks that request and stays in
    // force.
    EXPECT_EQ(force_shift, SHIFT_FORCE_HELD);
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x81), 0x03);  // shift forced, A down
    trs_xlate_keysym('a' + KEY_RELEASE);
    trs_xlate_keysym('b');
    drain();
    EXPECT_EQ(force_shift, SHIFT_FORCE_HELD);
    // B is 0x04 and the held shift 0x01. The release of 'a' in between has not ended the hold.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x81), 0x05);
    trs_xlate_keysym('b' + KEY_RELEASE);
    trs_xlate_keysym(SDLK_RALT + KEY_RELEASE);
    drain();
    EXPECT_EQ(force_shift, SHIFT_NEUTRAL);
    // The right Alt entry also presses 0x64 in row 6, so this reads every row to show that its
    // release cleared that key as well.
    EXPECT_EQ(read_at(key_stretch_timeout + 1), 0x00);
}

TEST_F(KeyboardTest, AllKeysUpKeepsTheShiftRow)
{
    trs_model = MODEL_III;
    trs_xlate_keysym(SDLK_LSHIFT);
    trs_xlate_keysym('x');
    trs_xlate_keysym(SDLK_F1);
    drain();
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x08), 0x01);
    trs_xlate_keysym(KEY_RELEASE);
    drain();
    // Address 0x7F selects rows 0 to 6, which the release of all keys has emptied, the 'x' in row
    // 3 included.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x7F), 0x00);
    // Left shift is 0x70 and F1 is 0x74, so row 7 holds 0x01 and 0x10, together 0x11. Both survive
    // because the release leaves that whole row alone.
    EXPECT_EQ(keystate[7], 0x11);
    EXPECT_EQ(force_shift, SHIFT_NEUTRAL);
}

TEST_F(KeyboardTest, TheThirtyThirdEventReplacesTheOldestAndComesFirst)
{
    // Fills the queue exactly, with codes running from 0x40 to 0x47 over and over, so the oldest
    // entry is 0x40.
    for (int i = 0; i < KEY_QUEUE_SIZE; i++) {
        queue_key(0x40 + (i % 8));
    }
    // With no free slot, this event takes the place of 0x40 at the head: the count does not grow,
    // and the newest event is the next one read.
    queue_key(0x67);
    EXPECT_EQ(key_queue_entries, KEY_QUEUE_SIZE);
    // 0x67 is bit 7 of row 6, which shows that the replacement came out first.
    EXPECT_EQ(read_at(1001, 0x40), 0x80);
    EXPECT_EQ(key_queue_entries, KEY_QUEUE_SIZE - 1);
    // The read at 1001 moved the timeout to 1001 plus one stretch, so this is the earliest time
    // that takes another event.
    EXPECT_EQ(read_at(1002 + stretch_amount, 0x10), 0x02);  // the second queued, 0x41
}

TEST_F(KeyboardTest, QueueWrapsAroundItsEnd)
{
    // Thirty harmless events, once drained, move the head to 30 without pressing a key.
    for (int i = 0; i < 30; i++) {
        queue_key(SHIFT_NEUTRAL);
    }
    drain();
    queue_key(0x30);
    queue_key(0x31);
    queue_key(0x32);
    // Adding events leaves the head where it is. In a queue of 32 the three presses fill slots 30
    // and 31 and then slot 0.
    EXPECT_EQ(key_queue_head, 30);
    drain();
    // The three keys are bits 0, 1 and 2 of row 3, so 0x07 shows that none was lost at the wrap.
    EXPECT_EQ(read_at(key_stretch_timeout + 1, 0x08), 0x07);
}

TEST_F(KeyboardTest, EmptyQueueYieldsNothingButRestartsTheStretch)
{
    EXPECT_EQ(read_at(5000), 0);
    // The timeout counts from the read itself, even though there was nothing to take. A key queued
    // right afterwards waits for a full stretch.
    EXPECT_EQ(key_stretch_timeout, 5000u + stretch_amount);
    clear_key_queue();
    EXPECT_EQ(key_queue_entries, 0);
}

TEST_F(KeyboardTest, AddressBitsSelectTheRows)
{
    for (int r = 0; r < 8; r++) {
        // Row r holds only bit r, so the value read equals the row bits of the address, and a
        // wrong or extra row would show at once.
        keystate[r] = 1 << r;
    }
    for (int r = 0; r < 7; r++) {
        EXPECT_EQ(read_at(1000, 1 << r), 1 << r) << "row " << r;
    }
    EXPECT_EQ(read_at(1000, kShiftRowOnly), 0x80);
    EXPECT_EQ(read_at(1000, kAllRows), 0xFF);
    // The bits of 0x3800 lie above the eight row bits and select nothing: with 0x05 added, rows 0
    // and 2 answer, giving 0x01 and 0x04.
    EXPECT_EQ(read_at(1000, 0x3800 | 0x05), 0x05);
    EXPECT_EQ(read_at(1000, 0x3800), 0x00);
}

// An expected table entry. In a matrix bit_action the high digit is the row and the low digit the
// bit, so 0x17 is row 1, bit 7. The shift_action says what the key does to the shift state.
struct TableCase {
    int index;
    int bit_action;
    int shift_action;
};

std::ostream& operator<<(std::ostream& os, const TableCase& c)
{
    return os << "index " << c.index;
}

class MappingTable : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override
    {
        // The table is global and other tests change its keypad and bracket entries, so both are
        // put back to the layout these cases expect.
        trs_keypad_joystick = DEFAULT_KEYPAD_JOYSTICK;
        trs_set_keypad_joystick();
        trs_kb_bracket(0);
    }
};

TEST_P(MappingTable, Entry)
{
    const TableCase& c = GetParam();
    EXPECT_EQ(ascii_key_table[c.index].bit_action, c.bit_action) << "index " << c.index;
    EXPECT_EQ(ascii_key_table[c.index].shift_action, c.shift_action) << "index " << c.index;
}

// The shift actions are 0x81 neutral, 0x82 forced shift, 0x83 forced off and 0x84 held. For
// example, '!' is 0x41 with 0x82: the 1 key with shift. Bit action 0x80 marks an index without a
// key. Keypad 7 is 0xA5, a joystick code with up and left in its low bits.
INSTANTIATE_TEST_SUITE_P(
    Keys, MappingTable,
    ::testing::Values(
        TableCase{'A', 0x01, 0x82}, TableCase{'O', 0x17, 0x82}, TableCase{'Z', 0x32, 0x82},
        TableCase{'a', 0x01, 0x83}, TableCase{'w', 0x27, 0x83}, TableCase{'0', 0x40, 0x83},
        TableCase{'7', 0x47, 0x83}, TableCase{'8', 0x50, 0x83}, TableCase{';', 0x53, 0x83},
        TableCase{',', 0x54, 0x83}, TableCase{'/', 0x57, 0x83}, TableCase{'!', 0x41, 0x82},
        TableCase{'\'', 0x47, 0x82}, TableCase{'(', 0x50, 0x82}, TableCase{'+', 0x53, 0x82},
        TableCase{'<', 0x54, 0x82}, TableCase{'?', 0x57, 0x82}, TableCase{'@', 0x00, 0x83},
        TableCase{'`', 0x00, 0x82}, TableCase{'[', 0x33, 0x83}, TableCase{'_', 0x37, 0x83},
        TableCase{'{', 0x33, 0x82}, TableCase{'~', 0x36, 0x82}, TableCase{196, 0x33, 0x82},
        TableCase{252, 0x35, 0x83}, TableCase{223, 0x36, 0x83}, TableCase{SDLK_RETURN, 0x60, 0x81},
        TableCase{SDLK_KP_ENTER, 0x60, 0x81}, TableCase{SDLK_HOME, 0x61, 0x81},
        TableCase{SDLK_ESCAPE, 0x62, 0x81}, TableCase{SDLK_BREAK, 0x62, 0x81}, TableCase{SDLK_UP, 0x63, 0x81},
        TableCase{SDLK_RALT, 0x64, 0x84}, TableCase{SDLK_BACKSPACE, 0x65, 0x81},
        TableCase{SDLK_KP_PERIOD, 0x65, 0x81}, TableCase{SDLK_TAB, 0x66, 0x81},
        TableCase{SDLK_PAGEUP, 0x70, 0x81}, TableCase{SDLK_PAGEDOWN, 0x71, 0x81},
        TableCase{SDLK_RCTRL, 0x72, 0x81}, TableCase{SDLK_F4, 0x73, 0x81}, TableCase{SDLK_F3, 0x76, 0x81},
        TableCase{SDLK_END, 0x77, 0x81}, TableCase{SDLK_INSERT, 0x37, 0x81}, TableCase{SDLK_F5, 0x00, 0x81},
        TableCase{SDLK_SCROLLOCK, 0x00, 0x81}, TableCase{SDLK_F6, 0x40, 0x81},
        TableCase{SDLK_KP_DIVIDE, 0x57, 0x81}, TableCase{SDLK_KP_MULTIPLY, 0x52, 0x82},
        TableCase{SDLK_KP_MINUS, 0x55, 0x81}, TableCase{SDLK_KP_PLUS, 0x53, 0x82},
        TableCase{SDLK_KP_EQUALS, 0x55, 0x82}, TableCase{SDLK_KP7, 0xA5, 0x81}, TableCase{SDLK_KP5, 0x80, 0x81},
        TableCase{SDLK_F7, 0x80, 0x81}, TableCase{SDLK_LALT, 0x80, 0x81}, TableCase{0, 0x80, 0x81},
        TableCase{SDLK_UNDO, 0x80, 0x81}));

// The whole table, derived from the TRS-80 key legends: each matrix row with
// the character on the key cap unshifted and shifted (a blank where the
// shifted legend is not a host character of its own).
struct LegendRow {
    const char* plain;
    const char* shifted;
};

// The position in the array is the matrix row and the position in the string is the column, so the
// strings must keep eight characters. An escaped backslash or quote counts as one.
constexpr LegendRow kLegends[6] = {
    {"@abcdefg", "`ABCDEFG"}, {"hijklmno", "HIJKLMNO"}, {"pqrstuvw", "PQRSTUVW"},
    {"xyz[\\]^_", "XYZ{|}~ "}, {"01234567", " !\"#$%&'"}, {"89:;,-./", "()*+<=>?"},
};

struct Expected {
    std::array<KeyTable, KEY_TABLE_SIZE> table;
};

// Builds the table a second time by a different route, from the legends, so that it can check the
// real one. Later steps write over earlier ones: first the empty default, then the legends, the
// special keys and the keypad.
Expected expected_table(int shifted_brackets, int keypad_joystick)
{
    Expected e;
    // An index that none of the later steps sets must be unmapped in the real table too.
    e.table.fill(KeyTable{KEY_NONE, SHIFT_NEUTRAL});
    for (int row = 0; row < 6; row++) {
        for (int col = 0; col < 8; col++) {
            const int action = row * 16 + col;
            // Columns 3 to 7 of row 3 hold the bracket keys from '[' to '_'. Only these swap their
            // shift actions when shifted_brackets is set: '[' then forces the shift and '{' forces
            // it off.
            const bool bracket = row == 3 && col >= 3;
            const int plain_shift = bracket && shifted_brackets ? SHIFT_FORCE : SHIFT_FORCE_NONE;
            const int shifted_shift = bracket && shifted_brackets ? SHIFT_FORCE_NONE : SHIFT_FORCE;
            e.table[static_cast<unsigned char>(kLegends[row].plain[col])] = KeyTable{action, plain_shift};
            const char shifted = kLegends[row].shifted[col];
            // A blank means there is no shifted legend to map. Storing it would put a wrong entry
            // at the index of the space character, which belongs to the space bar.
            if (shifted != ' ') {
                e.table[static_cast<unsigned char>(shifted)] = KeyTable{action, shifted_shift};
            }
        }
    }
    const TableCase others[] = {
        {196, 0x33, 0x82}, {214, 0x34, 0x82}, {220, 0x35, 0x82}, {228, 0x33, 0x83}, {246, 0x34, 0x83},
        {252, 0x35, 0x83}, {223, 0x36, 0x83}, {SDLK_RETURN, 0x60, 0x81}, {SDLK_KP_ENTER, 0x60, 0x81},
        {SDLK_CLEAR, 0x61, 0x81}, {SDLK_HOME, 0x61, 0x81}, {SDLK_ESCAPE, 0x62, 0x81}, {SDLK_BREAK, 0x62, 0x81},
        {SDLK_UP, 0x63, 0x81}, {SDLK_DOWN, 0x64, 0x81}, {SDLK_RALT, 0x64, 0x84}, {SDLK_LEFT, 0x65, 0x81},
        {SDLK_BACKSPACE, 0x65, 0x81}, {SDLK_DELETE, 0x65, 0x81}, {SDLK_KP_PERIOD, 0x65, 0x81},
        {SDLK_RIGHT, 0x66, 0x81}, {SDLK_TAB, 0x66, 0x81}, {SDLK_SPACE, 0x67, 0x81}, {SDLK_LSHIFT, 0x70, 0x81},
        {SDLK_PAGEUP, 0x70, 0x81}, {SDLK_RSHIFT, 0x71, 0x81}, {SDLK_PAGEDOWN, 0x71, 0x81},
        {SDLK_LCTRL, 0x72, 0x81}, {SDLK_RCTRL, 0x72, 0x81}, {SDLK_F4, 0x73, 0x81}, {SDLK_F1, 0x74, 0x81},
        {SDLK_F2, 0x75, 0x81}, {SDLK_F3, 0x76, 0x81}, {SDLK_END, 0x77, 0x81}, {SDLK_INSERT, 0x37, 0x81},
        {SDLK_F5, 0x00, 0x81}, {SDLK_SCROLLOCK, 0x00, 0x81}, {SDLK_F6, 0x40, 0x81},
        {SDLK_KP_DIVIDE, 0x57, 0x81}, {SDLK_KP_MULTIPLY, 0x52, 0x82}, {SDLK_KP_MINUS, 0x55, 0x81},
        {SDLK_KP_PLUS, 0x53, 0x82}, {SDLK_KP_EQUALS, 0x55, 0x82},
    };
    for (const TableCase& c : others) {
        e.table[c.index] = KeyTable{c.bit_action, c.shift_action};
    }
    // Indexed by keypad digit. A direction is 0xA0 plus its joystick bits: 9 is up 0x01 and right
    // 0x08, so 0xA9. Keypad 0 is fire, 0xB0, and 5 has no action.
    const int joystick[10] = {0xB0, 0xA6, 0xA2, 0xAA, 0xA4, 0x80, 0xA8, 0xA5, 0xA1, 0xA9};
    // Row 4 ends with 7, so 8 and 9 continue in row 5 as 0x50 and 0x51.
    const int digits[10] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x50, 0x51};
    for (int i = 0; i < 10; i++) {
        // Keypad keysyms follow one another from SDLK_KP0. Their shift is neutral in both modes,
        // unlike the digits of the main keyboard, which force the shift off.
        e.table[SDLK_KP0 + i] = KeyTable{keypad_joystick ? joystick[i] : digits[i], SHIFT_NEUTRAL};
    }
    return e;
}

struct LayoutCase {
    int shifted_brackets;
    int keypad_joystick;
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c)
{
    return os << "brackets " << c.shifted_brackets << " keypad joystick " << c.keypad_joystick;
}

class WholeTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WholeTable, EveryIndexMatchesTheKeyLegends)
{
    const LayoutCase& c = GetParam();
    // Both settings patch the same global table, so both are applied before the comparison,
    // whatever an earlier test left there.
    trs_kb_bracket(c.shifted_brackets);
    trs_keypad_joystick = c.keypad_joystick;
    trs_set_keypad_joystick();
    const Expected e = expected_table(c.shifted_brackets, c.keypad_joystick);
    for (int i = 0; i < KEY_TABLE_SIZE; i++) {
        EXPECT_EQ(ascii_key_table[i].bit_action, e.table[i].bit_action) << "index " << i;
        EXPECT_EQ(ascii_key_table[i].shift_action, e.table[i].shift_action) << "index " << i;
    }
}

// The four combinations of the two settings, showing that neither disturbs the entries of the
// other.
INSTANTIATE_TEST_SUITE_P(Layouts, WholeTable,
                         ::testing::Values(LayoutCase{0, 1}, LayoutCase{1, 1}, LayoutCase{0, 0}, LayoutCase{1, 0}));

TEST_F(KeyboardTest, UnmappedKeysAndOutOfRangeIndicesAreIgnored)
{
    trs_xlate_keysym(SDLK_F7);
    // The first index past the end of the table. The next line does the same for a release, whose
    // index is far out of range once KEY_RELEASE is taken off.
    trs_xlate_keysym(KEY_TABLE_SIZE);
    trs_xlate_keysym(0xFFFF + KEY_RELEASE);
    EXPECT_EQ(key_queue_entries, 0);
}

TEST_F(KeyboardTest, ShiftedBracketLayoutSwapsTheBracketShifts)
{
    trs_kb_bracket(1);
    EXPECT_EQ(trs_kb_bracket_state, 1);
    EXPECT_EQ(ascii_key_table['['].shift_action, SHIFT_FORCE);
    EXPECT_EQ(ascii_key_table['^'].shift_action, SHIFT_FORCE);
    EXPECT_EQ(ascii_key_table['|'].shift_action, SHIFT_FORCE_NONE);
    // Going back is tested as well: the call has to write both layouts, not just the swapped one.
    trs_kb_bracket(0);
    EXPECT_EQ(trs_kb_bracket_state, 0);
    EXPECT_EQ(ascii_key_table['_'].shift_action, SHIFT_FORCE_NONE);
    EXPECT_EQ(ascii_key_table['}'].shift_action, SHIFT_FORCE);
}

TEST_F(KeyboardTest, ReleaseOfTheShiftingKeyReturnsToNeutral)
{
    trs_xlate_keysym('A');
    trs_xlate_keysym('A' + KEY_RELEASE);
    // The shift goes down before the key and is let go after it, so the guest does not see the
    // letter without its shift.
    const int expected[] = {SHIFT_FORCE, 0x01, 0x01 + KEY_RELEASE, SHIFT_NEUTRAL};
    ASSERT_EQ(key_queue_entries, 4);
    for (int i = 0; i < 4; i++) {
        // The index is taken modulo the queue size because the head need not be at slot 0.
        EXPECT_EQ(key_queue[(key_queue_head + i) % KEY_QUEUE_SIZE], expected[i]);
    }
}

TEST_F(KeyboardTest, SnapshotRoundTrip)
{
    keystate[2] = 0x24;
    keystate[7] = 0x01;
    force_shift = SHIFT_FORCE;
    joystate = JOY_FIRE | JOY_UP;
    // A time wider than 32 bits, so a save that cut it down would be noticed.
    key_stretch_timeout = 0x123456789ABull;
    stretch_amount = 2500;
    trs_kb_bracket(1);
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    trs_keyboard_save(file);
    // The snapshot has a fixed size of 56 bytes; a field added or widened changes the format and
    // fails here.
    EXPECT_EQ(ftell(file), 56);
    // The saved fields are set to other values first, so that a load that restored nothing could
    // not pass.
    keystate[2] = 0;
    keystate[7] = 0;
    force_shift = SHIFT_NEUTRAL;
    joystate = 0;
    key_stretch_timeout = 0;
    stretch_amount = 4000;
    trs_kb_bracket(0);
    rewind(file);
    trs_keyboard_load(file);
    fclose(file);
    EXPECT_EQ(keystate[2], 0x24);
    EXPECT_EQ(keystate[7], 0x01);
    EXPECT_EQ(force_shift, SHIFT_FORCE);
    EXPECT_EQ(joystate, JOY_FIRE | JOY_UP);
    EXPECT_EQ(key_stretch_timeout, 0x123456789ABull);
    EXPECT_EQ(stretch_amount, 2500);
    // Loading the bracket setting must also rewrite the key table, not just store the flag.
    EXPECT_EQ(ascii_key_table['['].shift_action, SHIFT_FORCE);
}

TEST_F(KeyboardTest, SnapshotIsBigEndianAndATruncatedOneChangesNothing)
{
    // Four different bytes, so their order in the file shows: the highest, 0x01, has to come
    // first.
    keystate[0] = 0x01020304;
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    trs_keyboard_save(file);
    rewind(file);
    unsigned char saved[56] = {};
    ASSERT_EQ(fread(saved, 1, sizeof saved, file), sizeof saved);
    fclose(file);
    EXPECT_EQ(saved[0], 0x01);
    EXPECT_EQ(saved[3], 0x04);
    FILE* truncated = tmpfile();
    ASSERT_NE(truncated, nullptr);
    // The first 40 bytes include the complete keystate[0]. A load that stored values as it read
    // them would change it before reaching the end of the file, so the whole snapshot must be read
    // before anything is applied.
    fwrite(saved, 1, 40, truncated);
    rewind(truncated);
    // A value unlike the saved one, so that a partial load would show.
    keystate[0] = 7;
    trs_keyboard_load(truncated);
    fclose(truncated);
    EXPECT_EQ(keystate[0], 7);
}

}  // namespace
