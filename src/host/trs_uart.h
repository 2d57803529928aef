// The serial port register set (ports 0xE8-0xEB). It has no host connection.
//
// Usage: the port map calls the _in and _out operations; the event poll
// calls trs_uart_check_avail() on models other than the Model I.
#pragma once

#include <cstdio>

// Host serial device name and the switch settings (default 0x6F): kept,
// written to configuration files and snapshots, and otherwise unused, since
// the port has no host connection.
extern char trs_uart_name[1024];
extern int trs_uart_switches;

enum { DEFAULT_UART_SWITCHES = 0x6F };

int trs_uart_modem_in(void);
int trs_uart_switches_in(void);
int trs_uart_status_in(void);
int trs_uart_data_in(void);
void trs_uart_reset_out(int value);
void trs_uart_baud_out(int value);
void trs_uart_control_out(int value);
void trs_uart_data_out(int value);
void trs_uart_init(int reset_button);
int trs_uart_check_avail(void);

// Event call-backs.
void trs_uart_set_avail(int dummy);
void trs_uart_set_empty(int dummy);

// Snapshot share: trs_uart_name, trs_uart_switches and the place of the
// port's set-up flag, written as 0 so that a loaded port is set up afresh.
void trs_uart_save(FILE* file);
void trs_uart_load(FILE* file);
