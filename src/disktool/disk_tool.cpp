// The commands of kalomi-disk: makes and inspects disk images outside the emulator, with
// the emulator's own code: the blank-image creators, the format
// recognition and the write protectors.
//
// Usage: kalomi-disk new FILE [--force] [format options]
//        kalomi-disk info FILE
//        kalomi-disk protect FILE | unprotect FILE
//        kalomi-disk dir|get|put|kill IMAGE ... (disk_files.cpp)
// Exit status 0 on success, 1 when the operation fails, 2 for a command line
// that cannot be understood; every failure is named on standard error.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/media_file.h"
#include "disktool/disk_tool.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "storage/trs_mkdisk.h"

namespace {

// Turns a kalomi-disk command line into work on an image and an exit status. disk_tool_main calls
// run_command, which hands the whole line to disk_files_main when its first word is a file
// command, and otherwise parses it into Options for new, info, protect and unprotect. The
// emulator's image functions do the work; the code here decides beforehand what may be asked of
// them and looks at the file afterwards. Creating a file claims its name first, and changing the
// protection ends with a look at the file's mode and flag byte. Standard output is flushed last,
// so that lost output can still turn success into failure.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char kUsageText[] =
    "usage: kalomi-disk COMMAND FILE [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  new FILE        make a blank image; its format follows the name's extension:\n"
    "                  .dsk or .jv1 JV1, .jv3 JV3, .dmk DMK, .hdv hard disk\n"
    "  info FILE       print the image's format, geometry and write protection\n"
    "  protect FILE    write protect the image (file permissions and the image's flag)\n"
    "  unprotect FILE  make the image writable again\n"
    "\n"
    "files inside a DOS disk (LDOS 5, TRSDOS 6 and LS-DOS 6, on JV1, JV3 and DMK images):\n"
    "  dir IMAGE                 list the disk's files with their sizes, attributes and dates\n"
    "  get IMAGE NAME [HOSTFILE] copy a file out, byte exact (HOSTFILE - is standard output;\n"
    "                            without one, NAME/EXT becomes name.ext)\n"
    "  get IMAGE --all [FOLDER]  copy every file out into the folder (made when missing)\n"
    "  put IMAGE HOSTFILE [NAME] copy a host file in (name.ext becomes NAME/EXT)\n"
    "  put IMAGE --tools         place IMPORT/CMD and EXPORT/CMD, built for the disk's DOS:\n"
    "                            in the guest, IMPORT hostfile [filespec] and\n"
    "                            EXPORT filespec [hostfile] copy files through the emulator\n"
    "  kill IMAGE NAME           remove a file (del is the same)\n"
    "\n"
    "options of get: --force     replace host files that exist\n"
    "options of put: --replace   replace a DOS file of the same name\n"
    "                --lrl N     the logical record length, 1 to 256 (256)\n"
    "                --date MM/DD/YY  the file's date (today's where the DOS can keep it)\n"
    "put and kill change the image only when the whole change succeeds; they refuse\n"
    "write-protected images, unknown DOSes, damaged directories and images that a\n"
    "running emulator holds in a drive.\n"
    "\n"
    "options of new:\n"
    "  --force                   replace an existing file\n"
    "  DMK:       --sides 1|2 (2), --density single|double (double),\n"
    "             --eight-inch (5-inch otherwise), --ignore-density\n"
    "  hard disk: --cylinders N (202), --sectors N per cylinder (256),\n"
    "             --granules N per track (8), --dir-cylinder N (1)\n"
    "\n"
    "A blank floppy image has no tracks yet: format it with the guest's FORMAT\n"
    "program. --help prints this text.\n";

enum class Format { JV1, JV3, DMK, HARD, UNKNOWN };

struct Extension {
    const char* suffix;
    Format format;
};
constexpr Extension kExtensions[] = {
    {".dsk", Format::JV1}, {".jv1", Format::JV1}, {".jv3", Format::JV3},
    {".dmk", Format::DMK}, {".hdv", Format::HARD},
};

// What parse gathers from the command line. A number left at -1 was not given; create passes it on
// as it stands, and run_new counts missing sectors as 256.
struct Options {
    std::string command;
    std::string file;
    bool force = false;
    int sides = -1;
    int density = -1;
    bool eight = false;
    bool ignden = false;
    int cylinders = -1;
    int sectors = -1;
    int granules = -1;
    int directory = -1;
    std::vector<std::string> dmk_options;   // as given, to refuse them for other formats
    std::vector<std::string> hard_options;
};

int usage_error(const std::string& message)
{
    fprintf(stderr, "kalomi-disk: %s\n(kalomi-disk --help lists the commands and options)\n", message.c_str());
    return kUsage;
}

// Compares the end of the name without regard to case, so GAME.DSK is a JV1 image. The name must
// be longer than the suffix: a name that is just ".dsk" gives UNKNOWN.
Format format_of(const std::string& name)
{
    for (const Extension& e : kExtensions) {
        const size_t length = strlen(e.suffix);
        if (name.size() > length && strcasecmp(name.c_str() + name.size() - length, e.suffix) == 0) {
            return e.format;
        }
    }
    return Format::UNKNOWN;
}

// Leaves value untouched when it fails. A leading sign is refused, so that a plain -1 cannot pass
// for the mark of an option not given.
bool parse_count(const std::string& text, int& value)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    // strtol sets errno on overflow but does not clear it on success, so an old error would be
    // taken for this number's.
    errno = 0;
    char* end = nullptr;
    const long number = strtol(text.c_str(), &end, 10);
    // end stops at the first character that is no digit: 12x fails here, and so does abc, where
    // end stays at the start. The INT_MAX test has to come before the narrowing cast below.
    if (errno != 0 || *end != '\0' || number > INT_MAX) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// One option with a value; `i` moves past the value when it is the next
// argument. Returns an error text, empty when the option was understood.
std::string take_value(int argc, char** argv, int& i, const std::string& name, std::string& value)
{
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    // In --sides=2 the value is part of the argument, so i stays where it is. An empty value, as
    // in --sides=, passes here and is refused by the caller's own check.
    if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        return "";
    }
    if (i + 1 >= argc) {
        return name + " needs a value";
    }
    // The next argument is taken whatever it looks like: --sides --force yields the value
    // "--force", which parse_count then refuses.
    value = argv[++i];
    return "";
}

// Tries the flags, then the numbers, then --density, and returns an empty text on a match. An
// option that suits one format is also noted in that format's list, from which run_new refuses it
// for the others; --force has no list because it goes with any format.
std::string parse_option(int argc, char** argv, int& i, Options& o)
{
    const std::string arg = argv[i];
    const std::string name = arg.substr(0, arg.find('='));
    const bool has_value = arg.find('=') != std::string::npos;
    struct Flag {
        const char* name;
        bool* target;
        std::vector<std::string>* group;
    };
    const Flag flags[] = {
        {"--force", &o.force, nullptr},
        {"--eight-inch", &o.eight, &o.dmk_options},
        {"--ignore-density", &o.ignden, &o.dmk_options},
    };
    for (const Flag& f : flags) {
        if (name == f.name) {
            if (has_value) {
                return name + " takes no value";
            }
            *f.target = true;
            if (f.group) {
                f.group->push_back(name);
            }
            return "";
        }
    }
    struct Number {
        const char* name;
        int* target;
        std::vector<std::string>* group;
    };
    const Number numbers[] = {
        {"--sides", &o.sides, &o.dmk_options},
        {"--cylinders", &o.cylinders, &o.hard_options},
        {"--sectors", &o.sectors, &o.hard_options},
        {"--granules", &o.granules, &o.hard_options},
        {"--dir-cylinder", &o.directory, &o.hard_options},
    };
    std::string value;
    for (const Number& n : numbers) {
        if (name == n.name) {
            const std::string problem = take_value(argc, argv, i, name, value);
            if (!problem.empty()) {
                return problem;
            }
            if (!parse_count(value, *n.target)) {
                return name + " needs a whole number from 0 up, not \"" + value + "\"";
            }
            n.group->push_back(name);
            return "";
        }
    }
    if (name == "--density") {
        const std::string problem = take_value(argc, argv, i, name, value);
        if (!problem.empty()) {
            return problem;
        }
        if (value == "single" || value == "sd") {
            // 1 and 2 are the values create hands to the DMK creator; without the option density
            // stays -1.
            o.density = 1;
        } else if (value == "double" || value == "dd") {
            o.density = 2;
        } else {
            return "--density is single or double, not \"" + value + "\"";
        }
        o.dmk_options.push_back(name);
        return "";
    }
    return "unknown option " + arg;
}

// Options may stand before, between or after the words. The words must come to exactly two, the
// command and the file; whether the command exists is left to run_command.
std::string parse(int argc, char** argv, Options& o)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; i++) {
        // A bare "--" and anything with a single dash count as words, so a file name may begin
        // with one dash.
        if (strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0') {
            const std::string problem = parse_option(argc, argv, i, o);
            if (!problem.empty()) {
                return problem;
            }
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.empty()) {
        return "no command given";
    }
    o.command = words[0];
    if (words.size() < 2) {
        return o.command + ": no file named";
    }
    if (words.size() > 2) {
        return "one file at a time: \"" + words[2] + "\" is one too many";
    }
    o.file = words[1];
    return "";
}

// Creates the file only if it does not exist, so that an image the user
// has is never replaced without --force.
bool claim_new_file(const std::string& file)
{
    // O_EXCL makes the test and the creation one step: a file that another program creates at the
    // same moment is reported as existing rather than overwritten.
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
        if (errno == EEXIST) {
            fprintf(stderr, "kalomi-disk: %s exists; use --force to replace it\n", file.c_str());
        } else {
            fprintf(stderr, "kalomi-disk: cannot create %s: %s\n", file.c_str(), strerror(errno));
        }
        return false;
    }
    // The empty file stays behind and holds the name until create is called with it.
    close(fd);
    return true;
}

// Returns the creator's own result; run_new takes 0 as success and anything else as failure.
int create(const Options& o, Format format)
{
    // The copy supplies a writable buffer, which data() on the const Options would not.
    std::string name = o.file;
    switch (format) {
    case Format::JV1:
        return trs_create_blank_jv1(name.data());
    case Format::JV3:
        return trs_create_blank_jv3(name.data());
    case Format::DMK:
        return trs_create_blank_dmk(name.data(), o.sides, o.density, o.eight, o.ignden);
    // This is the hard-disk case. UNKNOWN does not get here, since run_new returns before it calls
    // create.
    default:
        return trs_create_blank_hard(name.data(), o.cylinders, o.sectors, o.granules, o.directory);
    }
}

// Chooses the message from the format and the creator's result. A result of -1 is explained as bad
// geometry for a hard disk, and for a DMK only if the sides given are neither 1 nor 2. In the
// other cases errno supplies the reason, which works because run_new cleared it just before
// create.
void explain_failure(const Options& o, Format format, int result)
{
    if (format == Format::DMK && result == -1 && o.sides != -1 && o.sides != 1 && o.sides != 2) {
        fprintf(stderr, "kalomi-disk: a DMK image has 1 or 2 sides, not %d\n", o.sides);
    } else if (format == Format::HARD && result == -1) {
        fprintf(stderr,
                "kalomi-disk: unusable hard-disk geometry: it takes 3 to 256 cylinders, 4 to 256 sectors per "
                "cylinder, 1 to 8 granules per track that divide the sectors into at most 32 each, and a "
                "directory cylinder from 1 to the cylinders less one\n");
    } else {
        fprintf(stderr, "kalomi-disk: cannot write %s%s%s\n", o.file.c_str(), errno ? ": " : "",
                errno ? strerror(errno) : "");
    }
}

// Says so when a running emulator holds the image in a drive for writing.
// Only a check: the tool's own drive (the protector's) then takes the lock.
bool held_by_a_drive(const std::string& file)
{
    if (!MediaClaim(file.c_str()).in_use) {
        return false;
    }
    fprintf(stderr, "kalomi-disk: %s\n", disk_in_use_text(file).c_str());
    return true;
}

// The format and its options are checked before the file is touched, so a command line that is
// refused leaves no empty file behind.
int run_new(const Options& o)
{
    const Format format = format_of(o.file);
    if (format == Format::UNKNOWN) {
        return usage_error("cannot tell the format from the name " + o.file +
                           ": end it in .dsk or .jv1 (JV1), .jv3, .dmk or .hdv (hard disk)");
    }
    if (!o.dmk_options.empty() && format != Format::DMK) {
        return usage_error(o.dmk_options[0] + " is for DMK images only");
    }
    if (!o.hard_options.empty() && format != Format::HARD) {
        return usage_error(o.hard_options[0] + " is for hard-disk images only");
    }
    // Remembers whether this run created the file. If so, a failed creation may delete it; with
    // --force the name may have belonged to an image of the user's, so it is left in place.
    const bool made_here = !o.force;
    if (made_here && !claim_new_file(o.file)) {
        return kFailed;
    }
    // A file claimed a moment ago is new, so the question matters only for one that --force may
    // overwrite.
    if (!made_here && held_by_a_drive(o.file)) {
        return kFailed;
    }
    // Lets explain_failure tell an error of this creation from an older one.
    errno = 0;
    const int result = create(o, format);
    if (result != 0) {
        explain_failure(o, format, result);
        if (made_here) {
            unlink(o.file.c_str());
        }
        return kFailed;
    }
    // Made as asked, for whatever else may use it, but not for this emulator.
    const int sectors = o.sectors == -1 ? 256 : o.sectors;
    // With 48 sectors, 48 % 32 is 16: the image is kept, the warning is printed, and the status is
    // still 0. The description below is skipped then.
    if (format == Format::HARD && sectors % 32 != 0) {
        fprintf(stderr, "kalomi-disk: warning: made %s, but the emulated controller uses only images of 32, "
                        "64, ... 256 sectors per cylinder, not %d\n", o.file.c_str(), sectors);
        return 0;
    }
    // The finished image goes through the same recognition as the info command, so one that cannot
    // be recognised counts as a failure.
    return trs_describe_image(o.file.c_str(), stdout, stderr) == IMAGE_UNUSABLE ? kFailed : 0;
}

// The protection the protector should have left: the file's write
// permission and the image's own flag.
bool protection_holds(const std::string& file, int kind, int type, bool writeprot)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        return false;
    }
    // Protecting must have cleared these bits, while unprotecting needs just the owner's bit set.
    // Mode 0464 still lets the group write, so it fails as protected for a floppy image but passes
    // for a hard disk.
    const mode_t bits = kind == IMAGE_HARD ? S_IWUSR : (S_IWUSR | S_IWGRP | S_IWOTH);
    if (writeprot ? (st.st_mode & bits) != 0 : (st.st_mode & S_IWUSR) == 0) {
        return false;
    }
    // Stays -1 for a floppy type without a flag byte here, such as JV1; the permissions alone then
    // decide.
    long at = -1;
    int flag_mask = 0xFF;
    int protected_value = 0;
    if (kind == IMAGE_HARD) {
        // Just the top bit of this header byte is compared; the mask keeps the other seven out of
        // the verdict.
        at = offsetof(ReedHardHeader, flag1);
        flag_mask = 0x80;
        protected_value = 0x80;
    } else if (type == DISK_JV3) {
        at = JV3_WPBYTE;
        // The JV3 byte works the other way round from the DMK one: zero means protected and any
        // other value writable.
        protected_value = 0x00;
    } else if (type == DISK_DMK) {
        at = DMK_WRITEPROT;
        protected_value = 0xFF;
    }
    if (at < 0) {
        return true;
    }
    FILE* f = fopen(file.c_str(), "rb");
    int value = EOF;
    if (f && fseek(f, at, SEEK_SET) == 0) {
        value = getc(f);
    }
    if (f) {
        fclose(f);
    }
    // A byte that cannot be read fails in both directions. Otherwise "is protected" must equal
    // what was asked: a JV3 byte of 0x00 holds after protect and fails after unprotect.
    return value != EOF && ((value & flag_mask) == protected_value) == writeprot;
}

// Gives the likely reason for the message of run_protect. Root is left out of the owner test
// because ownership does not stop root from changing a file's mode.
std::string owner_note(const std::string& file)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        return strerror(errno);
    }
    if (geteuid() != 0 && st.st_uid != geteuid()) {
        return "the file belongs to another user";
    }
    return "the folder or the file system may be read-only";
}

// Recognises the image first, since its kind decides between the hard-disk calls and the floppy
// calls, then puts it in drive 0 just long enough to change the protection.
int run_protect(const Options& o, bool writeprot)
{
    if (held_by_a_drive(o.file)) {
        return kFailed;
    }
    const int kind = trs_describe_image(o.file.c_str(), nullptr, stderr);
    if (kind == IMAGE_UNUSABLE) {
        return kFailed;
    }
    std::string name = o.file;
    int type = DISK_NONE;
    if (kind == IMAGE_HARD) {
        trs_hard_attach(0, name.data());
        trs_protect_hard(0, writeprot);
        trs_hard_remove(0);
    } else {
        trs_disk_insert(0, name.data());
        // The type has to be asked for while the image is in the drive; protection_holds needs it
        // to find the flag byte.
        type = trs_disk_getdisktype(0);
        trs_protect_disk(0, writeprot);
        trs_disk_remove(0);
    }
    // The calls above report nothing back here, so success is judged from the file itself once it
    // has left the drive.
    if (!protection_holds(o.file, kind, type, writeprot)) {
        fprintf(stderr, "kalomi-disk: could not %s %s: its permissions or its flag could not be changed (%s)\n",
                writeprot ? "write protect" : "unprotect", o.file.c_str(), owner_note(o.file).c_str());
        return kFailed;
    }
    printf("%s: %s\n", o.file.c_str(), writeprot ? "write protected" : "writable");
    return 0;
}

}  // namespace

// Stands outside the unnamed namespace because the tool's other files use it through the header.
std::string disk_in_use_text(const std::string& path)
{
    return path + " is in use: another program (an emulator with it in a drive) is writing to it; take it out of "
                  "its drive first";
}

namespace {

int run_command(int argc, char** argv)
{
    // A file-size limit then fails a write with a message instead of ending the tool.
    trs_media_survive_size_limit();
    // Help wins wherever it stands, even in the place of a value: new x.dmk --sides --help prints
    // the text and creates nothing.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(kUsageText, stdout);
            return 0;
        }
    }
    // Has to run before parse, which would call the file commands' own options, such as --replace,
    // unknown.
    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--", 2) != 0) {
            if (disk_files_command(argv[i])) {
                return disk_files_main(argc, argv);
            }
            // Only the first word can be the command, so info get describes a file named get. In
            // --sides 2 new x.dmk the first word found is 2, which is no file command, and parse
            // sorts the line out.
            break;
        }
    }
    Options o;
    const std::string problem = parse(argc, argv, o);
    if (!problem.empty()) {
        return usage_error(problem);
    }
    // parse accepts these options with any command, so they are refused here, before the command
    // starts work.
    if (o.command != "new" && (o.force || !o.dmk_options.empty() || !o.hard_options.empty())) {
        return usage_error("the options are for the new command only");
    }
    // These report on the image themselves.
    trs_set_error_quiet(true);
    if (o.command == "new") {
        return run_new(o);
    }
    if (o.command == "info") {
        return trs_describe_image(o.file.c_str(), stdout, stderr) == IMAGE_UNUSABLE ? kFailed : 0;
    }
    if (o.command == "protect" || o.command == "unprotect") {
        return run_protect(o, o.command == "protect");
    }
    return usage_error("unknown command \"" + o.command + "\"");
}

}  // namespace

// A listing or a description that could not be written is no success.
int disk_tool_main(int argc, char** argv)
{
    program_name = "kalomi-disk";
    const int status = run_command(argc, argv);
    // Cleared so that the message below does not report an error left over from the command.
    errno = 0;
    // ferror also catches a write that failed earlier, when the final flush itself has nothing
    // left to report. A status that already tells of a failure is kept.
    if ((fflush(stdout) != 0 || ferror(stdout)) && status == 0) {
        fprintf(stderr, "kalomi-disk: cannot write the standard output: %s\n", errno ? strerror(errno) : "write error");
        return kFailed;
    }
    return status;
}
