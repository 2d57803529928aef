// The command-line launcher: files by kind, the commands that start them,
// and the CMD loader that calls a program without a DOS.
#include "script/trs_launch.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/machine.h"
#include "base/z80_state.h"
#include "bus/load_cmd.h"
#include "bus/trs_memory.h"
#include "script/script_runner.h"
#include "state/trs_config.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"

namespace {

// PROGRAM and LISTING compete for the one program slot of a Plan, while FLOPPY and HARD files take
// drive numbers in the order they are named.
enum class FileKind { PROGRAM, LISTING, TAPE, FLOPPY, HARD };

struct KindRule {
    const char* extension;
    FileKind kind;
};

// Extensions are written with their dot and matched in any case by kind_of(). A new row also needs
// its extension in kKindList, which is a separate text.
constexpr KindRule kKinds[] = {
    {".cmd", FileKind::PROGRAM}, {".bas", FileKind::LISTING}, {".cas", FileKind::TAPE},
    {".cpt", FileKind::TAPE},    {".wav", FileKind::TAPE},    {".dsk", FileKind::FLOPPY},
    {".jv1", FileKind::FLOPPY},  {".jv3", FileKind::FLOPPY},  {".dmk", FileKind::FLOPPY},
    {".hdv", FileKind::HARD},
};

constexpr const char* kKindList = ".cmd, .bas, .cas, .cpt, .wav, .dsk, .jv1, .jv3, .dmk, .hdv";

// DOS entry points of the Models I and III that programs call: the DOS
// exits, its command and error entries and the file and display services.
struct DosEntry {
    int address;
    const char* name;
};

// trs_launch_dos_call() looks for exactly these addresses, so a jump to an address between two
// entries does not count as a DOS call.
constexpr DosEntry kDosEntries[] = {
    {0x402D, "@EXIT"},  {0x4030, "@ABORT"}, {0x4405, "@CMD"},   {0x4409, "@ERROR"}, {0x441C, "@FSPEC"},
    {0x4420, "@INIT"},  {0x4424, "@OPEN"},  {0x4428, "@CLOSE"}, {0x442C, "@KILL"},  {0x4430, "@LOAD"},
    {0x4433, "@RUN"},   {0x4436, "@READ"},  {0x4439, "@WRITE"}, {0x443C, "@VER"},   {0x443F, "@REW"},
    {0x4442, "@POSN"},  {0x4445, "@BKSP"},  {0x4448, "@PEOF"},  {0x4467, "@DSPLY"}, {0x446A, "@PRINT"},
};

// Opcodes that jump to or call the address in the two bytes after them.
bool jumps_or_calls(int opcode)
{
    // The mask 0xC7 drops the three condition bits, so one comparison covers all eight conditions:
    // JP Z is 0xCA, and 0xCA & 0xC7 is 0xC2; CALL C is 0xDC, and 0xDC & 0xC7 is 0xC4. Relative
    // jumps are not matched, since they carry no address.
    return opcode == 0xC3 || opcode == 0xCD || (opcode & 0xC7) == 0xC2 || (opcode & 0xC7) == 0xC4;
}

constexpr int kLoadA = 0x3E;
constexpr int kRst28 = 0xEF;
// An LD A,n with a greater n before RST 28h is not taken for a supervisor call.
constexpr int kHighestSvc = 0x7F;
// What trs_launch_dos_call() gives for a supervisor call.
constexpr int kSvcCall = 0x28;

struct NamedFile {
    std::string path;
    FileKind kind;
};

// Leaves *kind untouched when it returns false, so the caller may use it only after true.
bool kind_of(const std::string& path, FileKind* kind)
{
    const size_t dot = path.rfind('.');
    // A slash after the last dot means that the dot belongs to a folder: in "/disks.old/game" the
    // file itself has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return false;
    }
    for (const KindRule& rule : kKinds) {
        if (strcasecmp(path.c_str() + dot, rule.extension) == 0) {
            *kind = rule.kind;
            return true;
        }
    }
    return false;
}

// Reading stops once the text has passed kScriptMaxBytes, by at most one buffer, so that an
// endless input cannot fill the memory. Stopping there still returns true; only a read error gives
// false.
bool read_whole(FILE* file, std::string* text)
{
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        text->append(buffer, got);
        if (text->size() > kScriptMaxBytes) {
            break;
        }
    }
    return !ferror(file);
}

bool read_file(const std::string& path, std::string* text, std::string* why)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *why = strerror(errno);
        return false;
    }
    const bool ok = read_whole(file, text);
    *why = ok ? "" : strerror(errno);
    // The file is closed after the reason has been taken from errno, because fclose() may change
    // errno.
    fclose(file);
    return ok;
}

// What seconds and number mean depends on the operation: the READY steps below pass their time
// limit in seconds and their READY_ flags in number.
ScriptCommand step(ScriptOp op, const std::string& text = "", double seconds = 0, int number = 0)
{
    ScriptCommand command;
    command.op = op;
    command.text = text;
    command.seconds = seconds;
    command.number = number;
    return command;
}

// The typist takes a line end for ENTER.
ScriptCommand typing(const std::string& text)
{
    ScriptCommand command = step(ScriptOp::TYPE);
    command.typed.push_back(TypedPiece{text, -1});
    return command;
}

// A listing's lines as typed: line ends become ENTER, blank lines and
// trailing blanks go.
std::string listing_text(const std::string& listing)
{
    // CR, LF and CR LF files all come out alike, because the empty line between a CR and its LF is
    // dropped as blank. For example "10 CLS  \r\n\r\n20 END" becomes "10 CLS\n20 END\n".
    std::string typed;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find_first_of("\r\n", start);
        // A last line without a line end is taken up to the end of the text; start then moves past
        // the size and the loop ends.
        if (end == std::string::npos) {
            end = listing.size();
        }
        std::string line = listing.substr(start, end - start);
        const size_t last = line.find_last_not_of(" \t");
        // A line of blanks only has no last character to keep, so it is erased from 0 and then
        // skipped as empty.
        line.erase(last == std::string::npos ? 0 : last + 1);
        if (!line.empty()) {
            typed += line + "\n";
        }
        start = end + 1;
    }
    return typed;
}

// The program and tape pointers point into the vector given to sort_files(), so that vector must
// outlive the plan and must not grow after the sorting. The floppies and hard disks are copies.
struct Plan {
    std::vector<NamedFile> floppies, hards;
    const NamedFile* program = nullptr;
    const NamedFile* tape = nullptr;
};

bool sort_files(const std::vector<NamedFile>& files, Plan* plan)
{
    for (const NamedFile& file : files) {
        switch (file.kind) {
        case FileKind::FLOPPY: plan->floppies.push_back(file); break;
        case FileKind::HARD: plan->hards.push_back(file); break;
        case FileKind::PROGRAM:
        case FileKind::LISTING:
            // A .cmd and a .bas file exclude each other as two of the same kind do, since only one
            // of them can be started.
            if (plan->program) {
                error("%s and %s: name one program or listing to run", plan->program->path.c_str(), file.path.c_str());
                return false;
            }
            plan->program = &file;
            break;
        case FileKind::TAPE:
            if (plan->tape) {
                error("%s and %s: name one tape", plan->tape->path.c_str(), file.path.c_str());
                return false;
            }
            plan->tape = &file;
            break;
        }
    }
    // Checked here because insert_images() uses the position in these lists directly as the drive
    // or unit number.
    if (plan->floppies.size() > 8 || plan->hards.size() > 4) {
        error("there are 8 floppy drives and 4 hard-disk units");
        return false;
    }
    return true;
}

// Stops at the first file that is of an unknown kind or cannot be read, with its message said, so
// that the machine does not start with part of what was asked for.
bool named_files(std::vector<NamedFile>* files)
{
    for (const std::string& path : trs_run_request.files) {
        FileKind kind;
        if (!kind_of(path, &kind)) {
            error("%s: kalomi does not know this kind of file (it runs %s, and reads .t8c and .t8s)", path.c_str(),
                  kKindList);
            return false;
        }
        if (access(path.c_str(), R_OK) != 0) {
            error("%s: %s", path.c_str(), strerror(errno));
            return false;
        }
        files->push_back({path, kind});
    }
    return true;
}

// Whether an image went in is judged by asking the drive for its file name afterwards: an empty
// name means that it did not. Each path is copied first because the insert calls take a writable
// name.
bool insert_images(const Plan& plan)
{
    for (size_t i = 0; i < plan.floppies.size(); i++) {
        std::string name = plan.floppies[i].path;
        trs_disk_insert(static_cast<int>(i), name.data());
        if (!trs_disk_getfilename(static_cast<int>(i))[0]) {
            return false;
        }
    }
    for (size_t i = 0; i < plan.hards.size(); i++) {
        std::string name = plan.hards[i].path;
        trs_hard_attach(static_cast<int>(i), name.data());
        if (!trs_hard_getfilename(static_cast<int>(i))[0]) {
            return false;
        }
    }
    if (plan.tape) {
        std::string name = plan.tape->path;
        trs_cassette_insert(name.data());
        return trs_cassette_getfilename()[0] != '\0';
    }
    return true;
}

// The program is read here only to check it. The LOAD_CMD step carries the path, and
// trs_launch_call_cmd() reads the file again when that step is reached.
bool plan_program(const Plan& plan, std::vector<ScriptCommand>* steps)
{
    const bool dos = !plan.floppies.empty();
    const std::string& path = plan.program->path;
    CmdProgram program;
    std::string why;
    if (!trs_launch_read_cmd(path.c_str(), &program, &why)) {
        error("%s: %s", path.c_str(), why.c_str());
        return false;
    }
    const int call = trs_launch_dos_call(program, trs_model);
    // With a floppy named, a DOS call is no reason to refuse the program, whatever the disk holds.
    if (!dos && call >= 0) {
        char where[48];
        snprintf(where, sizeof where, call == kSvcCall ? "its supervisor calls, RST 28h" : "at %04Xh", call);
        error("%s calls the DOS (%s): it needs a DOS; name a DOS disk with it (kalomi DOS.dsk %s)", path.c_str(),
              where, path.c_str());
        return false;
    }
    // A ROM that never shows a prompt (a built-in one, or one of the user's
    // that asks nothing) does not keep the program from starting.
    const int without_dos = READY_OPTIONAL | READY_SKIP_BUILTIN;
    steps->push_back(step(ScriptOp::READY, "", kLaunchPromptSeconds, dos ? 0 : without_dos));
    steps->push_back(step(ScriptOp::LOAD_CMD, path));
    return true;
}

bool plan_listing(const Plan& plan, std::vector<ScriptCommand>* steps)
{
    std::string listing, why;
    if (!read_file(plan.program->path, &listing, &why)) {
        error("%s: %s", plan.program->path.c_str(), why.c_str());
        return false;
    }
    steps->push_back(step(ScriptOp::READY, "", kLaunchPromptSeconds, plan.floppies.empty() ? READY_NEEDS_BASIC : 0));
    // With a floppy the first READY is for the DOS. BASIC is then typed at its prompt, and a
    // second READY has to come before the listing, which would otherwise be typed while BASIC is
    // still starting.
    if (!plan.floppies.empty()) {
        steps->push_back(typing("BASIC\n"));
        steps->push_back(step(ScriptOp::READY, "", kLaunchPromptSeconds));
    }
    steps->push_back(typing(listing_text(listing)));
    steps->push_back(typing("RUN\n"));
    return true;
}

// A tape that cannot be read keeps the default TapeInfo, whose kind is UNKNOWN, and so takes the
// CLOAD way below.
void plan_tape(const Plan& plan, std::vector<ScriptCommand>* steps)
{
    std::string bytes, why;
    TapeInfo tape;
    if (read_file(plan.tape->path, &bytes, &why)) {
        tape = trs_launch_tape_info(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    steps->push_back(step(ScriptOp::READY, tape.slow ? "L" : "", kLaunchPromptSeconds, READY_NEEDS_BASIC));
    // SYSTEM shows the same "*?" prompt twice: first to ask for the name, with up to 30 emulated
    // seconds to appear, then again once the tape is in memory, with up to 900. The "/" starts the
    // program at the address the tape gave.
    if (tape.kind == TapeKind::SYSTEM) {
        steps->push_back(typing("SYSTEM\n"));
        steps->push_back(step(ScriptOp::WAIT_NEW, "*?", kLaunchPromptSeconds));
        steps->push_back(typing(tape.name + "\n"));
        steps->push_back(step(ScriptOp::WAIT_NEW, "*?", kLaunchTapeSeconds));
        steps->push_back(typing("/\n"));
    } else {
        // Tapes of UNKNOWN kind come here too. A WAV file is one: it begins with the R of RIFF,
        // 0x52, which is neither leader nor sync byte.
        steps->push_back(typing("CLOAD\n"));
        steps->push_back(step(ScriptOp::WAIT_NEW, "Ready", kLaunchTapeSeconds));
        steps->push_back(typing("RUN\n"));
    }
}

bool read_script(std::vector<ScriptCommand>* commands)
{
    const std::string& name = trs_run_request.script;
    const bool from_stdin = name == "-";
    const char* shown = from_stdin ? "standard input" : name.c_str();
    std::string text, why;
    const bool read = from_stdin ? read_whole(stdin, &text) : read_file(name, &text, &why);
    if (!read) {
        // read_whole() gives no reason text, so for standard input the reason comes from errno;
        // for a named file read_file() has already put it in why.
        error("cannot read the script %s: %s", shown, from_stdin ? strerror(errno) : why.c_str());
        return false;
    }
    ScriptError fault;
    if (!trs_script_read(text.data(), text.size(), commands, &fault)) {
        if (fault.line > 0) {
            error("%s, line %d: %s", shown, fault.line, fault.message.c_str());
        } else {
            error("%s: %s", shown, fault.message.c_str());
        }
        return false;
    }
    return trs_script_check_files(*commands, shown);
}

// On a DOS the text waits for its prompt (a disk that shows none gets it
// after kLaunchTypeWaitSeconds).
bool type_request(const Plan& plan, std::vector<ScriptCommand>* steps)
{
    if (trs_run_request.type_text.empty()) {
        return true;
    }
    // With a program or listing the steps planned before this already wait for a prompt, and
    // without a floppy there is no DOS to wait for.
    if (!plan.floppies.empty() && !plan.program) {
        steps->push_back(step(ScriptOp::READY, "", kLaunchTypeWaitSeconds, READY_OPTIONAL));
    }
    ScriptCommand command = step(ScriptOp::TYPE);
    std::string why;
    if (!trs_script_read_typed(trs_run_request.type_text, &command.typed, &why)) {
        error("-type: %s", why.c_str());
        return false;
    }
    steps->push_back(command);
    return true;
}

}  // namespace

// Skips the leader, takes the speed from the sync byte and the kind from what follows. The bytes
// 00 00 A5 55 "GAME" and two blanks give a slow SYSTEM tape named GAME. Data too short or of
// another form leaves the kind UNKNOWN.
TapeInfo trs_launch_tape_info(const unsigned char* bytes, size_t size)
{
    TapeInfo info;
    size_t at = 0;
    while (at < size && (bytes[at] == 0x00 || bytes[at] == 0x55)) {
        at++;
    }
    if (at >= size || (bytes[at] != 0xA5 && bytes[at] != 0x7F)) {
        return info;
    }
    info.slow = bytes[at] == 0xA5;
    at++;
    // Three D3 bytes after the sync open a BASIC tape; a single 55 followed by a six-character
    // name opens a SYSTEM tape. Both tests check the size before they read.
    if (at + 3 <= size && bytes[at] == 0xD3 && bytes[at + 1] == 0xD3 && bytes[at + 2] == 0xD3) {
        info.kind = TapeKind::BASIC;
    } else if (at + 7 <= size && bytes[at] == 0x55) {
        info.kind = TapeKind::SYSTEM;
        for (size_t i = 1; i <= 6; i++) {
            const unsigned char c = bytes[at + i];
            if (c > 0x20 && c < 0x7F) {
                info.name += static_cast<char>(c);
            }
        }
        // The SYSTEM steps have to type a name, so a tape whose name has no printable character
        // cannot go that way.
        if (info.name.empty()) {
            info.kind = TapeKind::UNKNOWN;
        }
    }
    return info;
}

bool trs_launch_read_cmd(const char* path, CmdProgram* program, std::string* why)
{
    FILE* file = fopen(path, "rb");
    if (!file) {
        *why = strerror(errno);
        return false;
    }
    // Both images cover the whole 16-bit address space and start at zero, so that loaded marks
    // just the bytes this file brought.
    program->memory.assign(65536, 0);
    program->loaded.assign(65536, 0);
    const int result = load_cmd(file, program->memory.data(), program->loaded.data(), 0, nullptr, -1, nullptr,
                                &program->entry, 0);
    fclose(file);
    if (result != LOAD_CMD_OK) {
        *why = "not a CMD program (a load module of load blocks and a transfer address)";
        return false;
    }
    if (program->entry < 0) {
        *why = "the program has no transfer address to start it at";
        return false;
    }
    return true;
}

int trs_launch_dos_call(const CmdProgram& program, int model)
{
    const auto loaded = [&](int address) { return address < 65536 && program.loaded[address] != 0; };
    for (int at = 0; at + 2 < 65536; at++) {
        // All three bytes must come from the file, so that no call is pieced together across a gap
        // between load blocks.
        if (!loaded(at) || !loaded(at + 1) || !loaded(at + 2)) {
            continue;
        }
        const int opcode = program.memory[at];
        const int operand = program.memory[at + 1];
        if (model >= MODEL_4 && opcode == kLoadA && operand <= kHighestSvc && program.memory[at + 2] == kRst28) {
            return kSvcCall;
        }
        // The Z80 stores the low byte of an address first: 2D 40 is 402Dh.
        const int target = operand | (program.memory[at + 2] << 8);
        if (model < MODEL_4 && jumps_or_calls(opcode)) {
            for (const DosEntry& entry : kDosEntries) {
                if (entry.address == target) {
                    return target;
                }
            }
        }
    }
    return -1;
}

int trs_launch_call_cmd(const char* path, std::string* why)
{
    CmdProgram program;
    if (!trs_launch_read_cmd(path, &program, why)) {
        *why = std::string(path) + ": " + *why;
        return -1;
    }
    // Only bytes the file loaded are stored; memory in the gaps between its blocks keeps what the
    // ROM or the DOS has there. The file has been read and checked in full before the first store.
    for (int address = 0; address < 65536; address++) {
        if (program.loaded[address]) {
            mem_write(address, program.memory[address]);
        }
    }
    // Does what a CALL does: the current PC goes on the stack, so a RET in the program goes back
    // to where the machine was waiting. The cast keeps SP within 16 bits, so 0000h becomes FFFEh.
    z80_state.sp.word = static_cast<Ushort>(z80_state.sp.word - 2);
    mem_write_word(z80_state.sp.word, z80_state.pc.word);
    z80_state.pc.word = static_cast<Ushort>(program.entry);
    return 0;
}

// Plans and checks everything first and inserts images last, so a refusal by any check leaves the
// drives as they were. The steps run in the order built: the program, listing or tape, then the
// -type text, then the script.
int trs_launch_prepare(void)
{
    // A script or a text that is not there would leave an unattended run
    // waiting for ever in a window.
    if (!trs_run_request.missing_value.empty()) {
        error("option %s needs a value", trs_run_request.missing_value.c_str());
        return -1;
    }
    std::vector<NamedFile> files;
    Plan plan;
    if (!named_files(&files) || !sort_files(files, &plan)) {
        return -1;
    }
    std::vector<ScriptCommand> steps;
    if (plan.program && plan.program->kind == FileKind::PROGRAM && !plan_program(plan, &steps)) {
        return -1;
    }
    if (plan.program && plan.program->kind == FileKind::LISTING && !plan_listing(plan, &steps)) {
        return -1;
    }
    // Next to a program, a listing or a floppy the tape is only inserted, by insert_images(), and
    // it is left to the user or the script to load it.
    if (plan.tape && !plan.program && plan.floppies.empty()) {
        plan_tape(plan, &steps);
    }
    if (!type_request(plan, &steps)) {
        return -1;
    }
    std::vector<ScriptCommand> script;
    if (!trs_run_request.script.empty() && !read_script(&script)) {
        return -1;
    }
    if (!insert_images(plan)) {
        return -1;
    }
    steps.insert(steps.end(), script.begin(), script.end());
    const bool scripted = !trs_run_request.script.empty();
    // Running out of commands ends the program only for a script without a window. A failing
    // command ends it for any script and for any run without a window.
    trs_script_load(steps, trs_run_headless() && scripted, scripted || trs_run_headless());
    return 0;
}
