// The emulated keyboard matrix: host key events are translated through one
// mapping table into matrix changes, queued, and released to the machine one
// change per key-stretch interval as the guest scans the keyboard.
//
// Usage: the event poll calls trs_xlate_keysym() with a table index (SDL 1.2
// key symbol or Latin-1 character) for a press, index + KEY_RELEASE for a
// release, or KEY_RELEASE alone to let go of every key. The memory map calls
// trs_kb_mem_read() for reads of the keyboard region; the timer calls
// trs_kb_heartbeat() once per tick; machine reset calls trs_kb_reset(),
// which also stops the paced typist (input/trs_typer.h), whose keys reach
// the matrix through trs_kb_mem_read().
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "base/types.h"

// Action codes below 0x80 are row * 16 + bit of a matrix key.
enum : int {
    KEY_NONE = 0x80,
    SHIFT_NEUTRAL = 0x81,
    SHIFT_FORCE = 0x82,
    SHIFT_FORCE_NONE = 0x83,
    SHIFT_FORCE_HELD = 0x84,
    ALL_KEYS_UP = 0x85,
    JOY_ACTION_BASE = 0xA0,
    KEY_RELEASE = 0x10000,
};

enum { KEY_QUEUE_SIZE = 32, KEY_TABLE_SIZE = 323, KEY_ROWS = 8 };
enum { DEFAULT_STRETCH_AMOUNT = 4000, DEFAULT_KEYPAD_JOYSTICK = 1 };

struct KeyTable {
    int32_t bit_action;
    int32_t shift_action;
};

// The keys held in each matrix row, bit n = column n (rows 0-7).
extern int keystate[KEY_ROWS];
// The shift action in force for matrix reads, SHIFT_NEUTRAL to
// SHIFT_FORCE_HELD (initially SHIFT_NEUTRAL).
extern int force_shift;
// Matrix events waiting to reach the machine: a ring of action codes
// (KEY_RELEASE added for a release), key_queue_entries of them from index
// key_queue_head.
extern int key_queue[KEY_QUEUE_SIZE];
extern int key_queue_head;
extern int key_queue_entries;
// Emulated time, in T-states of z80_state.t_count, after which the next
// queued event may be applied.
extern tstate_t key_stretch_timeout;
// T-states between two queued events reaching the machine (configuration;
// default 4000).
extern int stretch_amount;
// Timer ticks since the machine last read the keyboard.
extern int key_heartbeat;
// 1 while the shifted-bracket layout is active.
extern int trs_kb_bracket_state;
// 1 while the numeric keypad acts as the joystick (default 1).
extern int trs_keypad_joystick;
// 1 while the host's left shift is held or the virtual keyboard chose a
// shifted key; read only on the Model I.
extern int fakeshift;
// The host-key mapping, indexed by SDL key symbol (0-322); Latin-1
// characters 0x20-0xFF use the same indices.
extern std::array<KeyTable, KEY_TABLE_SIZE> ascii_key_table;

int trs_kb_mem_read(int address);
void trs_xlate_keysym(int keysym);
// Lets go of every key, the shift row's too, which a release with no
// recorded press (KEY_RELEASE alone) leaves held: for when the host's
// releases went elsewhere (a menu had the keyboard) and every recorded
// press has been forgotten.
void trs_kb_release_every_key();
void queue_key(int state);
void clear_key_queue();
void change_keystate(int action);
void trs_kb_heartbeat();
void trs_kb_reset();
void trs_kb_bracket(int shifted);
void trs_set_keypad_joystick();
int trs_emulate_joystick(int key_down, int bit_action);
void trs_keyboard_save(FILE* file);
void trs_keyboard_load(FILE* file);
