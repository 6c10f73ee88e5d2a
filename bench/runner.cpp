// The timing loop of the benchmark: runs a set of commands in turns (one run
// of each per round, the first of a round moving on by one each time), so
// that a noisy neighbour slows every command alike instead of the one that
// happened to be running. Each command is started directly, without a shell,
// whose start-up would otherwise be most of what a sub-millisecond run costs.
//
// runner ROUNDS WARMUP COMMANDS RAW_OUT
//
// COMMANDS has one command a line, fields separated by tabs:
//   label  prepare  check  stdin  argv0  argv1 ...
// prepare and check are shell commands ("-" for none): prepare runs before
// every run, check after every measured one, neither timed. stdin is a file
// opened afresh for each run ("-" is /dev/null); stdout and stderr go to
// /dev/null. A run that exits non-zero, or whose check fails, is counted as
// failed.
//
// RAW_OUT gets one line per measured run; standard output gets one summary
// line per command: label runs failed median_ms min_ms q1_ms q3_ms maxrss_kb
// cpu_median_ms (user and system time of the child, which a busy machine
// disturbs less than the wall clock).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Command {
    char *label;
    char *prepare;
    char *check;
    char *stdin_path;
    std::vector<char *> argv;
    std::vector<double> times_ms;
    std::vector<double> cpu_ms;
    long max_rss_kb;
    int failed;
};

double now_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

bool run_shell(const char *command) {
    if (std::strcmp(command, "-") == 0) {
        return true;
    }
    int status = std::system(command);
    return status == 0;
}

// One timed run: spawn, wait. The clock brackets exactly the child's life.
bool run_once(Command &c, double &ms, double &cpu, long &rss_kb) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char *in = std::strcmp(c.stdin_path, "-") == 0 ? "/dev/null" : c.stdin_path;
    posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    double start = now_ms();
    pid_t pid;
    int error = posix_spawnp(&pid, c.argv[0], &actions, nullptr, c.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "runner: cannot start %s: %s\n", c.argv[0], std::strerror(error));
        return false;
    }
    int status = 0;
    struct rusage usage;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ms = now_ms() - start;
    rss_kb = usage.ru_maxrss;
    cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    double at = q * static_cast<double>(v.size() - 1);
    std::size_t low = static_cast<std::size_t>(at);
    std::size_t high = low + 1 < v.size() ? low + 1 : low;
    double frac = at - static_cast<double>(low);
    return v[low] * (1 - frac) + v[high] * frac;
}

std::vector<Command> read_commands(const char *path) {
    std::vector<Command> commands;
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) {
        std::perror(path);
        std::exit(2);
    }
    char *line = nullptr;
    std::size_t capacity = 0;
    while (getline(&line, &capacity, f) > 0) {
        line[std::strcspn(line, "\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#') {
            continue;
        }
        std::vector<char *> fields;
        for (char *p = line;;) {
            char *tab = std::strchr(p, '\t');
            if (tab != nullptr) {
                *tab = '\0';
            }
            fields.push_back(strdup(p));
            if (tab == nullptr) {
                break;
            }
            p = tab + 1;
        }
        if (fields.size() < 5) {
            std::fprintf(stderr, "runner: short line in %s\n", path);
            std::exit(2);
        }
        Command c{};
        c.label = fields[0];
        c.prepare = fields[1];
        c.check = fields[2];
        c.stdin_path = fields[3];
        c.argv.assign(fields.begin() + 4, fields.end());
        c.argv.push_back(nullptr);
        commands.push_back(c);
    }
    std::free(line);
    std::fclose(f);
    return commands;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: runner ROUNDS WARMUP COMMANDS RAW_OUT\n");
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    int warmup = std::atoi(argv[2]);
    std::vector<Command> commands = read_commands(argv[3]);
    FILE *raw = std::fopen(argv[4], "w");
    if (raw == nullptr || commands.empty()) {
        return 2;
    }
    std::size_t n = commands.size();
    for (int round = -warmup; round < rounds; ++round) {
        std::size_t first = static_cast<std::size_t>(round + warmup) % n;
        for (std::size_t k = 0; k < n; ++k) {
            Command &c = commands[(first + k) % n];
            if (!run_shell(c.prepare)) {
                std::fprintf(stderr, "runner: prepare failed for %s\n", c.label);
                return 2;
            }
            double ms = 0;
            double cpu = 0;
            long rss = 0;
            bool ok = run_once(c, ms, cpu, rss);
            if (round < 0) {
                continue;
            }
            if (ok && !run_shell(c.check)) {
                std::fprintf(stderr, "runner: check failed for %s (round %d)\n", c.label, round);
                ok = false;
            }
            if (!ok) {
                ++c.failed;
            }
            c.times_ms.push_back(ms);
            c.cpu_ms.push_back(cpu);
            c.max_rss_kb = std::max(c.max_rss_kb, rss);
            std::fprintf(raw, "%s\t%d\t%.4f\t%.4f\t%ld\t%d\n", c.label, round, ms, cpu, rss,
                         ok ? 0 : 1);
        }
    }
    std::fclose(raw);
    for (Command &c : commands) {
        std::printf("%s\t%zu\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%ld\t%.4f\n", c.label, c.times_ms.size(),
                    c.failed, quantile(c.times_ms, 0.5), quantile(c.times_ms, 0.0),
                    quantile(c.times_ms, 0.25), quantile(c.times_ms, 0.75), c.max_rss_kb,
                    quantile(c.cpu_ms, 0.5));
    }
    return 0;
}
