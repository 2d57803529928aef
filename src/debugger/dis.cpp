/*
 * Prints the address given to it and returns the next, modulo 64K.
 */
#include "debugger/dis.h"

static FILE* dis_out = nullptr;

void dis_set_output(FILE* out) { dis_out = out; }

int disassemble(unsigned short pc)
{
    FILE* out = dis_out ? dis_out : stdout;
    fprintf(out, "%04x  \n", pc);
    return (pc + 1) & 0xffff;
}
