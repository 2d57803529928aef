// Serial port register set without a host connection.
#include "host/trs_uart.h"

#include "base/error.h"
#include "base/machine.h"
#include "base/snapshot.h"
#include "timing/trs_interrupt.h"

// Answers the serial port's register accesses from one in-memory UartState. Reads return its
// fields, or 0xFF while the port is marked disabled, and an outgoing byte is only stored. The two
// event call-backs raise a status bit and signal the matching interrupt; reading the data register
// takes the receive bit back.
char trs_uart_name[1024];
int trs_uart_switches = DEFAULT_UART_SWITCHES;

namespace {

constexpr int STATUS_RCV_READY = 0x80;
constexpr int STATUS_SND_EMPTY = 0x40;
constexpr int PORT_DISABLED = -1;

struct UartState {
    int modem;
    int switches;
    int baud;
    int status;
    int control;
    int idata;
    int odata;
    int bufleft;
    int tstates;
};

UartState uart;
int initialized = 0;

}  // namespace

int trs_uart_modem_in(void)
{
    return initialized == PORT_DISABLED ? 0xFF : uart.modem;
}

int trs_uart_switches_in(void)
{
    return initialized == PORT_DISABLED ? 0xFF : uart.switches;
}

int trs_uart_status_in(void)
{
    if (initialized == PORT_DISABLED) {
        return 0xFF;
    }
    trs_uart_check_avail();
    return uart.status;
}

int trs_uart_data_in(void)
{
    if (initialized == PORT_DISABLED) {
        return 0xFF;
    }
    // The first read of a waiting byte clears the ready bit and signals the receive interrupt with
    // 0; further reads return the same idata without touching the interrupt.
    if (uart.status & STATUS_RCV_READY) {
        uart.status &= ~STATUS_RCV_READY;
        trs_uart_rcv_interrupt(0);
    }
    return uart.idata;
}

void trs_uart_reset_out(int)
{
    if (initialized == PORT_DISABLED) {
        error("serial port emulation is not enabled");
    }
}

void trs_uart_baud_out(int)
{
}

void trs_uart_control_out(int)
{
}

void trs_uart_data_out(int value)
{
    uart.odata = value;
}

void trs_uart_init(int)
{
}

int trs_uart_check_avail(void)
{
    return uart.bufleft;
}

void trs_uart_set_avail(int)
{
    uart.status |= STATUS_RCV_READY;
    trs_uart_rcv_interrupt(1);
}

void trs_uart_set_empty(int)
{
    uart.status |= STATUS_SND_EMPTY;
    trs_uart_snd_interrupt(1);
}

void trs_uart_save(FILE* file)
{
    trs_save_filename(file, trs_uart_name);
    trs_save_int(file, &trs_uart_switches, 1);
    const int fresh = 0;
    trs_save_int(file, &fresh, 1);
}

void trs_uart_load(FILE* file)
{
    trs_load_filename(file, trs_uart_name);
    trs_load_int(file, &trs_uart_switches, 1);
    trs_load_int(file, &initialized, 1);
    // Only a stored -1 survives, keeping the reads at 0xFF; a stored 1, for example, becomes 0.
    if (initialized != PORT_DISABLED) {
        initialized = 0;
    }
}
