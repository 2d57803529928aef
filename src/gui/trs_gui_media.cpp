// The floppy, hard-disk and cassette menus.
#include "gui/trs_gui_media.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/file_replace.h"
#include "base/machine.h"
#include "gui/trs_gui_browser.h"
#include "gui/trs_gui_toolkit.h"
#include "storage/trs_cassette.h"
#include "storage/trs_disk.h"
#include "storage/trs_hard.h"
#include "storage/trs_mkdisk.h"

// Runs the media menus as loops: each pass rebuilds the rows from the current state, runs the
// menu, and acts on the row number returned, with -1 leaving the loop. The creation settings below
// are globals, so edits outlast a menu visit until the program ends. Creating goes from settings
// to a file name, then to writing the image and, if a drive was chosen, to mounting it. Mounting a
// browsed image tests the file first, and for floppies and hard disks puts the former image back
// if the new one does not take. DriveKind lets both drive menus share their row building and
// write-protect code.
FloppyCreation floppy_creation = {1, 1, 1, 0, 0, -1};
HardCreation hard_creation = {202, 256, 8, 1, -1};
CassetteCreation cassette_creation = {0, 1};

namespace {

constexpr int kDriveNameColumns = 52;
constexpr int kHardUnits = HARD_UNITS;

// The index is the drive number plus one, so that an insert_drive of -1 selects "None". Both
// creation menus add one to display the setting and subtract one to store the choice: drive 2 is
// index 3.
const char* const kDriveChoices[] = {"None", "Drive 0", "Drive 1", "Drive 2", "Drive 3",
                                     "Drive 4", "Drive 5", "Drive 6", "Drive 7"};
const char* const kNoYes[] = {"No", "Yes"};
const char* const kOffOn[] = {"Off", "On"};

// Builds one menu row: a '*' when protected, the drive label padded to seven columns, then the
// name. A label such as "Disk 0:" already fills the seven columns, so the name follows the colon
// directly. A null or empty name gives "Empty", and snprintf cuts whatever exceeds the title
// buffer.
void medium_line(char* title, int size, bool protect, const char* drive, const char* name)
{
    const std::string shown = name && name[0] ? trs_gui_shortened(name, kDriveNameColumns) : "Empty";
    snprintf(title, static_cast<size_t>(size), "%c%-7s%s", protect ? '*' : ' ', drive, shown.c_str());
}

// The file by its last part; a phrase ("is not ...") follows it, the
// system's reason comes after a colon.
void say_problem(const char* name, const char* problem)
{
    // A name ending in a separator may leave an empty last part; the full name is then shown, so
    // the message still has a subject.
    const char* part = trs_gui_last_part(name);
    const std::string shown = trs_gui_shortened(part[0] ? part : name, 40);
    // The opening word of the problem chooses the format: "is a directory" gives "games is a
    // directory", while a system text gives "games: Permission denied". A new phrase that starts
    // with another verb would get the colon unless it is added here.
    const bool phrase = strncmp(problem, "is ", 3) == 0 || strncmp(problem, "could ", 6) == 0;
    char message[GUI_NAME_SIZE + 128];
    snprintf(message, sizeof message, phrase ? "%s %s" : "%s: %s", shown.c_str(), problem);
    trs_gui_display_message("Error", message);
}

// The system's reason a file cannot be read, or null when it can.
const char* unreadable_file(const char* name)
{
    struct stat st;
    if (stat(name, &st) != 0) {
        return strerror(errno);
    }
    // The type is tested before opening because fopen can succeed on a directory in read mode, and
    // opening a named pipe for reading can block until a writer appears.
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? "is a directory" : "is not a plain file";
    }
    // stat needs no read permission on the file itself, so only a trial open shows whether its
    // contents can be read.
    FILE* file = fopen(name, "rb");
    if (!file) {
        return strerror(errno);
    }
    fclose(file);
    return nullptr;
}

const char* hard_image_problem(const char* name)
{
    // Readability comes first so that a missing or forbidden file is reported with the system's
    // reason and not as having the wrong format.
    if (const char* problem = unreadable_file(name)) {
        return problem;
    }
    return trs_hard_file_has_magic(name) ? nullptr : "is not a hard-disk image";
}

// Text input of a file name starting in `dir`: 0 with the name, -1 when
// cancelled or refused.
int ask_file_name(const char* title, const std::string& dir, char* name, const char* extension)
{
    if (trs_gui_input_string(title, dir.c_str(), name, 1) != 0) {
        return -1;
    }
    if (trs_gui_refuse_file_name(name)) {
        return -1;
    }
    // A null extension leaves the name as typed, as floppy and hard-disk creation do.
    if (extension) {
        trs_add_extension(name, extension);
    }
    return trs_gui_confirm_replace(name) ? 0 : -1;
}

void save_disk_set()
{
    char name[GUI_NAME_SIZE];
    if (ask_file_name("Enter Filename (without extension), TAB selects directory", trs_gui_start_directory(trs_disk_set_dir),
                      name, ".set") == 0) {
        trs_diskset_save(name);
    }
}

void load_disk_set()
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_file_browse(trs_gui_start_directory(trs_disk_set_dir).c_str(), name, 0, " Disk Set ") < 0) {
        return;
    }
    // Testing here gives the user a reason for an unreadable file before the loader touches the
    // drives.
    if (const char* problem = unreadable_file(name)) {
        say_problem(name, problem);
        return;
    }
    trs_diskset_load(name);
}

int choose(const char* title, const char* const* choices, int count, int current)
{
    return trs_gui_display_popup(title, choices, count, current);
}

void create_floppy()
{
    char name[GUI_NAME_SIZE];
    if (ask_file_name("Enter Filename, TAB selects directory", trs_gui_start_directory(trs_disk_dir), name, nullptr) != 0) {
        return;
    }
    const FloppyCreation& c = floppy_creation;
    int result = -1;
    // Only the DMK branch uses sides, density, size and the ignore flag; for JV1 and JV3 those
    // settings have no effect on the image made.
    switch (c.type) {
    case 0: result = trs_create_blank_jv1(name); break;
    case 1: result = trs_create_blank_jv3(name); break;
    default:
        result = trs_create_blank_dmk(name, c.sides, c.density, c.eight_inch, c.ignore_density);
        break;
    }
    if (result != 0) {
        trs_gui_display_message("Error", "Error creating Disk Image");
        return;
    }
    // Reached only after the image was created; -1 means that it stays out of the drives.
    // Insertion goes through the same test and fallback as a browsed image.
    if (c.insert_drive >= 0) {
        trs_gui_insert_floppy(c.insert_drive, name);
    }
}

// Returns true when a floppy was made, so that the floppy menu comes back.
bool floppy_creation_menu()
{
    static const char* const types[] = {"JV1", "JV3", "DMK"};
    static const char* const sides[] = {"1", "2"};
    static const char* const densities[] = {"Single", "Double"};
    static const char* const sizes[] = {"5 Inch", "8 Inch"};
    FloppyCreation& c = floppy_creation;
    // The cursor starts on the Create row, so the settings can be accepted as they stand. Later
    // passes keep the row last used.
    int selection = 6;
    for (;;) {
        TrsMenu menu;
        trs_gui_menu_add_setting(menu, "Image Type", types[c.type]);
        // Sides and density are stored from 1 and their text arrays are indexed from 0, hence the
        // -1 here and the +1 when a choice is stored. Size and the ignore flag are stored as 0 or
        // 1 and index directly.
        trs_gui_menu_add_setting(menu, "Number of Sides", sides[c.sides - 1]);
        trs_gui_menu_add_setting(menu, "Density", densities[c.density - 1]);
        trs_gui_menu_add_setting(menu, "Physical Size", sizes[c.eight_inch]);
        trs_gui_menu_add_setting(menu, "Ignore Density Flag", kNoYes[c.ignore_density]);
        trs_gui_menu_add_setting(menu, "Insert Created Disk Into This Drive", kDriveChoices[c.insert_drive + 1]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Floppy Image with Above Parameters");
        selection = trs_gui_menu_run("Kalomi Floppy Creation Menu", menu, selection);
        switch (selection) {
        case -1: return false;
        case 0: c.type = choose("Type", types, 3, c.type); break;
        case 1: c.sides = choose("Sides", sides, 2, c.sides - 1) + 1; break;
        case 2: c.density = choose("Density", densities, 2, c.density - 1) + 1; break;
        case 3: c.eight_inch = choose("Size", sizes, 2, c.eight_inch); break;
        case 4: c.ignore_density = choose("Ignore", kNoYes, 2, c.ignore_density); break;
        // Nine choices are "None" plus eight drives; subtracting one turns index 0 into -1 and
        // index 8 into drive 7.
        case 5: c.insert_drive = choose("Insert Drive", kDriveChoices, 9, c.insert_drive + 1) - 1; break;
        // The menu closes after this call whatever its outcome, a cancelled name included;
        // create_floppy shows its own errors, and the floppy menu's loop ignores the result and
        // redraws.
        case 6: create_floppy(); return true;
        default: break;
        }
    }
}

void floppy_size_menu()
{
    static const char* const sizes[] = {"5 Inch Disk", "8 Inch Disk"};
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        // One row per drive and nothing before them, so the selected row is the drive number used
        // below.
        for (int drive = 0; drive < NDRIVES; drive++) {
            trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Floppy Drive Number %d Size                  %s", drive,
                             sizes[trs_disk_getsize(drive) == 8 ? 1 : 0]);
        }
        selection = trs_gui_menu_run("Kalomi Floppy Size Menu", menu, selection);
        if (selection < 0) {
            return;
        }
        // The popup works with indexes 0 and 1 while the drive stores inches, so 8 maps to 1 and
        // back. A size other than 8 is shown as 5 Inch.
        const int size = choose("Choose size", sizes, 2, trs_disk_getsize(selection) == 8 ? 1 : 0);
        trs_disk_setsize(selection, size == 1 ? 8 : 5);
    }
}

void floppy_options_menu()
{
    static const char* const doublers[] = {"None", "Percom", "Tandy", "Both"};
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        // The mask keeps the index within the four names, whatever other bits the setting holds.
        trs_gui_menu_add_setting(menu, "Doubler Type", doublers[trs_disk_doubler & 3]);
        trs_gui_menu_add_setting(menu, "True DAM Emulation", kOffOn[trs_disk_truedam ? 1 : 0]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Set Drive Sizes");
        selection = trs_gui_menu_run("Kalomi Floppy Options Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 0: trs_disk_doubler = choose("Doubler", doublers, 4, trs_disk_doubler & 3); break;
        case 1: trs_disk_truedam = choose("Truedam", kOffOn, 2, trs_disk_truedam ? 1 : 0); break;
        case 2: floppy_size_menu(); break;
        default: break;
        }
    }
}

// Hard-disk creation: a number in a range, kept as it was when refused.
bool input_geometry(const char* title, int* value, long low, long high, const char* range_message)
{
    char initial[16];
    snprintf(initial, sizeof initial, "%6d", *value);
    return trs_gui_input_number(title, initial, low, high, 10, range_message, value) == 0;
}

void warn(const char* message)
{
    trs_gui_display_message("Warning", message);
}

void input_cylinders()
{
    HardCreation& c = hard_creation;
    // The limit is looked at only after an accepted entry, so cancelling does not repeat the
    // warning for an old value. 203 passes quietly; 204 is kept but warned about.
    if (input_geometry("Enter Cylinder Count", &c.cylinders, 3, 256, "Cylinder Count must be between 3 and 256") &&
        c.cylinders > 203) {
        warn("Cylinder Count > 203 is incompatible with VORNHARD/DCT");
    }
}

void input_sectors()
{
    HardCreation& c = hard_creation;
    // Leaves on a refused entry or a multiple of 32. Otherwise 20 sectors give the first warning
    // alone, and 48, leaving a remainder of 16 and exceeding 32, gives both.
    if (!input_geometry("Enter Sector Count", &c.sectors, 4, 256, "Sector Count must be between 4 and 256") ||
        c.sectors % 32 == 0) {
        return;
    }
    warn("Sector not a mult of 32 is incompatible with WD1000/1010");
    if (c.sectors > 32) {
        warn("Sector is incompatible with Orlen's emulators");
    }
}

void create_hard()
{
    const HardCreation& c = hard_creation;
    const char* refused = nullptr;
    // The fields are edited one at a time, so their relations are tested together here, before a
    // name is asked for. With 256 sectors, granularity 8 gives 32 and passes, while 4 gives 64 and
    // is refused. The menu's lower limit of 1 for granularity keeps the division and remainder
    // defined. 4 sectors with granularity 8 would also fail the remainder test, but the first test
    // gives the clearer message.
    if (c.sectors < c.granularity) {
        refused = "Sector Count must be >= Granularity";
    } else if (c.sectors % c.granularity != 0) {
        refused = "Sector Count must be multiple of Granularity";
    } else if (c.sectors / c.granularity > 32) {
        refused = "Sector Count / Granularity must be <= 32";
    }
    if (refused) {
        trs_gui_display_message("Error", refused);
        return;
    }
    char name[GUI_NAME_SIZE];
    if (ask_file_name("Enter Filename, TAB selects directory", trs_gui_start_directory(trs_hard_dir), name, nullptr) != 0) {
        return;
    }
    if (trs_create_blank_hard(name, c.cylinders, c.sectors, c.granularity, c.dir_sector) != 0) {
        trs_gui_display_message("Error", "Error creating Hard Disk Image");
        return;
    }
    if (c.insert_drive >= 0) {
        trs_hard_attach(c.insert_drive, name);
    }
}

bool hard_creation_menu()
{
    HardCreation& c = hard_creation;
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        char value[16];
        // Both arrays share one order, which also fixes the row numbers: rows 0 to 3 must match
        // cases 0 to 3 below. The pointers are taken anew each pass and read the current settings.
        const int* numbers[] = {&c.cylinders, &c.sectors, &c.granularity, &c.dir_sector};
        const char* names[] = {"Cylinder Count", "Sector Count", "Granularity", "Directory Sector"};
        for (int i = 0; i < 4; i++) {
            snprintf(value, sizeof value, "%8d", *numbers[i]);
            trs_gui_menu_add_setting(menu, names[i], value);
        }
        trs_gui_menu_add_setting(menu, "Insert Created Disk Into This Drive", kDriveChoices[c.insert_drive + 1]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Hard Disk Image with Above Parameters");
        selection = trs_gui_menu_run("Kalomi Hard Disk Creation Menu", menu, selection);
        switch (selection) {
        case -1: return false;
        case 0: input_cylinders(); break;
        case 1: input_sectors(); break;
        case 2:
            input_geometry("Enter Granularity", &c.granularity, 1, 8, "Granularity must be between 1 and 8");
            break;
        case 3:
            // The upper limit follows the cylinder count at the moment of entry: with 202
            // cylinders, 1 to 201 is accepted.
            input_geometry("Enter Directory Sector", &c.dir_sector, 1, c.cylinders - 1,
                           "Directory Sector must be between 1 and Cylinder Count-1");
            break;
        // Uses only the start of the drive list, "None" and one entry per hard-disk unit, so
        // HARD_UNITS must not exceed the eight drives named there.
        case 4: c.insert_drive = choose("Insert Drive", kDriveChoices, kHardUnits + 1, c.insert_drive + 1) - 1; break;
        case 5: create_hard(); return true;
        default: break;
        }
    }
}

// Types 0 and 1 become an empty file. Type 2 needs a WAV header, which is built in memory first,
// so a failure while building it leaves the target file untouched.
int write_blank_tape(const char* name, int type)
{
    if (type != 2) {
        return trs_replace_file(name, "", 0);
    }
    char* data = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&data, &size);
    if (!memory) {
        return -1;
    }
    const bool built = create_wav_header(memory) == 0;
    // The stream is closed even when the header failed, and before data and size are used:
    // open_memstream guarantees them only after a flush or close. The buffer then belongs to this
    // function and is freed below.
    const bool closed = fclose(memory) == 0;
    const int result = built && closed ? trs_replace_file(name, data, size) : -1;
    free(data);
    return result;
}

void create_cassette()
{
    // Indexed by the same type number as the names in the creation menu, and write_blank_tape
    // relies on the WAV being number 2; a reordering must change all three.
    static const char* const extensions[] = {".cas", ".cpt", ".wav"};
    char name[GUI_NAME_SIZE];
    if (ask_file_name("Enter Filename (without extension), TAB selects directory", trs_gui_start_directory(trs_cass_dir),
                      name, extensions[cassette_creation.type]) != 0) {
        return;
    }
    if (write_blank_tape(name, cassette_creation.type) != 0) {
        trs_gui_display_message("Error", "Error creating Cassette Image");
        return;
    }
    if (cassette_creation.insert) {
        trs_cassette_insert(name);
    }
}

bool cassette_creation_menu()
{
    static const char* const types[] = {"CAS", "CPT", "WAV"};
    CassetteCreation& c = cassette_creation;
    int selection = 2;
    for (;;) {
        TrsMenu menu;
        trs_gui_menu_add_setting(menu, "Image Type", types[c.type]);
        trs_gui_menu_add_setting(menu, "Insert Created Disk Into Drive", kNoYes[c.insert]);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Blank Cassette Image with Above Parameters");
        selection = trs_gui_menu_run("Kalomi Cassette Creation Menu", menu, selection);
        switch (selection) {
        case -1: return false;
        case 0: c.type = choose("Type", types, 3, c.type); break;
        case 1: c.insert = choose("Insert", kNoYes, 2, c.insert); break;
        case 2: create_cassette(); return true;
        default: break;
        }
    }
}

void input_cassette_position()
{
    // The length itself is an accepted position, so the tape can be set to its end; with a length
    // of 0 only 0 is accepted. A cancelled entry leaves the tape where it was.
    const int length = trs_get_cassette_length();
    int position = 0;
    if (trs_gui_input_number("Enter Cassette Position in Bytes", "", 0, length, 10, nullptr, &position) == 0) {
        trs_set_cassette_position(position);
    }
}

void floppy_line(char* title, int size, int drive)
{
    // Eight characters hold "Disk 7:" and the terminator exactly. A two-digit drive number would
    // lose its colon.
    char drive_name[8];
    snprintf(drive_name, sizeof drive_name, "Disk %d:", drive);
    medium_line(title, size, trs_disk_getwriteprotect(drive), drive_name, trs_disk_getfilename(drive));
}

void hard_line(char* title, int size, int unit)
{
    char unit_name[8];
    snprintf(unit_name, sizeof unit_name, "Hard %d:", unit);
    medium_line(title, size, trs_hard_getwriteprotect(unit), unit_name, trs_hard_getfilename(unit));
}

void cassette_line(char* title, int size)
{
    // The spaces bring the label to seven characters, in line with the drive labels. No protection
    // state is consulted for the tape, so the row has no '*'.
    medium_line(title, size, false, "Cass  :", trs_cassette_getfilename());
}

// The floppy drives and the hard-disk units as their menus handle them.
struct DriveKind {
    // The number of drive rows. It also shifts the rows that follow, so the case numbers in the
    // two management menus depend on it.
    int count;
    int entry_type;
    void (*line)(char* title, int size, int unit);
    char* (*filename)(int unit);
    int (*writeprotect)(int unit);
    // Returns nothing, which is why protect_checked reads the state back through writeprotect to
    // learn whether the change happened.
    void (*protect)(int unit, int writeprot);
};

constexpr DriveKind kFloppyDrives = {NDRIVES, MENU_FLOPPY_BROWSE_TYPE, floppy_line, trs_disk_getfilename,
                                     trs_disk_getwriteprotect, trs_protect_disk};
constexpr DriveKind kHardDrives = {kHardUnits, MENU_HARD_BROWSE_TYPE, hard_line, trs_hard_getfilename,
                                   trs_hard_getwriteprotect, trs_protect_hard};

// A line per drive, then the disk-set entries that both drive menus have.
void add_drives_and_disk_sets(TrsMenu& menu, const DriveKind& kind)
{
    for (int unit = 0; unit < kind.count; unit++) {
        // Empty braces zero the fields that are not set here, so the menu sees no leftover values.
        MENU_ENTRY entry{};
        kind.line(entry.title, sizeof entry.title, unit);
        entry.type = kind.entry_type;
        menu.push_back(entry);
    }
    // The blank title takes a row number too, so Save is row count + 1 and Load is count + 2.
    trs_gui_menu_add(menu, MENU_TITLE_TYPE, " ");
    trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Save Disk Set");
    trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Load Disk Set");
}

void protect_checked(const DriveKind& kind, int unit, int writeprot)
{
    // A copy, so the messages below name the file as it was before the protect call, whatever that
    // call does to the drive's own name. An empty drive is passed over without a message.
    const std::string name = kind.filename(unit);
    if (name.empty()) {
        return;
    }
    if (const char* problem = unreadable_file(name.c_str())) {
        say_problem(name.c_str(), problem);
        return;
    }
    kind.protect(unit, writeprot);
    // The comparison is exact, so writeprot must use the same values as the getter returns, not
    // just any nonzero number for "protected".
    if (kind.writeprotect(unit) != writeprot) {
        say_problem(name.c_str(), writeprot ? "could not be write protected" : "could not be made writable");
    }
}

}  // namespace

bool trs_gui_insert_floppy(int drive, char* name)
{
    if (const char* problem = trs_disk_image_problem(name)) {
        say_problem(name, problem);
        return false;
    }
    // Copied before the insert, which changes the name the drive reports; a plain pointer could
    // then show the new state and lose the image to go back to.
    const std::string before = trs_disk_getfilename(drive);
    trs_disk_insert(drive, name);
    // Success means that the drive now reports exactly the requested name. Otherwise the former
    // image is inserted again, if there was one, and the result is false even when that works.
    if (strcmp(trs_disk_getfilename(drive), name) == 0) {
        return true;
    }
    if (!before.empty()) {
        // The second copy supplies writable characters through data(), which the const string
        // cannot.
        std::string again = before;
        trs_disk_insert(drive, again.data());
    }
    return false;
}

void trs_gui_browse_floppy(int drive)
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_file_browse(trs_gui_start_directory(trs_disk_dir).c_str(), name, 0, " Floppy Disk Image ") >= 0) {
        trs_gui_insert_floppy(drive, name);
    }
}

void trs_gui_browse_hard(int unit)
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_file_browse(trs_gui_start_directory(trs_hard_dir).c_str(), name, 0, " Hard Disk Image ") < 0) {
        return;
    }
    if (const char* problem = hard_image_problem(name)) {
        say_problem(name, problem);
        return;
    }
    const std::string before = trs_hard_getfilename(unit);
    trs_hard_attach(unit, name);
    // Failure is recognised by an empty name after attaching, unlike the floppy case, which
    // compares names. A unit that was empty before simply stays empty.
    if (trs_hard_getfilename(unit)[0] == '\0' && !before.empty()) {
        std::string again = before;
        trs_hard_attach(unit, again.data());
    }
}

void trs_gui_browse_cassette(void)
{
    char name[GUI_NAME_SIZE];
    if (trs_gui_file_browse(trs_gui_start_directory(trs_cass_dir).c_str(), name, 0, " Cassette Image ") < 0) {
        return;
    }
    // Only readability is tested, not the format. A zero-length file passes, as it must for a
    // blank CAS or CPT tape made by this program.
    if (const char* problem = unreadable_file(name)) {
        say_problem(name, problem);
        return;
    }
    trs_cassette_insert(name);
}

void trs_protect_disk_checked(int drive, int writeprot)
{
    protect_checked(kFloppyDrives, drive, writeprot);
}

void trs_protect_hard_checked(int unit, int writeprot)
{
    protect_checked(kHardDrives, unit, writeprot);
}

void trs_gui_disk_management(void)
{
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        add_drives_and_disk_sets(menu, kFloppyDrives);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Blank Floppy");
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Disk Drive Options");
        selection = trs_gui_menu_run("Kalomi Floppy Menu", menu, selection);
        // The numbers assume eight drives: rows 0 to 7 are drives, 8 is the blank title and 9 the
        // first disk-set entry. Drive rows carry the browse entry type and have no case here; the
        // loop just redraws them. Another drive count or an inserted row means renumbering.
        switch (selection) {
        case -1: return;
        case 9: save_disk_set(); break;
        case 10: load_disk_set(); break;
        case 11: floppy_creation_menu(); break;
        case 12: floppy_options_menu(); break;
        default: break;
        }
    }
}

void trs_gui_hard_management(void)
{
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        add_drives_and_disk_sets(menu, kHardDrives);
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Blank Hard Disk");
        selection = trs_gui_menu_run("Kalomi Hard Disk Menu", menu, selection);
        // Same layout with four units: rows 0 to 3 are drives, 4 is the blank title and 5 the
        // first disk-set entry, so these numbers must move with HARD_UNITS.
        switch (selection) {
        case -1: return;
        case 5: save_disk_set(); break;
        case 6: load_disk_set(); break;
        case 7: hard_creation_menu(); break;
        default: break;
        }
    }
}

void trs_gui_cassette_management(void)
{
    int selection = 0;
    for (;;) {
        TrsMenu menu;
        MENU_ENTRY tape{};
        cassette_line(tape.title, sizeof tape.title);
        tape.type = MENU_CASS_BROWSE_TYPE;
        menu.push_back(tape);
        // Position and length are read again on each pass, so a newly entered position or another
        // tape shows at once.
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "%-34s%10d of %10d", "Cassette Position",
                         trs_get_cassette_position(), trs_get_cassette_length());
        trs_gui_menu_add(menu, MENU_NORMAL_TYPE, "Create Blank Cassette");
        selection = trs_gui_menu_run("Kalomi Cassette Menu", menu, selection);
        switch (selection) {
        case -1: return;
        case 1: input_cassette_position(); break;
        case 2: cassette_creation_menu(); break;
        default: break;
        }
    }
}
