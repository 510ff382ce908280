// Start-up of the real host: time from starting the process to its first frame drawn with the root in
// place, and the resident memory at that point with no streams tracked. Runs the `zellmark` built beside
// this benchmark under the offscreen platform, each run with a fresh data folder.

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::filesystem::path hostPath()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zellmark";
}

long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

struct Run
{
    double seconds = 0;
    long rssKiB = -1;
    bool ok = false;
};

Run startOnce()
{
    char dataTemplate[] = "/tmp/zellmark-bench-XXXXXX";
    if (!mkdtemp(dataTemplate))
        return {};
    const std::string dataDir = dataTemplate;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ZELLMARK_AFTER_FIRST_FRAME", "report", 1);
    setenv("ZELLMARK_DATA_DIR", dataDir.c_str(), 1);
    // Nothing in the start-up reaches out; should that change, a benchmark still never reaches the real site.
    setenv("ZELLMARK_UPDATE_ORIGIN", "http://127.0.0.1:9", 1);
    setenv("QT_LOGGING_RULES", "zellmark.*.debug=false", 1);

    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string path = hostPath().string();
    char *argv[] = { const_cast<char *>(path.c_str()), nullptr };

    Run run;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0) {
        close(out[1]);
        std::string seen;
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
            seen.append(buffer, size_t(got));
            if (seen.find("zellmark: first frame") != std::string::npos) {
                run.seconds
                    = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                run.rssKiB = residentKiB(pid);
                run.ok = true;
                break;
            }
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    } else {
        close(out[1]);
    }
    close(out[0]);
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(dataDir);
    return run;
}

void BM_StartupToFirstFrame(benchmark::State &state)
{
    double rssTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        const Run run = startOnce();
        if (!run.ok) {
            state.SkipWithError("the host did not report its first frame");
            break;
        }
        state.SetIterationTime(run.seconds);
        rssTotal += double(run.rssKiB);
        ++runs;
    }
    if (runs > 0)
        state.counters["rss_MiB"] = rssTotal / runs / 1024.0;
}
BENCHMARK(BM_StartupToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
