// The commands of kalomi-disk on the files inside a DOS disk image:
//
//   dir IMAGE                         the disk's directory
//   get IMAGE NAME [HOSTFILE]         a file out, byte exact
//   get IMAGE --all [FOLDER]          every file out into a folder
//   put IMAGE HOSTFILE [NAME]         a host file in (--replace, --lrl N, --date MM/DD/YY)
//   put IMAGE --tools                 IMPORT/CMD and EXPORT/CMD in, built for the disk's DOS
//   kill IMAGE NAME (or del)          a file removed
//
// put and kill build the changed image in memory and replace the file only
// when the whole change has succeeded.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/media_file.h"
#include "disktool/disk_tool.h"
#include "disktool/guest_programs.h"
#include "dosfs/dos_fs.h"
#include "dosfs/dos_image.h"

namespace {

// Exit statuses: 1 for work that could not be done, 2 for a command line that makes no sense.
// Success is a plain 0.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Filled by parse() and only read after that. The defaults also mean "not given":
// disk_files_main() compares lrl with 256 and date with the empty string to see whether an option
// of put was used.
struct FileOptions {
    std::vector<std::string> words;  // the command, the image, then names
    bool all = false;
    bool force = false;
    bool replace = false;
    bool tools = false;
    int lrl = 256;
    std::string date;
};

// Returns the status as well as printing, so an int function can end with "return fail(...)". The
// bool helpers call it for the message alone and return false.
int fail(const std::string& message)
{
    fprintf(stderr, "kalomi-disk: %s\n", message.c_str());
    return kFailed;
}

int usage(const std::string& message)
{
    fprintf(stderr, "kalomi-disk: %s\n(kalomi-disk --help lists the commands and options)\n", message.c_str());
    return kUsage;
}

// Returns an empty string on success, otherwise the text for usage(). Words and options may come
// in any order, and a repeated option keeps its last value.
std::string parse(int argc, char** argv, FileOptions& o)
{
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Arguments of one or two characters are words even when they start with dashes. That lets
        // "-" through as a host file name, which get_one() takes as standard output.
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            o.words.push_back(arg);
            continue;
        }
        // Without an '=' find() gives npos and substr() keeps the whole argument, so "--lrl=80"
        // and "--lrl" both yield the name "--lrl".
        const std::string name = arg.substr(0, arg.find('='));
        std::string value;
        if (name == "--lrl" || name == "--date") {
            if (arg.find('=') != std::string::npos) {
                value = arg.substr(arg.find('=') + 1);
            } else if (i + 1 < argc) {
                // The following argument is consumed whatever it looks like, and the loop goes on
                // after it.
                value = argv[++i];
            } else {
                return name + " needs a value";
            }
        } else if (arg.find('=') != std::string::npos) {
            return name + " takes no value";
        }
        if (name == "--all") {
            o.all = true;
        } else if (name == "--force") {
            o.force = true;
        } else if (name == "--replace") {
            o.replace = true;
        } else if (name == "--tools") {
            o.tools = true;
        } else if (name == "--lrl") {
            char* end = nullptr;
            const long lrl = strtol(value.c_str(), &end, 10);
            // The test for an empty value is needed because strtol() then stops at the terminator,
            // just as it does after a good number. "80x" stops at the x and is refused, and a
            // number too big for a long comes back as LONG_MAX, which the upper limit catches.
            if (value.empty() || *end != '\0' || lrl < 1 || lrl > 256) {
                return "--lrl is a record length from 1 to 256, not \"" + value + "\"";
            }
            o.lrl = static_cast<int>(lrl);
        } else if (name == "--date") {
            // Kept as text, because the years allowed depend on the disk's DOS; put_date() checks
            // it once the disk is mounted.
            o.date = value;
        } else {
            return "unknown option " + arg;
        }
    }
    return "";
}

// Loads the file, then interprets it as a DOS disk. Either failure has already been printed when
// this returns false, so callers just return kFailed. A damaged directory is not a failure here;
// it is left in disk.damage for report_damage().
bool mount(const std::string& path, DosDisk& disk)
{
    DosImage image;
    std::string problem;
    if (!dos_image_load(path, image, problem)) {
        fail(problem);
        return false;
    }
    if (!dos_mount(image, disk, problem)) {
        fail(path + ": " + problem);
        return false;
    }
    return true;
}

void report_damage(const std::string& path, const DosDisk& disk)
{
    for (const std::string& d : disk.damage) {
        fprintf(stderr, "kalomi-disk: %s: damaged directory: %s\n", path.c_str(), d.c_str());
    }
}

// Indexed by month - 1, so a month of 0 has to be sorted out before the lookup.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The disk's "MM/DD/YY" as DIR shows it, "02-May-06"; as it is otherwise.
std::string disk_date(const std::string& text)
{
    int m = 0, d = 0, y = 0;
    char tail;
    // The extra %c catches trailing text: "05/02/06" converts three fields and becomes
    // "02-May-06", while "05/02/06x" converts four and is shown unchanged. The range test on m
    // also keeps the kMonths index within 0 to 11.
    if (sscanf(text.c_str(), "%2d/%2d/%2d%c", &m, &d, &y, &tail) == 3 && m >= 1 && m <= 12 && d >= 1 && d <= 31) {
        char out[16];
        snprintf(out, sizeof out, "%02d-%s-%02d", d, kMonths[m - 1], y);
        return out;
    }
    return text;
}

std::string kilobytes(long bytes)
{
    char text[32];
    snprintf(text, sizeof text, "%.2fK", bytes / 1024.0);
    return text;
}

// Each test adds one character, set or not, so the result is four wide and the columns of the
// listing stay aligned. Attributes 0x48 with flags 0 and owner hash 0x4296 give " SI ".
std::string attributes(const DosFile& f)
{
    std::string a;
    a += (f.flags & 0x40) ? '+' : ' ';
    a += (f.attributes & 0x40) ? 'S' : ' ';
    a += (f.attributes & 0x08) ? 'I' : ' ';
    a += f.owner_hash != 0x4296 ? 'P' : ' ';
    return a;
}

// Indexed by the low three bits of a file's attributes; the eight entries cover every value the
// mask can give.
const char* const kAccess[] = {"FULL", "REMOVE", "RENAME", "WRITE", "UPDATE", "READ", "EXEC", "NONE"};

std::string file_date(const DosFile& f)
{
    // Month 0 means the file has no date and leaves the column empty. A negative hour, tested
    // below, means a date without a time.
    if (f.month == 0) {
        return "";
    }
    char text[32];
    snprintf(text, sizeof text, "%2d-%s-%04d", f.day, kMonths[f.month - 1], f.year);
    std::string out = text;
    if (f.hour >= 0) {
        snprintf(text, sizeof text, " %2d:%02d", f.hour, f.minute);
        out += text;
    }
    return out;
}

// Only reads the image, so it takes no MediaClaim.
int run_dir(const std::string& path)
{
    DosDisk disk;
    if (!mount(path, disk)) {
        return kFailed;
    }
    const DosGeometry& g = disk.geometry;
    const long granule_bytes = 256L * g.sectors_per_granule;
    printf("%s: %s disk \"%s\", dated %s (%s image)\n", path.c_str(), disk.dos.c_str(), disk.name.c_str(),
           disk_date(disk.date).c_str(), dos_image_format_name(disk.image));
    printf("  %d cylinders, %s, %s density, %d sectors per track, granules of %d sectors; directory on cylinder %d\n",
           g.cylinders, g.sides == 2 ? "two sides" : "one side", g.dd ? "double" : "single", g.sectors_per_track,
           g.sectors_per_granule, g.dir_cylinder);
    printf("Filespec      Attr  Prot    LRL   #Recs    Bytes  Sectors  Alloc   Ext  Mod Date    Time\n");
    // Pointers are sorted rather than the files, which leaves disk.files in its own order. They
    // stay valid because nothing changes that vector while the listing is printed.
    std::vector<const DosFile*> files;
    for (const DosFile& f : disk.files) {
        files.push_back(&f);
    }
    std::sort(files.begin(), files.end(),
              [](const DosFile* a, const DosFile* b) { return dos_file_name(*a) < dos_file_name(*b); });
    long used = 0;
    for (const DosFile* f : files) {
        // Rounds up, so a partly filled last record counts: 1000 bytes at a record length of 256
        // give (1000 + 255) / 256 = 4 records. An empty file gives 0. The record length must not
        // be 0, as it is the divisor.
        const long records = (f->bytes + f->lrl - 1) / f->lrl;
        const long alloc = f->granules * granule_bytes;
        used += alloc;
        printf("%-12s  %s  %-6s  %3d  %6ld  %7ld  %7d  %7s  %2zu  %s%s\n", dos_file_name(*f).c_str(),
               attributes(*f).c_str(), kAccess[f->attributes & 7], f->lrl, records, f->bytes, f->sectors,
               kilobytes(alloc).c_str(), f->extents.size(), file_date(*f).c_str(),
               f->damage.empty() ? "" : "  (damaged)");
    }
    printf("%zu file%s, %s in use; free %s of %s\n", files.size(), files.size() == 1 ? "" : "s",
           kilobytes(used).c_str(), kilobytes(disk.free_granules * granule_bytes).c_str(),
           kilobytes(disk.total_granules * granule_bytes).c_str());
    report_damage(path, disk);
    // The listing is printed in full even for a damaged directory, but the exit status still tells
    // a script about the damage.
    return disk.damage.empty() ? 0 : kFailed;
}

// The host name of a DOS file: lower case, '.' for '/'.
std::string host_name(const DosFile& f)
{
    std::string name = f.ext.empty() ? f.name : f.name + "." + f.ext;
    for (char& c : name) {
        // tolower() is undefined for negative values other than EOF, and a plain char above 0x7F
        // may be negative, hence the cast.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // A slash left in the name would be taken as a folder separator once get_all() puts the
        // folder in front of it.
        if (c == '/' || c == '\\' || c == '?') {
            c = '_';
        }
    }
    return name;
}

bool write_host_file(const std::string& path, const std::vector<Uchar>& bytes, bool force)
{
    struct stat st;
    // lstat() does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    if (!force && lstat(path.c_str(), &st) == 0) {
        fail(path + " exists; use --force to replace it");
        return false;
    }
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) {
        fail("cannot write " + path + ": " + strerror(errno));
        return false;
    }
    // An empty vector may have a null data(), so fwrite() is not called for an empty file; opening
    // it has already created it.
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose() comes first in the condition so that the stream is closed even after a short write.
    // Its result matters too, since buffered bytes may only reach the disk at that point.
    if (fclose(out) != 0 || !written) {
        fail("cannot write " + path + ": " + strerror(errno));
        return false;
    }
    return true;
}

// The whole file is read into memory before the target is opened, so a file that cannot be read
// leaves no host file behind and never empties an existing one.
int get_one(const DosDisk& disk, const FileOptions& o)
{
    std::string name, ext, problem;
    if (!dos_parse_name(o.words[2], name, ext, problem)) {
        return usage(problem);
    }
    const DosFile* f = dos_find(disk, name, ext);
    if (!f) {
        return fail(o.words[2] + " is not on " + o.words[1]);
    }
    std::vector<Uchar> bytes;
    if (!dos_read_file(disk, *f, bytes, problem)) {
        return fail(problem);
    }
    const std::string target = o.words.size() > 3 ? o.words[3] : host_name(*f);
    if (target == "-") {
        // No message is printed on this path, because standard output carries the file's bytes.
        // The flush brings out a write error while it can still be reported.
        if (fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || fflush(stdout) != 0) {
            return fail(std::string("cannot write the standard output: ") + strerror(errno));
        }
        return 0;
    }
    return write_host_file(target, bytes, o.force) ? 0 : kFailed;
}

int get_all(const DosDisk& disk, const FileOptions& o)
{
    const std::string folder = o.words.size() > 2 ? o.words[2] : ".";
    // A folder that is already there is fine; only other errors stop the command.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        return fail("cannot make the folder " + folder + ": " + strerror(errno));
    }
    // Every name checked before the first file is written.
    if (!o.force) {
        for (const DosFile& f : disk.files) {
            struct stat st;
            const std::string target = folder + "/" + host_name(f);
            if (lstat(target.c_str(), &st) == 0) {
                return fail(target + " exists; use --force to replace it");
            }
        }
    }
    int status = 0;
    size_t copied = 0;
    for (const DosFile& f : disk.files) {
        std::vector<Uchar> bytes;
        std::string problem;
        if (!dos_read_file(disk, f, bytes, problem)) {
            // One unreadable file does not stop the rest. The failure is remembered in status and
            // shows in the "N of M" line at the end.
            status = fail(problem);
            continue;
        }
        // Force is passed as true because the loop above has already refused existing targets, or
        // the user gave --force.
        if (!write_host_file(folder + "/" + host_name(f), bytes, true)) {
            status = kFailed;
            continue;
        }
        copied++;
    }
    if (copied == disk.files.size()) {
        printf("%s: %zu files copied to %s\n", o.words[1].c_str(), copied, folder.c_str());
    } else {
        printf("%s: %zu of %zu files copied to %s\n", o.words[1].c_str(), copied, disk.files.size(), folder.c_str());
    }
    return status;
}

int run_get(const FileOptions& o)
{
    // The counts include the command and the image: "get IMAGE --all FOLDER" is three words, "get
    // IMAGE NAME HOSTFILE" four. The lower limit of two for --all is checked in disk_files_main().
    if (o.all ? o.words.size() > 3 : (o.words.size() < 3 || o.words.size() > 4)) {
        return usage(o.all ? "get IMAGE --all [FOLDER]" : "get IMAGE NAME [HOSTFILE]");
    }
    DosDisk disk;
    if (!mount(o.words[1], disk)) {
        return kFailed;
    }
    // Damage is only a warning here; the copy is still tried, and the exit status depends on the
    // reading and writing alone.
    report_damage(o.words[1], disk);
    return o.all ? get_all(disk, o) : get_one(disk, o);
}

// Why the image may not be changed; empty when it may.
std::string write_protection(const std::string& path, const DosImage& image)
{
    struct stat st;
    if (image.flag_protected) {
        return path + " is write protected by its own flag (kalomi-disk unprotect clears it)";
    }
    // The mode bit is tested besides access() because access() grants root write permission even
    // on a file marked read-only.
    if (stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0 || access(path.c_str(), W_OK) != 0) {
        return path + " is write protected: its file may not be written (kalomi-disk unprotect makes it writable)";
    }
    return "";
}

// Reads the image to change it while `claim` holds it.
bool load_for_change(const std::string& path, const MediaClaim& claim, DosDisk& disk)
{
    // The caller creates the claim before this call and must keep it alive until save() is done,
    // so that reading, changing and writing the image form one step. Reasons for refusal are
    // printed here.
    if (claim.in_use) {
        fail(disk_in_use_text(path));
        return false;
    }
    if (!mount(path, disk)) {
        return false;
    }
    const std::string protection = write_protection(path, disk.image);
    if (!protection.empty()) {
        fail(protection);
        return false;
    }
    return true;
}

bool save(const std::string& path, const DosDisk& disk)
{
    // Until this call the changes exist only in disk.image; every error path before it leaves the
    // file alone.
    std::string problem;
    if (!dos_image_save(path, disk.image, problem)) {
        fail(problem);
        return false;
    }
    return true;
}

// The date a new file gets: the one given, or today's when the DOS can
// keep it.
bool put_date(const DosDisk& disk, const FileOptions& o, DosPutOptions& p, const std::string& shown)
{
    if (!o.date.empty()) {
        int m = 0, d = 0, y = 0;
        char tail;
        // Unlike disk_date(), the fields have no width limit, so a year of four digits is accepted
        // too. The %c again catches trailing text.
        if (sscanf(o.date.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) != 3 || m < 1 || m > 12 || d < 1 || d > 31) {
            usage("--date is MM/DD/YY, not \"" + o.date + "\"");
            return false;
        }
        // Two-digit years are split at 80: 06 becomes 2006 and 85 becomes 1985. From 100 up the
        // year is taken as written, so 2006 stays 2006 and 150 fails the range test below.
        y += y < 80 ? 2000 : y < 100 ? 1900 : 0;
        if (y < 1980 || y > dos_last_year(disk)) {
            usage(disk.dos + " keeps the years 1980 to " + std::to_string(dos_last_year(disk)) + ", not " +
                  std::to_string(y));
            return false;
        }
        // A given date sets no hour or minute; those keep the defaults of DosPutOptions.
        p.year = y;
        p.month = m;
        p.day = d;
        return true;
    }
    const time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    if (t.tm_year + 1900 > dos_last_year(disk)) {
        fprintf(stderr, "kalomi-disk: note: %s keeps the years 1980 to %d: %s gets no date (--date MM/DD/YY gives one)\n",
                disk.dos.c_str(), dos_last_year(disk), shown.c_str());
        // Still a success: the date fields of p are untouched and the file is written without a
        // date.
        return true;
    }
    // struct tm counts years from 1900 and months from 0.
    p.year = t.tm_year + 1900;
    p.month = t.tm_mon + 1;
    p.day = t.tm_mday;
    p.hour = t.tm_hour;
    p.minute = t.tm_min;
    return true;
}

bool read_host_file(const std::string& path, std::vector<Uchar>& bytes)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fail(path + ": " + strerror(errno));
        return false;
    }
    // stat() follows links, so a link to a plain file passes. Folders, devices and pipes are
    // turned away before fopen(), which could block on a pipe.
    if (!S_ISREG(st.st_mode)) {
        fail(path + ": not a plain file");
        return false;
    }
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) {
        fail(path + ": " + strerror(errno));
        return false;
    }
    bytes.clear();
    Uchar chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread() returns 0 both at the end and on an error, so only ferror() tells them apart, and it
    // has to be asked before the stream is closed. An empty file is a success with no bytes.
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (failed) {
        fail(path + ": cannot be read");
    }
    return !failed;
}

// The DOS name of a host file: its last part, the extension after its
// last dot.
std::string dos_name_of(const std::string& path)
{
    // Without a slash find_last_of() gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    std::string base = path.substr(path.find_last_of('/') + 1);
    const size_t dot = base.find_last_of('.');
    // "src/hello.cmd" becomes "hello/cmd". A dot in first place starts no extension, so ".profile"
    // stays whole and is left for dos_parse_name() to judge.
    if (dot != std::string::npos && dot > 0) {
        base = base.substr(0, dot) + "/" + base.substr(dot + 1);
    }
    return base;
}

// All files go into the disk in memory first and save() runs once at the end, so with several
// files either all of them reach the image or none does.
int put_files(const std::string& path, DosDisk& disk, const std::vector<GuestProgram>& files, const FileOptions& o)
{
    for (const GuestProgram& f : files) {
        // Fresh options for each file, so no date or time carries over from the one before.
        DosPutOptions p;
        p.lrl = o.lrl;
        p.replace = o.replace;
        if (!put_date(disk, o, p, dos_file_name(f.name, f.ext))) {
            return kUsage;
        }
        std::string problem;
        if (!dos_write_file(disk, f.name, f.ext, f.cmd, p, problem)) {
            return fail(path + ": " + problem + "; the image is left as it was");
        }
    }
    if (!save(path, disk)) {
        return kFailed;
    }
    for (const GuestProgram& f : files) {
        // Looked up again so that the size and sector count printed are those in the disk's
        // directory, not those of the host file.
        const DosFile* written = dos_find(disk, f.name, f.ext);
        const int sectors = written ? written->sectors : 0;
        printf("%s: %s written, %ld bytes in %d sector%s\n", path.c_str(), dos_file_name(f.name, f.ext).c_str(),
               written ? written->bytes : 0L, sectors, sectors == 1 ? "" : "s");
    }
    return 0;
}

int run_put(const FileOptions& o)
{
    if (o.tools ? o.words.size() != 2 : (o.words.size() < 3 || o.words.size() > 4)) {
        return usage(o.tools ? "put IMAGE --tools" : "put IMAGE HOSTFILE [NAME]");
    }
    const std::string& path = o.words[1];
    std::vector<GuestProgram> files;
    // The DOS name and the host file are settled before the image is claimed, so a mistake in
    // either ends the command without touching the image.
    if (!o.tools) {
        GuestProgram f;
        std::string problem;
        const std::string given = o.words.size() > 3 ? o.words[3] : dos_name_of(o.words[2]);
        if (!dos_parse_name(given, f.name, f.ext, problem)) {
            return usage(problem + (o.words.size() > 3 ? "" : "; name the DOS file after the host file"));
        }
        if (!read_host_file(o.words[2], f.cmd)) {
            return kFailed;
        }
        files.push_back(f);
    }
    // Declared at function level so that it lasts through put_files() and its save.
    const MediaClaim claim(path.c_str());
    DosDisk disk;
    if (!load_for_change(path, claim, disk)) {
        return kFailed;
    }
    if (o.tools) {
        if (disk.kind != DOS_LDOS) {
            return fail(path + ": IMPORT and EXPORT run on LDOS 5, TRSDOS 6 and LS-DOS 6, not " + disk.dos);
        }
        // Chosen only now because the programs depend on the DOS version, which is known after
        // mounting. From here on they take the same path as a host file, whose bytes are also held
        // in cmd.
        files = guest_programs_for(disk.version);
    }
    return put_files(path, disk, files, o);
}

int run_kill(const FileOptions& o)
{
    if (o.words.size() != 3) {
        // Uses the command as typed, since both kill and del end up here.
        return usage(o.words[0] + " IMAGE NAME");
    }
    std::string name, ext, problem;
    if (!dos_parse_name(o.words[2], name, ext, problem)) {
        return usage(problem);
    }
    const MediaClaim claim(o.words[1].c_str());
    DosDisk disk;
    if (!load_for_change(o.words[1], claim, disk)) {
        return kFailed;
    }
    // Changes the disk in memory only; save() below makes the removal real.
    if (!dos_kill(disk, name, ext, problem)) {
        return fail(o.words[1] + ": " + problem + "; the image is left as it was");
    }
    if (!save(o.words[1], disk)) {
        return kFailed;
    }
    printf("%s: %s removed\n", o.words[1].c_str(), dos_file_name(name, ext).c_str());
    return 0;
}

}  // namespace

// Must name every command that disk_files_main() handles. A new command needs an entry here and a
// branch there.
bool disk_files_command(const std::string& command)
{
    return command == "dir" || command == "get" || command == "put" || command == "kill" || command == "del";
}

int disk_files_main(int argc, char** argv)
{
    FileOptions o;
    const std::string problem = parse(argc, argv, o);
    if (!problem.empty()) {
        return usage(problem);
    }
    // Relies on the caller having found a command word in the arguments, so that words is not
    // empty.
    const std::string command = o.words[0];
    if (o.words.size() < 2) {
        return usage(command + ": no image named");
    }
    // Options that do not belong to the command are refused rather than ignored, before the image
    // is opened.
    if ((o.all || o.force) && command != "get") {
        return usage("--all and --force are options of get");
    }
    if ((o.replace || o.tools || o.lrl != 256 || !o.date.empty()) && command != "put") {
        return usage("--replace, --tools, --lrl and --date are options of put");
    }
    if (command == "dir") {
        return o.words.size() == 2 ? run_dir(o.words[1]) : usage("dir IMAGE");
    }
    if (command == "get") {
        return run_get(o);
    }
    if (command == "put") {
        return run_put(o);
    }
    // Whatever is not dir, get or put is run as a removal, so this function may only be entered
    // with a command that disk_files_command() accepts.
    return run_kill(o);
}
