// kalomi-disk run as a user runs it, for the tests of its commands: in a
// folder of the test's, its standard output and error caught, optionally
// without root's rights.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_helpers.h"

namespace tooltest {

const std::string kTool = KALOMI_BINARY_DIR "/kalomi-disk";

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in `folder`; as_user drops root's rights first (to the
// user and group 65534).
inline ToolRun run_tool(const std::string& folder, const std::vector<std::string>& args, bool as_user = false)
{
    const std::string out = folder + "/.out";
    const std::string err = folder + "/.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) {
            _exit(126);
        }
        if (as_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace tooltest
