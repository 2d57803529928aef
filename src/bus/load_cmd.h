// Reader of TRS-80 CMD load modules: load blocks, transfer address, comment
// records, ISAM and PDS directories with member selection, and a listing.
//
// Usage: load_cmd(file, memory, loadmap, verbosity, out, isam, pds, &xfer,
// stopxfer) with a 65,536-byte memory array; loadmap (optional, 65,536
// bytes) counts the stores per address. isam = -1 and pds = null load the
// whole module. The result is one of the LOAD_CMD_* codes below, or the
// type byte of an unknown record or of a record with a wrong length.
#pragma once

#include <cstdio>

enum {
    LOAD_CMD_OK = 0,
    LOAD_CMD_EOF = -1,
    LOAD_CMD_NOT_FOUND = -2,
    LOAD_CMD_ISAM = -3,
    LOAD_CMD_PDS = -4,
};

int load_cmd(FILE* f, unsigned char* memory, unsigned char* loadmap,
             int verbosity, FILE* outf, int isam, const char* pds,
             int* xferaddr, int stopxfer);
