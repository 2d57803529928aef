// The emulator program run as a user runs it from a terminal or a CI job,
// for the tests of scripts and of the files named on the command line: in
// a folder of the test's own, with a home of its own (no ROM files there),
// headless by a script, its output and exit status kept. Also the test
// programs of ours as CMD and ROM files.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "bus/cmd_records.h"
#include "file_helpers.h"

namespace kalomirun {

struct Run {
    int status = -1;      // the exit status; -1 when the program did not exit
    std::string out;      // standard output and standard error
    double host_seconds = 0;
};

// Runs kalomi with `arguments` (the shell's quoting) in `dir`, with
// `input` on its standard input, for at most a minute.
inline Run run(const TempDir& dir, const std::string& arguments, const std::string& input = "")
{
    const std::string home = dir.file("home");
    mkdir(home.c_str(), 0700);
    write_file(dir.file("input.txt"), input);
    const std::string command = "cd '" + dir.path + "' && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" + home +
                                "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" KALOMI_BINARY_DIR
                                "/kalomi' " +
                                arguments + " < input.txt > out.txt 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int result = system(command.c_str());
    Run done;
    done.host_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    done.out = read_file(dir.file("out.txt"));
    return done;
}

// A program's bytes at `origin` as a CMD file: load blocks of 254 bytes
// and the transfer address.
inline std::vector<unsigned char> cmd_file(const unsigned char* bytes, int size, int origin, int entry)
{
    std::vector<unsigned char> file;
    for (int at = 0; at < size; at += 254) {
        const int length = size - at < 254 ? size - at : 254;
        const auto block = cmd_records::load_block(origin + at, std::vector<unsigned char>(bytes + at, bytes + at + length));
        file.insert(file.end(), block.begin(), block.end());
    }
    const auto transfer = cmd_records::transfer(entry);
    file.insert(file.end(), transfer.begin(), transfer.end());
    return file;
}

}  // namespace kalomirun
