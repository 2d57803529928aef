#include <gtest/gtest.h>

#include "core/trs.h"
#include "core/trs_imp_exp.h"
#include "core/z80.h"
#include "input/trs_sdl_keyboard.h"
#include "storage/trs_disk.h"

namespace {

struct MiscCase {
    int function;
    Ushort bc_in;
    Ushort hl_in;
    Ushort hl_out;
    Ushort bc_out;
};

TEST(EmulatorControlTrap, ReportsAndClearsWithoutTouchingAF)
{
    trs_model = MODEL_4P;
    const MiscCase cases[] = {
        {0, 0x1111, 0x2222, 0x0000, 0x1111},
        {4, 0x1111, 0x2222, 0x0000, 0x1111},
        {18, 0x1111, 0x2222, 0x0000, 0x1111},
        {5, 0x1111, 0x2222, MODEL_4P, 0x1111},
        {12, 0x1111, 0x2222, 0x0000, 0x0000},
        {13, 0x1111, 0x2222, 0x2222, 0x1111},
        {19, 0x1111, 0x2222, 0x2222, 0x1111},
        {8, 0x1111, 0x2222, 0x2222, 0x1111},
        {9, 0x1111, 0x2222, 0x2222, 0x1111},
        {22, 0x1111, 0x2222, 0x2222, 0x1111},
        {255, 0x1111, 0x2222, 0x2222, 0x1111},
    };
    for (const MiscCase& c : cases) {
        SCOPED_TRACE(c.function);
        z80_state.af.byte.high = static_cast<Uchar>(c.function);
        z80_state.af.byte.low = 0xD7;
        z80_state.bc.word = c.bc_in;
        z80_state.hl.word = c.hl_in;
        do_emt_misc();
        EXPECT_EQ(z80_state.hl.word, c.hl_out);
        EXPECT_EQ(z80_state.bc.word, c.bc_out);
        EXPECT_EQ(z80_state.af.byte.high, c.function);
        EXPECT_EQ(z80_state.af.byte.low, 0xD7);
    }
}

TEST(EmulatorControlTrap, SetThenReportSettings)
{
    struct SetGet {
        int set;
        int get;
        int* variable;
    };
    const SetGet pairs[] = {
        {15, 14, &stretch_amount},
        {17, 16, &trs_disk_doubler},
        {21, 20, &trs_disk_truedam},
    };
    for (const SetGet& p : pairs) {
        SCOPED_TRACE(p.set);
        const int saved = *p.variable;
        z80_state.af.byte.high = static_cast<Uchar>(p.set);
        z80_state.hl.word = 3;
        do_emt_misc();
        EXPECT_EQ(*p.variable, 3);
        z80_state.af.byte.high = static_cast<Uchar>(p.get);
        z80_state.hl.word = 0xFFFF;
        do_emt_misc();
        EXPECT_EQ(z80_state.hl.word, 3);
        *p.variable = saved;
    }
}

}  // namespace
