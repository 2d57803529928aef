// kalomi-disk run as a user runs it, for the tests of its commands: in a
// folder of the test's, its standard output and error caught, optionally
// without root's rights.
#pragma once

#include <sys/stat.h>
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

// The tool as another user may run it: a copy in `folder`, since the build
// folder may lie where only its owner can enter (a clone under a private
// home folder). Empty when the copy cannot be made.
inline std::string tool_copy_in(const std::string& folder)
{
    const std::string copy = folder + "/.kalomi-disk";
    const std::string program = read_file(kTool);
    if (program.empty() || !write_file(copy, program) || chmod(copy.c_str(), 0755) != 0) {
        return "";
    }
    return copy;
}

// Runs the tool in `folder`; as_user drops root's rights first (to the
// user and group 65534) and runs a copy of the tool that user may reach.
inline ToolRun run_tool(const std::string& folder, const std::vector<std::string>& args, bool as_user = false)
{
    const std::string tool = as_user ? tool_copy_in(folder) : kTool;
    if (tool.empty()) {
        return {-1, "", "cannot copy " + kTool + " to " + folder};
    }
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
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
}

}  // namespace tooltest
