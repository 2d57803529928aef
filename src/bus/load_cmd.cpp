/*
 * Decodes a load module as a stream of records, each a type byte, a length byte and a body, and
 * stores the load data straight into the caller's memory. The loop in load_cmd reads the header
 * and read_record passes the body to a handler, which must leave the file at the next header
 * before it answers kContinue; other answers end the reading. Handlers share one CmdLoad, and
 * member selection runs through it: a matching PDS name supplies an ISAM number, a matching ISAM
 * entry seeks to the member, and the member's end record stops the reading.
 */
#include "bus/load_cmd.h"

#include <cstring>

namespace {

constexpr int kAddressMask = 0xFFFF;
constexpr int kPdsNameLength = 8;
// Lies above every byte value, so it cannot be mistaken for a record type returned as an error,
// nor for the LOAD_CMD_* codes, which are zero or negative.
constexpr int kContinue = 0x100;  // go on with the next record

enum RecordType {
    REC_SKIP = 0x00,
    REC_LOAD = 0x01,
    REC_TRANSFER = 0x02,
    REC_END = 0x03,
    REC_END_MEMBER = 0x04,
    REC_MODULE_HEADER = 0x05,
    REC_PDS_HEADER = 0x06,
    REC_PATCH_NAME = 0x07,
    REC_ISAM_ENTRY = 0x08,
    REC_ISAM_END = 0x0A,
    REC_PDS_ENTRY = 0x0C,
    REC_PDS_END = 0x0E,
    REC_YANKED = 0x10,
    REC_COPYRIGHT = 0x1F,
};

struct CmdLoad {
    FILE* f;
    unsigned char* memory;
    unsigned char* loadmap;
    int verbosity;
    FILE* outf;
    int isam;
    const char* pds;
    int* xferaddr;
    int stopxfer;
    // What a normal end returns: LOAD_CMD_OK until a directory entry changes it to LOAD_CMD_ISAM
    // or LOAD_CMD_PDS, and OK again once a member is selected.
    int status;
    int range_first;  // pending load-map range, -1 when none
    int range_last;
    bool pds_matched;
    bool member_selected;
};

// Reads n bytes into buf (may be null to skip them); false at end of file.
bool read_bytes(CmdLoad& ld, unsigned char* buf, int n)
{
    for (int i = 0; i < n; i++) {
        const int c = getc(ld.f);
        if (c == EOF) {
            return false;
        }
        if (buf) {
            buf[i] = static_cast<unsigned char>(c);
        }
    }
    return true;
}

bool read_word(CmdLoad& ld, int* value)
{
    unsigned char b[2];
    if (!read_bytes(ld, b, 2)) {
        return false;
    }
    *value = b[0] | (b[1] << 8);
    return true;
}

// The 24-bit pointers of ISAM entries store bits 8-15, 16-23, then 0-7.
int pointer24(const unsigned char* b)
{
    // The bytes 34 12 56 (hexadecimal) give 0x123456.
    return (b[0] << 8) | (b[1] << 16) | b[2];
}

// Load blocks carry n - 2 data bytes, wrapping to 254..256 for n <= 2.
int block_data_length(int n)
{
    // The length also counts the two address bytes, so 3 means one data byte and 2 means 256. A
    // length byte of 0 arrives here as 256 and gives 254; 1 gives -1 + 256 = 255.
    const int length = n - 2;
    return length > 0 ? length : length + 256;
}

int block_last(int address, int length)
{
    return (address + length - 1) & kAddressMask;
}

void flush_range(CmdLoad& ld)
{
    if (ld.range_first < 0) {
        return;
    }
    fprintf(ld.outf, "loaded 0x%04x - 0x%04x\n", ld.range_first,
            ld.range_last);
    ld.range_first = -1;
    ld.range_last = -1;
}

// At verbosity 2 adjoining blocks merge: after 0x5200-0x52FF, a block at 0x5300 only moves
// range_last. Above 2 each block replaces the pending range and so gets a line of its own.
void note_range(CmdLoad& ld, int address, int length)
{
    if (ld.verbosity < 2) {
        return;
    }
    const bool continues = ld.range_first >= 0
        && address == ((ld.range_last + 1) & kAddressMask);
    if (continues && ld.verbosity == 2) {
        ld.range_last = block_last(address, length);
        return;
    }
    flush_range(ld);
    ld.range_first = address;
    ld.range_last = block_last(address, length);
}

int load_block(CmdLoad& ld, int n)
{
    int address;
    if (!read_word(ld, &address)) {
        return LOAD_CMD_EOF;
    }
    const int length = block_data_length(n);
    // While a requested name is still unmatched, blocks are read but not stored; code ahead of the
    // directory would otherwise land in memory.
    const bool dropping = ld.pds && ld.isam == -1;
    for (int i = 0; i < length; i++) {
        const int c = getc(ld.f);
        if (c == EOF) {
            return LOAD_CMD_EOF;
        }
        if (dropping) {
            continue;
        }
        const int at = (address + i) & kAddressMask;
        ld.memory[at] = static_cast<unsigned char>(c);
        // The count sticks at 255, since wrapping to 0 would make the address look unloaded.
        if (ld.loadmap && ld.loadmap[at] < 0xFF) {
            ld.loadmap[at]++;
        }
    }
    if (!dropping) {
        note_range(ld, address, length);
    }
    return kContinue;
}

int transfer_address(CmdLoad& ld, int n)
{
    if (n != 2) {
        return REC_TRANSFER;
    }
    int address;
    if (!read_word(ld, &address)) {
        return LOAD_CMD_EOF;
    }
    *ld.xferaddr = address;
    if (ld.verbosity >= 2) {
        fprintf(ld.outf, "transfer address = 0x%04x\n", address);
    }
    // Without stopxfer the reading goes on, and a later transfer record replaces this address.
    return ld.stopxfer ? ld.status : kContinue;
}

int skip_record(CmdLoad& ld, int n, const char* message)
{
    if (ld.verbosity >= 2 && message) {
        fputs(message, ld.outf);
    }
    return read_bytes(ld, nullptr, n) ? kContinue : LOAD_CMD_EOF;
}

int end_of_member(CmdLoad& ld, int n)
{
    if (skip_record(ld, n, "end of ISAM/PDS member\n") != kContinue) {
        return LOAD_CMD_EOF;
    }
    // When a member is wanted, its end finishes the job. Otherwise the next record follows, and
    // the position printed can be compared with the seek pointers in the directory listing.
    if (ld.isam != -1) {
        return ld.status;
    }
    if (ld.verbosity >= 2) {
        fprintf(ld.outf, "seek ptr = 0x%06lx\n", ftell(ld.f));
    }
    return kContinue;
}

int text_record(CmdLoad& ld, int n, const char* label)
{
    // A body is at most 256 bytes, the meaning of a length byte of 0, so it fits. It has no
    // terminating zero, hence fwrite with a count.
    unsigned char text[256];
    if (!read_bytes(ld, text, n)) {
        return LOAD_CMD_EOF;
    }
    if (ld.verbosity >= 1) {
        fprintf(ld.outf, "%s\"", label);
        fwrite(text, 1, n, ld.outf);
        fputs("\"\n", ld.outf);
    }
    return kContinue;
}

// A member must start inside the file: a pointer past its end (a cut-off
// archive) or a stream that cannot seek is a failure, not an empty member.
bool seek_member(FILE* f, long offset)
{
    if (fseek(f, 0, SEEK_END) != 0) {
        return false;
    }
    const long size = ftell(f);
    return offset < size && fseek(f, offset, SEEK_SET) == 0;
}

// Selecting a member seeks once only, so that an entry pointing back into
// the directory cannot make the reader go round for ever.
int isam_entry(CmdLoad& ld, int n)
{
    if (n != 6 && n != 9) {
        return REC_ISAM_ENTRY;
    }
    unsigned char b[9];
    if (!read_bytes(ld, b, n)) {
        return LOAD_CMD_EOF;
    }
    const int entry = b[0];
    const int xfer = b[1] | (b[2] << 8);
    const int seek = pointer24(b + 3);
    if (ld.status == 0) {
        ld.status = LOAD_CMD_ISAM;
    }
    if (ld.verbosity >= 2) {
        fprintf(ld.outf, "ISAM entry 0x%02x, transfer 0x%04x, seek ptr 0x%06x",
                entry, xfer, seek);
        if (n == 9) {
            fprintf(ld.outf, ", length 0x%06x\n", pointer24(b + 6));
        } else {
            fputs("\n", ld.outf);
        }
    }
    if (entry == ld.isam && !ld.member_selected) {
        ld.member_selected = true;
        if (!seek_member(ld.f, seek)) {
            return LOAD_CMD_EOF;
        }
        // A member, no longer the directory, is now being read, so the directory status is
        // dropped. The entry's transfer address stands unless a transfer record in the member
        // replaces it.
        ld.status = LOAD_CMD_OK;
        *ld.xferaddr = xfer;
    }
    return kContinue;
}

// The entry's name is eight bytes without a terminator. A longer pds never matches, and a shorter
// one matches only if the entry has a zero byte where pds ends, so blank padding must be part of
// pds.
bool pds_name_matches(const char* pds, const unsigned char* name)
{
    return strnlen(pds, kPdsNameLength + 1) <= kPdsNameLength
        && strncmp(pds, reinterpret_cast<const char*>(name),
                   kPdsNameLength) == 0;
}

int pds_entry(CmdLoad& ld, int n)
{
    if (n != 11) {
        return REC_PDS_ENTRY;
    }
    unsigned char b[11];
    if (!read_bytes(ld, b, n)) {
        return LOAD_CMD_EOF;
    }
    const int member = b[8];
    if (ld.pds && !ld.pds_matched && pds_name_matches(ld.pds, b)) {
        // This number is what isam_entry then searches for, and setting it also ends the dropping
        // of blocks in load_block.
        ld.isam = member;
        ld.pds_matched = true;
    }
    if (ld.verbosity >= 2) {
        fputs("PDS entry \"", ld.outf);
        fwrite(b, 1, kPdsNameLength, ld.outf);
        fprintf(ld.outf, "\", ISAM 0x%02x, flags 0x%02x 0x%02x\n", member,
                b[9], b[10]);
    }
    ld.status = LOAD_CMD_PDS;
    return kContinue;
}

int yanked_block(CmdLoad& ld, int n)
{
    int address;
    if (!read_word(ld, &address)) {
        return LOAD_CMD_EOF;
    }
    const int length = block_data_length(n);
    if (!read_bytes(ld, nullptr, length)) {
        return LOAD_CMD_EOF;
    }
    if (ld.verbosity >= 2) {
        fprintf(ld.outf, "yanked load block 0x%04x - 0x%04x\n", address,
                block_last(address, length));
    }
    return kContinue;
}

int copyright_block(CmdLoad& ld, int n)
{
    unsigned char text[256];
    if (!read_bytes(ld, text, n)) {
        return LOAD_CMD_EOF;
    }
    if (ld.verbosity >= 1) {
        fputs("====copyright block====\n", ld.outf);
        fwrite(text, 1, n, ld.outf);
        fputs("\n=======================\n", ld.outf);
    }
    return kContinue;
}

int read_record(CmdLoad& ld, int type, int n)
{
    switch (type) {
    case REC_SKIP:
        if (ld.verbosity >= 2) {
            fprintf(ld.outf, "skip block, %d bytes\n", n);
        }
        return skip_record(ld, n, nullptr);
    case REC_LOAD:
        return load_block(ld, n);
    case REC_TRANSFER:
        return transfer_address(ld, n);
    case REC_END:
        return read_bytes(ld, nullptr, n) ? ld.status : LOAD_CMD_EOF;
    case REC_END_MEMBER:
        return end_of_member(ld, n);
    case REC_MODULE_HEADER:
        return text_record(ld, n, "module header = ");
    case REC_PDS_HEADER:
        return text_record(ld, n, "PDS header = ");
    case REC_PATCH_NAME:
        return text_record(ld, n, "patch name = ");
    case REC_ISAM_ENTRY:
        return isam_entry(ld, n);
    case REC_ISAM_END:
        if (skip_record(ld, n, "end of ISAM directory\n") != kContinue) {
            return LOAD_CMD_EOF;
        }
        // A matching entry moves the file to its member, so reaching this record with a member
        // wanted means that none matched, or that the pointer led back into the directory.
        return ld.isam != -1 ? LOAD_CMD_NOT_FOUND : kContinue;
    case REC_PDS_ENTRY:
        return pds_entry(ld, n);
    case REC_PDS_END:
        if (skip_record(ld, n, "end of PDS directory\n") != kContinue) {
            return LOAD_CMD_EOF;
        }
        return ld.pds && !ld.pds_matched ? LOAD_CMD_NOT_FOUND : kContinue;
    case REC_YANKED:
        return yanked_block(ld, n);
    case REC_COPYRIGHT:
        return copyright_block(ld, n);
    default:
        return type;
    }
}

}  // namespace

int load_cmd(FILE* f, unsigned char* memory, unsigned char* loadmap,
             int verbosity, FILE* outf, int isam, const char* pds,
             int* xferaddr, int stopxfer)
{
    int local_xfer;
    // Without an output stream the verbosity is forced to 0, which keeps the handlers from
    // printing to null. Without xferaddr a local takes the address, so they can store it
    // unconditionally.
    CmdLoad ld{f, memory, loadmap, outf ? verbosity : 0, outf, isam, pds,
               xferaddr ? xferaddr : &local_xfer, stopxfer, LOAD_CMD_OK, -1,
               -1, false, false};
    if (loadmap) {
        memset(loadmap, 0, 0x10000);
    }
    *ld.xferaddr = -1;
    for (;;) {
        const int type = getc(f);
        // Anything but a load block closes the pending range, which keeps the listing in file
        // order. EOF differs from REC_LOAD too, so the last range is printed as well.
        if (type != REC_LOAD && ld.verbosity >= 2) {
            flush_range(ld);
        }
        if (type == EOF) {
            return ld.status;
        }
        int n = getc(f);
        if (n == EOF) {
            // An end record may be cut down to its type byte at the end of the file; any other
            // type without a length means a truncated module.
            return type == REC_END ? ld.status : LOAD_CMD_EOF;
        }
        if (n == 0) {
            n = 256;
        }
        const int result = read_record(ld, type, n);
        if (result != kContinue) {
            return result;
        }
    }
}
