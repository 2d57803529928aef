// Cost of a scripted headless run: the boot-and-dir example script
// (docs/examples/boot-and-dir.txt: LS-DOS 6.3.1 booted on the Model 4P,
// DIR typed and its two screens printed) run three ways.
// 1. The program itself, as a user or a CI job runs it:
//    kalomi -model 4p COPY-OF-MASTER -script boot-and-dir.txt
//    timed from start to exit (host seconds, the median of the rounds).
// 2. The same script in this process on the runner, headless and unpaced:
//    emulated seconds, host CPU seconds and their ratio.
// 3. The same machine booted and left at its prompt for kIdleSeconds,
//    once with the runner waiting all along for a text that never shows
//    (it reads the screen at every tick) and once with the CPU loop alone:
//    their ratio is the runner's cost on the same guest work. Once more
//    drawing each screen write as it comes, as a paced window does, for
//    what the headless run's drawing once per host poll saves.
// Runs headless: build/bench_script [FIXTURE_DIR [ROUNDS]]
#include <SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bus/trs_rom.h"
#include "core/trs.h"
#include "core/z80.h"
#include "script/script_reader.h"
#include "script/script_runner.h"
#include "storage/trs_disk.h"
#include "timing/trs_interrupt.h"
#include "guest_run.h"

namespace {

double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string program_folder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return ".";
    }
    std::string self(path, static_cast<size_t>(length));
    return self.substr(0, self.rfind('/'));
}

std::string read_text(const std::string& name)
{
    std::string text;
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        return text;
    }
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    fclose(file);
    return text;
}

bool copy_file(const std::string& from, const std::string& to)
{
    const std::string bytes = read_text(from);
    FILE* file = fopen(to.c_str(), "wb");
    if (!file || bytes.empty()) {
        if (file) {
            fclose(file);
        }
        return false;
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

// One run of the program; host seconds, or a negative value if it failed.
double program_run(const std::string& kalomi, const std::string& image, const std::string& script)
{
    const std::string command = "SDL_VIDEODRIVER=dummy '" + kalomi + "' -model 4p '" + image + "' -script '" +
                                script + "' > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Ends z80_run(1) at the tick after the runner has carried out its last
// command (while scripting), or once the T-state mark is reached.
bool scripting = false;
tstate_t stop_at = 0;

uint32_t stopping_ticks()
{
    const bool script_done = scripting && !trs_script_active;
    const bool mark_reached = stop_at && z80_state.t_count >= stop_at;
    if (trs_continuous > 0 && (script_done || mark_reached)) {
        trs_continuous = 0;
    }
    return SDL_GetTicks();
}

// The screens the script prints go nowhere while it is timed.
struct QuietOutput {
    int saved;
    QuietOutput() : saved(dup(1))
    {
        fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietOutput()
    {
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

void no_delay(uint32_t)
{
}

void boot_machine(char* image)
{
    trs_disk_close_all();
    trs_model = MODEL_4P;
    romfile4p[0] = '\0';
    trs_disk_insert(0, image);
    trs_gui_new_machine();
}

// Emulated seconds of the runs that boot and idle: long enough for host
// time to be measured well.
constexpr double kIdleSeconds = 30;

struct Speed {
    double emulated = 0;
    double host = 0;
};

// The script's commands up to its exit, which would end this process.
Speed scripted_run(char* image, const std::vector<ScriptCommand>& commands)
{
    std::vector<ScriptCommand> kept;
    for (const ScriptCommand& command : commands) {
        if (command.op != ScriptOp::EXIT) {
            kept.push_back(command);
        }
    }
    boot_machine(image);
    trs_script_load(kept, false);
    const tstate_t start = z80_state.t_count;
    const double host = cpu_seconds();
    scripting = true;
    {
        const QuietOutput quiet;
        while (trs_script_active) {
            z80_run(1);
        }
    }
    scripting = false;
    Speed speed;
    speed.host = cpu_seconds() - host;
    speed.emulated = static_cast<double>(z80_state.t_count - start) / (z80_state.clockMHz * 1e6);
    return speed;
}

// With `waiting`, the runner looks at the screen at every tick for a text
// that never shows: its whole cost on the same guest work as the loop's.
Speed cpu_loop_run(char* image, double emulated, bool waiting)
{
    boot_machine(image);
    if (waiting) {
        ScriptCommand wait;
        wait.op = ScriptOp::WAIT;
        wait.text = "A TEXT THAT NEVER SHOWS";
        wait.seconds = kScriptMaxSeconds;
        trs_script_load({wait}, false);
    }
    const tstate_t start = z80_state.t_count;
    stop_at = start + static_cast<tstate_t>(emulated * z80_state.clockMHz * 1e6);
    const double host = cpu_seconds();
    while (z80_state.t_count < stop_at) {
        z80_run(1);
    }
    Speed speed;
    speed.host = cpu_seconds() - host;
    speed.emulated = static_cast<double>(z80_state.t_count - start) / (z80_state.clockMHz * 1e6);
    stop_at = 0;
    trs_script_stop();
    return speed;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string fixtures = argc > 1 ? argv[1] : KALOMI_FIXTURE_DIR;
    const int rounds = argc > 2 ? atoi(argv[2]) : 5;
    const std::string master = guestrun::lsdos_master_with_video("bench_script", fixtures);
    if (master.empty()) {
        return 2;
    }
    const std::string script_name = KALOMI_SOURCE_DIR "/docs/examples/boot-and-dir.txt";
    const std::string script = read_text(script_name);
    std::vector<ScriptCommand> commands;
    ScriptError fault;
    if (!trs_script_read(script.data(), script.size(), &commands, &fault)) {
        fprintf(stderr, "bench_script: %s, line %d: %s\n", script_name.c_str(), fault.line, fault.message.c_str());
        return 2;
    }
    std::string image = "/tmp/kalomi_bench_script_" + std::to_string(getpid()) + ".dmk";
    if (!copy_file(master, image)) {
        fprintf(stderr, "bench_script: cannot copy %s to %s\n", master.c_str(), image.c_str());
        return 2;
    }

    const std::string kalomi = program_folder() + "/kalomi";
    std::vector<double> programs;
    for (int r = 0; r < rounds; r++) {
        const double seconds = program_run(kalomi, image, script_name);
        if (seconds < 0) {
            fprintf(stderr, "bench_script: %s did not run the script to its end\n", kalomi.c_str());
            remove(image.c_str());
            return 1;
        }
        programs.push_back(seconds);
    }

    trs_timer_unpaced = 1;
    trs_timer_set_host_clock(stopping_ticks, no_delay);
    trs_disk_setsize(0, 5);
    std::vector<double> scripted_speed, waiting_speed, loop_speed, drawing_speed, waiting_ratio;
    Speed scripted;
    for (int r = 0; r < rounds; r++) {
        scripted = scripted_run(image.data(), commands);
        // Every other round the other way round, so that neither gains
        // from its place.
        const bool waiting_first = r % 2 == 0;
        const Speed first = cpu_loop_run(image.data(), kIdleSeconds, waiting_first);
        const Speed second = cpu_loop_run(image.data(), kIdleSeconds, !waiting_first);
        const Speed waiting = waiting_first ? first : second;
        const Speed loop = waiting_first ? second : first;
        trs_timer_unpaced = 0;
        const Speed drawing = cpu_loop_run(image.data(), kIdleSeconds, false);
        trs_timer_unpaced = 1;
        scripted_speed.push_back(scripted.emulated / scripted.host);
        waiting_speed.push_back(waiting.emulated / waiting.host);
        waiting_ratio.push_back((waiting.emulated / waiting.host) / (loop.emulated / loop.host));
        loop_speed.push_back(loop.emulated / loop.host);
        drawing_speed.push_back(drawing.emulated / drawing.host);
    }
    trs_disk_close_all();
    remove(image.c_str());
    SDL_Quit();

    const double script_x = guestrun::median(scripted_speed);
    const double waiting_x = guestrun::median(waiting_speed);
    const double loop_x = guestrun::median(loop_speed);
    printf("boot-and-dir on LS-DOS 6.3.1 (Model 4P), headless and unpaced, %d rounds, medians:\n", rounds);
    printf("  the program, start to exit               %.3f host seconds\n", guestrun::median(programs));
    printf("  emulated time the script covers          %.2f s\n", scripted.emulated);
    printf("  the script on the runner (boot, DIR)     %.0f times the real machine\n", script_x);
    printf("  boot and idle %2.0f s, the runner waiting %.0f times the real machine\n", kIdleSeconds, waiting_x);
    printf("  boot and idle %2.0f s, the loop alone     %.0f times the real machine\n", kIdleSeconds, loop_x);
    printf("  runner waiting against the loop alone    %.3f (the median of the rounds' ratios)\n",
           guestrun::median(waiting_ratio));
    printf("  the same, drawing each screen write at once as at 1x in a (dummy) window\n"
           "                                           %.0f times the real machine\n",
           guestrun::median(drawing_speed));
    return 0;
}
