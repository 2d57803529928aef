// Graphics boards not fitted: registers are accepted and nothing is drawn.
#include "video/trs_grafyx.h"

#include "video/trs_sdl_interface.h"

int grafyx_microlabs = DEFAULT_GRAFYX_MICROLABS;
int grafyx_enable = 0;
int grafyx_overlay = 0;
int grafyx_xoffset = 0;
int grafyx_yoffset = 0;
int hrg_enable = 0;

void grafyx_write_x(int)
{
}

void grafyx_write_y(int)
{
}

void grafyx_write_data(int)
{
}

int grafyx_read_data(void)
{
    return 0xFF;
}

void grafyx_write_mode(int)
{
}

void grafyx_write_xoffset(int)
{
}

void grafyx_write_yoffset(int)
{
}

void grafyx_write_overlay(int)
{
}

void grafyx_m3_write_mode(int)
{
}

int grafyx_m3_write_byte(int, int)
{
    return 0;
}

unsigned char grafyx_m3_read_byte(int position)
{
    return trs_screen[position & 0x3FF];
}

int grafyx_m3_active(void)
{
    return 0;
}

void grafyx_m3_reset(void)
{
    if (grafyx_microlabs) {
        grafyx_m3_write_mode(0);
    }
}

int grafyx_get_microlabs(void)
{
    return grafyx_microlabs;
}

void grafyx_set_microlabs(int on_off)
{
    grafyx_microlabs = on_off;
}

void grafyx_redraw(void)
{
}

void hrg_onoff(int)
{
}

void hrg_write_addr(int, int)
{
}

void hrg_write_data(int)
{
}

int hrg_read_data(void)
{
    return 0xFF;
}

void hrg_update_char(int)
{
}
