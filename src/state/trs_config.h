// Settings from the configuration file and the command line. One table of
// options serves both: a file line "name=value" or "name", and a command-line
// argument "-name" followed, where the option takes one, by its value.
//
// Usage: start-up calls trs_parse_command_line() once, before any device is
// initialised; the menus call trs_load_config_file() and
// trs_write_config_file() to read and save configurations. Every read starts
// from trs_set_to_defaults(), so a file need hold only the settings that
// differ from the defaults.
#pragma once

constexpr int CONFIG_NAME_SIZE = 1024;
constexpr int CONFIG_LINE_SIZE = 1536;
constexpr int CONFIG_OPTION_COUNT = 74;
constexpr int CONFIG_DRIVES = 8;
constexpr const char* DEFAULT_CONFIG_FILE = "/roms/trs80/kalomi.t8c";

typedef void (*trs_opt_handler)(const char* arg, int intarg, char* stringarg);

struct trs_opt_struct {
    const char* name;
    trs_opt_handler handler;
    int hasArg;
    int intArg;
    char* strArg;
};
typedef struct trs_opt_struct trs_opt;

extern const trs_opt options[CONFIG_OPTION_COUNT];

extern char trs_config_file[CONFIG_NAME_SIZE];
extern int disksizes[CONFIG_DRIVES];
extern int disksteps[CONFIG_DRIVES];

// The row whose name matches without regard to case, or null.
const trs_opt* trs_find_option(const char* name);

int trs_load_config_file(const char* alternate_file);
int trs_write_config_file(const char* filename);
void trs_set_to_defaults();
int trs_parse_command_line(int argc, char** argv, int* debug);
void trs_disk_setsizes();
void trs_disk_setsteps();
void stripWhitespace(char* inputStr);
