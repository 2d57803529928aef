// Runs the floppy job programs (fdcjobs.z80 through the Model III ports,
// fdcjobs1.z80 through the Model I's memory-mapped registers) on the
// emulated CPU: each job seeks a track, issues a command and moves the bytes
// the controller asks for between it and a buffer in guest memory, as a
// guest's disk driver would. Write commands (bit 5 set: WRITE SECTOR, WRITE
// TRACK) feed the buffer to the controller while it asks for data.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "base/machine.h"
#include "base/z80_state.h"
#include "bus/trs_memory.h"
#include "core/z80.h"
#include "machine_fixture.h"

#if __has_include("storage/fdcjobs.h") && __has_include("storage/fdcjobs1.h")
#include "storage/fdcjobs.h"
#include "storage/fdcjobs1.h"
#define HAVE_FDCJOBS 1

namespace disktest {

constexpr int kMaxJobs = 128;
constexpr tstate_t kJobRunLimit = 400000000;

struct FdcJob {
    int track;
    int select;   // drive select latch value
    int sector;
    int command;
    int buffer;   // guest address of the bytes
};

// The job program of the model: its code and the addresses it shares.
struct JobProgram {
    const unsigned char* code;
    int length;
    int start;
    int jobs;
    int results;
    int finished;
};

inline JobProgram job_program(int model)
{
    if (model == MODEL_I) {
        return {fdcjobs1, fdcjobs1_size, fdcjobs1_start, fdcjobs1_jobs, fdcjobs1_results, fdcjobs1_finished};
    }
    return {fdcjobs, fdcjobs_size, fdcjobs_start, fdcjobs_jobs, fdcjobs_results, fdcjobs_finished};
}

inline void load_job_program(const JobProgram& program)
{
    for (int i = 0; i < program.length; i++) {
        mem_write(program.start + i, program.code[i]);
    }
}

// Runs the jobs to the end of the list; returns the status each job ended
// with.
inline std::vector<int> run_fdc_jobs(const JobProgram& program, const std::vector<FdcJob>& jobs)
{
    EXPECT_LE(jobs.size(), static_cast<size_t>(kMaxJobs));
    int at = program.jobs;
    for (const FdcJob& j : jobs) {
        for (int value : {j.track, j.select, j.sector, j.command, j.buffer & 0xFF, j.buffer >> 8}) {
            mem_write(at++, value);
        }
    }
    mem_write(at, 0xFF);
    mem_write(program.finished, 0);
    z80_state.pc.word = static_cast<Ushort>(program.start);
    const tstate_t end = z80_state.t_count + kJobRunLimit;
    while (mem_read(program.finished) == 0 && z80_state.t_count < end) {
        z80_run(0);
    }
    EXPECT_EQ(mem_read(program.finished), 1) << "the program did not finish";
    std::vector<int> results;
    for (size_t i = 0; i < jobs.size(); i++) {
        results.push_back(mem_read(program.results + static_cast<int>(i)));
    }
    return results;
}

}  // namespace disktest

#endif
