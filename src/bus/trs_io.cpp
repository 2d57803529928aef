// Port decoding for the four models, the images of the write-only control
// registers, and the real-time clock chip read from the host's local time.
#include "bus/trs_io.h"

#include <ctime>

#include "base/error.h"
#include "base/machine.h"
#include "base/snapshot.h"
#include "bus/trs_memory.h"
#include "host/trs_printer.h"
#include "host/trs_uart.h"
#include "input/trs_joystick.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

int modesel = 0;
// Bit 3 set matches the alternate characters being off, since mode_write passes that bit on
// inverted.
int modeimage = 8;
int ctrlimage = 0;
int rominimage = 0;

namespace {

constexpr int NOTHING = 0xFF;

bool is_hard_port(int port)
{
    return port == 0xC0 || port == 0xC1 || (port >= 0xC8 && port <= 0xCF);
}

// Accepts 0x70-0x7C and 0xB0-0xBC. Only z80_in asks, so writes to 0x75, 0x79, 0xB5 and 0xB9 still
// reach the model decoders.
bool is_clock_port(int port)
{
    int group = port & 0xF0;
    return (group == 0x70 || group == 0xB0) && (port & 0x0F) <= 12;
}

// Gives one decimal digit per call, numbered from the seconds upwards. Nothing is latched: each
// call samples the host's clock again.
int clock_digit(int which)
{
    time_t now = time(nullptr);
    const struct tm* lt = localtime(&now);
    switch (which) {
    case 0:
        return lt->tm_sec % 10;
    case 1:
        return lt->tm_sec / 10;
    case 2:
        return lt->tm_min % 10;
    case 3:
        return lt->tm_min / 10;
    case 4:
        return lt->tm_hour % 10;
    case 5:
        // Bit 3 is set on top of the tens of the 24-hour count, so 23:00 reads as 2 | 8 = 10.
        return (lt->tm_hour / 10) | 0x08;
    case 6:
        return lt->tm_wday;
    case 7:
        return lt->tm_mday % 10;
    case 8:
        // Bit 2 marks a leap year. tm_year counts from 1900, itself a multiple of 4, so 2024 gives
        // 124 and passes the test; on the 29th the result is 2 | 4 = 6.
        return (lt->tm_mday / 10) | (lt->tm_year % 4 == 0 ? 0x04 : 0);
    case 9:
        return (lt->tm_mon + 1) % 10;
    case 10:
        return (lt->tm_mon + 1) / 10;
    case 11:
        return lt->tm_year % 10;
    default:
        // Only register 12 gets here, as is_clock_port stops there. The remainder drops the
        // century: 124 / 10 = 12, which gives 2.
        return (lt->tm_year / 10) % 10;
    }
}

// Acts only on the fields that differ from the last write, sparing needless page table selections
// and screen changes. With ctrlimage 0, a write of 0x85 selects video page 1, 80 x 24 and map 1,
// and leaves banks and inverse alone.
void memory_control_write(int value)
{
    int changes = value ^ ctrlimage;
    if (changes & 0x80) {
        mem_video_page((value >> 7) & 1);
    }
    if (changes & 0x70) {
        // mem_bank knows commands 0, 2, 3, 6 and 7. For the others it reports an error and keeps
        // the banks, yet the image below still records the value.
        mem_bank((value >> 4) & 7);
    }
    if (changes & 0x08) {
        trs_screen_inverse((value >> 3) & 1);
    }
    if (changes & 0x04) {
        trs_screen_80x24((value >> 2) & 1);
    }
    if (changes & 0x03) {
        mem_map(value & 3);
    }
    ctrlimage = value;
}

void mode_write(int value)
{
    modeimage = value;
    trs_cassette_motor((value >> 1) & 1);
    trs_screen_expanded((value >> 2) & 1);
    trs_screen_alternate(!((value >> 3) & 1));
    trs_timer_speed((value >> 6) & 1);
}

// Handles the ports shared by all models. It does not report whether it took the port, so the
// model's decoder runs as well; none of these ports may also be decoded there.
void out_common(int port, int value)
{
    if (is_hard_port(port)) {
        trs_hard_out(port, value);
        return;
    }
    switch (port) {
    case 0xE8:
        trs_uart_reset_out(value);
        break;
    case 0xE9:
        trs_uart_baud_out(value);
        break;
    case 0xEA:
        trs_uart_control_out(value);
        break;
    case 0xEB:
        trs_uart_data_out(value);
        break;
    default:
        break;
    }
}

void out_model1(int port, int value)
{
    switch (port) {
    case 0x00:
        hrg_onoff(0);
        break;
    case 0x01:
        hrg_onoff(1);
        break;
    case 0x02:
        hrg_write_addr(value, 0xFF);
        break;
    // The two ports together supply a 14-bit address: the low byte here, and six bits above it
    // from port 0x03.
    case 0x03:
        hrg_write_addr(value << 8, 0x3F00);
        break;
    case 0x05:
        hrg_write_data(value);
        break;
    case 0xB5:
        trs_orch90_out(2, value);
        break;
    case 0xB9:
        trs_orch90_out(1, value);
        break;
    case 0xFD:
        trs_printer_write(value);
        break;
    case 0xFE:
        trs_timer_speed(value);
        break;
    case 0xFF:
        // One byte drives three things: 0x0D sets expanded mode, turns the motor on and sends 1 to
        // the cassette output. modesel is kept because in_model1 reads it back.
        modesel = (value >> 3) & 1;
        trs_screen_expanded(modesel);
        trs_cassette_motor((value >> 2) & 1);
        trs_cassette_out(value & 3);
        break;
    default:
        break;
    }
}

void out_model4_only(int port, int value)
{
    if (port >= 0x84 && port <= 0x87) {
        memory_control_write(value);
    } else if (port == 0x8C) {
        grafyx_write_xoffset(value);
    } else if (port == 0x8D) {
        grafyx_write_yoffset(value);
    } else if (port == 0x8E) {
        grafyx_write_overlay(value);
    } else if (port >= 0x9C && port <= 0x9F && trs_model == MODEL_4P) {
        // mem_init also comes through here, writing 1 to port 0x9C to bring the 4P's boot ROM in.
        // The image is what in_model3 returns.
        rominimage = value & 1;
        mem_romin(rominimage);
    }
}

void out_cassette_port(int value)
{
    // Bit 5 diverts the byte to the graphics board, but only on a Model III that has one;
    // otherwise the low two bits go to the cassette.
    if (trs_model == MODEL_III && (value & 0x20) && grafyx_get_microlabs()) {
        grafyx_m3_write_mode(value);
    } else {
        trs_cassette_out(value & 3);
    }
}

void out_model3(int port, int value)
{
    Uchar byte = static_cast<Uchar>(value);
    switch (port) {
    case 0x75:
        trs_orch90_out(2, value);
        return;
    case 0x79:
        trs_orch90_out(1, value);
        return;
    case 0x80:
        grafyx_write_x(value);
        return;
    case 0x81:
        grafyx_write_y(value);
        return;
    case 0x82:
        grafyx_write_data(value);
        return;
    case 0x83:
        grafyx_write_mode(value);
        return;
    case 0xE0:
        trs_interrupt_mask_write(byte);
        return;
    case 0xF0:
        trs_disk_command_write(byte);
        return;
    case 0xF1:
        trs_disk_track_write(byte);
        return;
    case 0xF2:
        trs_disk_sector_write(byte);
        return;
    case 0xF3:
        trs_disk_data_write(byte);
        return;
    default:
        break;
    }
    // The remaining ports each answer at four addresses, so they are tested as ranges.
    if (port >= 0x90 && port <= 0x93) {
        trs_sound_out(value & 1);
    } else if (port >= 0xE4 && port <= 0xE7) {
        trs_nmi_mask_write(byte);
    } else if (port >= 0xEC && port <= 0xEF) {
        mode_write(value);
    } else if (port >= 0xF4 && port <= 0xF7) {
        trs_disk_select_write(byte);
    } else if (port >= 0xF8 && port <= 0xFB) {
        trs_printer_write(value);
    } else if (port >= 0xFC) {
        out_cassette_port(value);
    } else if (trs_model >= MODEL_4) {
        out_model4_only(port, value);
    }
}

// Returns false and leaves *value untouched when the port is not a shared one, so z80_in goes on
// to the model's decoder.
bool in_common(int port, int* value)
{
    if (port == 0x00) {
        *value = trs_joystick_in();
    } else if (is_hard_port(port)) {
        *value = trs_hard_in(port);
    } else if (port == 0xE8) {
        *value = trs_uart_modem_in();
    } else if (port == 0xE9) {
        *value = trs_uart_switches_in();
    } else if (port == 0xEA) {
        *value = trs_uart_status_in();
    } else if (port == 0xEB) {
        *value = trs_uart_data_in();
    } else {
        return false;
    }
    return true;
}

int in_model1(int port)
{
    switch (port) {
    case 0x01:
        // Reading this port has the same effect as writing it: the graphics go on.
        hrg_onoff(1);
        return NOTHING;
    case 0x04:
        return hrg_read_data();
    case 0xFD:
        return trs_printer_read();
    case 0xFF:
        // Bit 6 reports expanded mode and bits 0-5 read as 1. A cassette value of 0x80 gives 0xBF
        // normally and 0xFF when expanded.
        return trs_cassette_in() | (modesel ? 0x7F : 0x3F);
    default:
        return NOTHING;
    }
}

int in_model3(int port)
{
    switch (port) {
    case 0x82:
        return grafyx_read_data();
    case 0xE0:
        return trs_interrupt_latch_read();
    case 0xE4:
        return trs_nmi_latch_read();
    case 0xF0:
        return trs_disk_status_read();
    case 0xF1:
        return trs_disk_track_read();
    case 0xF2:
        return trs_disk_sector_read();
    case 0xF3:
        return trs_disk_data_read();
    case 0xF8:
        return trs_printer_read();
    case 0xFF:
        // Bits 1-6 come back from the last mode write; bits 0 and 7 are left to the cassette.
        return trs_cassette_in() | (modeimage & 0x7E);
    default:
        break;
    }
    if (port >= 0x9C && port <= 0x9F) {
        return trs_model == MODEL_4P ? rominimage : NOTHING;
    }
    if (port >= 0xEC && port <= 0xEF) {
        // The read matters for its side effect on the timer interrupt; the value is still 0xFF.
        trs_timer_interrupt(0);
    }
    return NOTHING;
}

}  // namespace

void z80_out(int port, int value)
{
    // The decoders compare whole port numbers and the images hold bytes, so both arguments are cut
    // to eight bits first.
    port &= 0xFF;
    value &= 0xFF;
    out_common(port, value);
    if (trs_model == MODEL_I) {
        out_model1(port, value);
    } else {
        out_model3(port, value);
    }
}

int z80_in(int port)
{
    port &= 0xFF;
    // Tested before anything else, so the clock answers on every model.
    if (is_clock_port(port)) {
        return clock_digit(port & 0x0F);
    }
    int value = NOTHING;
    if (in_common(port, &value)) {
        return value;
    }
    return trs_model == MODEL_I ? in_model1(port) : in_model3(port);
}

void trs_io_save(FILE* file)
{
    // The order is part of the snapshot format and must match trs_io_load.
    const int images[] = {modesel, modeimage, ctrlimage, rominimage};
    trs_save_int(file, images, 4);
}

void trs_io_load(FILE* file)
{
    int images[] = {modesel, modeimage, ctrlimage, rominimage};
    trs_load_int(file, images, 4);
    // Each image is brought back to the range a port write can leave, since modesel and rominimage
    // are used as flags and the others as bytes.
    modesel = images[0] != 0;
    modeimage = images[1] & 0xFF;
    ctrlimage = images[2] & 0xFF;
    rominimage = images[3] & 1;
}
