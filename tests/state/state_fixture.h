// The snapshot tests' machine: the traps' test machine (a scratch folder
// that is also the current folder, the trap callers in RAM) with the media
// a user has in use: images in floppy drives, a hard disk, a tape, a
// graphics board showing a picture, open trap slots, keys in the queue and
// a pending event. Snapshots are saved into and loaded from that folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_imp_exp_fixture.h"
#include "host/trs_uart.h"
#include "state/trs_config.h"
#include "state/trs_state_save.h"
#include "storage/disk_images.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "timing/trs_interrupt.h"
#include "video/trs_grafyx.h"
#include "video/trs_sdl_interface.h"

namespace state_test {

using Bytes = std::vector<unsigned char>;

// What a machine of a test case has in use.
struct Media {
    bool floppies = false;
    bool hard = false;
    bool tape = false;
    bool picture = false;
    bool traps = false;
};

struct StateTest : trap_test::TrapTest {
    // No window: the machine is loaded and drawn without one (a test run
    // before may have shut SDL down under its window).
    void SetUp() override
    {
        if (screen) {
            trs_sdl_cleanup();
        }
        trap_test::TrapTest::SetUp();
    }

    void TearDown() override
    {
        remove_media();
        grafyx_var_reset();
        trap_test::TrapTest::TearDown();
    }

    static void remove_media()
    {
        for (int drive = 0; drive < NDRIVES; drive++) {
            trs_disk_remove(drive);
        }
        for (int unit = 0; unit < HARD_UNITS; unit++) {
            trs_hard_remove(unit);
        }
        trs_cassette_remove();
    }

    // The snapshot's bytes after saving to `name` in the scratch folder.
    Bytes save(const std::string& name = "a.t8s")
    {
        EXPECT_EQ(trs_state_save(path(name).c_str()), 0);
        return read_bytes(path(name));
    }

    int load(const std::string& name = "a.t8s") { return trs_state_load(path(name).c_str()); }

    // Registers, memory and devices in a state no reset leaves them in.
    void build_machine(int model, int map, const Media& media)
    {
        remove_media();
        trs_screen_var_reset();
        currentmode = 0;
        use_model(model, map);
        trs_disk_setsteps();
        trs_uart_name[0] = '\0';
        for (int i = 0; i < 0x400; i++) {
            mem_write(0x7000 + i, i * 3 + model);
            mem_write(0x3C00 + i, 0x41 + i % 26);
        }
        z80_state.af.word = 0x1234;
        z80_state.bc.word = 0x5678;
        z80_state.hl_prime.word = 0x9ABC;
        z80_state.ix.word = 0xDEF0;
        z80_state.sp.word = 0x7F00;
        z80_state.interrupt_mode = 1;
        z80_state.i = 0x3F;
        clear_key_queue();
        z80_state.t_count += 123456789;
        hold_off_timer_ticks();
        queue_key(0x01);
        queue_key(0x01 + KEY_RELEASE);
        if (media.floppies) insert_floppies();
        if (media.hard) {
            hard_test::attach(1, file("unit1.hdv", hard_test::as_text(hard_test::reed_header({}))));
        }
        if (media.tape) {
            cassette_test_insert(file("tape.cas", std::string(300, '\x55') + "\xA5" + std::string(50, 'x')));
        }
        if (media.picture) draw_picture(model);
        if (media.traps) open_trap_slots();
        trs_schedule_event(trs_disk_firstdrq, 0, 5000);
    }

    void insert_floppies()
    {
        using namespace disktest;
        insert(0, file("a.dsk", as_text(make_jv1(3, 1))));
        insert(1, file("b.jv3", as_text(make_jv3({{0, 1, 0x00, Bytes(256, 7)}, {1, 2, 0x80, Bytes(256, 9)}}))));
        Bytes dmk = dmk_header(1, 0x1900, DMK_SSIDE_OPT);
        DmkTrack track(0x1900, false);
        track.add({0, 0, 1, 1, true, Bytes(256, 0x33)});
        append(dmk, track.bytes());
        insert(2, file("c.dmk", as_text(dmk)));
    }

    static std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    static void cassette_test_insert(const std::string& name)
    {
        std::vector<char> text(name.begin(), name.end());
        text.push_back('\0');
        trs_cassette_insert(text.data());
    }

    // A few bytes of the model's graphics board, shown.
    static void draw_picture(int model)
    {
        if (model == MODEL_I) {
            for (int a = 0; a < 64; a++) {
                hrg_write_addr(a * 97, 0x3FFF);
                hrg_write_data(a);
            }
            hrg_onoff(1);
            return;
        }
        grafyx_write_mode(0x01);
        for (int y = 0; y < 16; y++) {
            grafyx_write_y(y * 9);
            grafyx_write_x(y * 5);
            grafyx_write_data(0xA5 ^ y);
        }
    }

    void open_trap_slots()
    {
        ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
        trap_test::put_string(0x6100, "folder");
        call(trap_calls_opendir, {0, 0, 0, 0, 0x6100});
        file("notes.dat", "notes");
        ASSERT_GE(guest_opendisk("notes.dat", trap_test::G_RDWR), 0);
    }
};

}  // namespace state_test
