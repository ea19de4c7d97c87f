// Assembly time against the order N on one thread, on every thread, and on
// the team that the assemblies choose by themselves (threads = 0), in both
// precisions: the measurement behind the work threshold of
// mixture/parallel.hpp.
//
// usage: threads_bench [N ...] [--threads K] [--seconds S]
// Each figure is the best of as many calls as fit in S seconds (0.3 by
// default, at least 3 calls), after one warm-up call that starts the thread
// pool. "design work" and "accurate work" are the estimates of
// viscora::design_work and viscora::accurate_work, in microseconds of one
// thread.
//
// usage: threads_bench --ceiling [--design N ...] [--accurate N ...]
//                      [--viscosity N ...] [--threads T] [--rounds R]
// One call on T threads (every thread by default) against the machine's
// ceiling, measured in the same run: T independent one-thread processes
// (this program again, with OMP_NUM_THREADS=1) doing the same call at the
// same time. Each of R rounds (3 by default, after one warm-up round) times
// one call on one thread, one call on T threads, and then the T processes
// together; the figures are medians over the rounds. "ceiling x" is the T
// processes' throughput over one thread's, sum 1/t_i times t_1; "call x" is
// t_1 / t_T; "of ceiling" is their ratio, the figure that counts (a machine
// whose cores share caches and memory bandwidth slows the processes and the
// call alike). The load average is printed before each order.
#include <omp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>  // std::min, std::sort
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks/term_count.hpp"
#include "mixture/design_powers.hpp"
#include "mixture/parallel.hpp"
#include "mixture/state.hpp"
#include "mixture/system.hpp"
#include "mixture/viscosity_system.hpp"

extern char** environ;

namespace {

// Helium and argon-like rigid spheres in SI units, mass ratio 1:65 as in
// accurate_bench.py.
viscora::MixtureState bench_state() {
    return viscora::mixture_state({1e-27, 6.5e-26}, {{3.0e-10, 3.5e-10}, {3.5e-10, 4.0e-10}}, {0.5, 0.5}, 300, 1e5);
}

template <class T>
void benchmark_keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

template <class F>
double best_seconds(F&& f, double budget) {
    using clock = std::chrono::steady_clock;
    f();  // warm-up: thread pool, first-touch allocations
    double best = 1e300, spent = 0.0;
    for (int calls = 0; calls < 3 || (spent < budget && calls < 10000); ++calls) {
        const auto t0 = clock::now();
        f();
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

double seconds_of(void (*f)(const viscora::MixtureState&, int, int), const viscora::MixtureState& state, int N,
                  int team) {
    const auto t0 = std::chrono::steady_clock::now();
    f(state, N, team);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The calls that the ceiling mode times, by name.
struct Call {
    const char* name;
    void (*run)(const viscora::MixtureState&, int N, int team);
};
const Call calls[] = {
    {"design",
     [](const viscora::MixtureState& s, int N, int team) {
         const viscora::DesignPowers powers(s, N);
         benchmark_keep(viscora::design_matrix(s, powers, N, 0, {}, team));
     }},
    {"accurate", [](const viscora::MixtureState& s, int N, int team) { benchmark_keep(viscora::accurate_system(s, N, 0, {}, team)); }},
    {"viscosity",
     [](const viscora::MixtureState& s, int N, int team) { benchmark_keep(viscora::viscosity_system(s, N, 0, {}, team)); }},
};

const Call& call_named(const char* name) {
    for (const Call& c : calls)
        if (!std::strcmp(c.name, name)) return c;
    std::fprintf(stderr, "unknown call %s\n", name);
    std::exit(2);
}

// A child of the ceiling mode: one call on one thread for every byte read
// from stdin, its time written to stdout.
int child(const char* name, int N) {
    const Call& c = call_named(name);
    const viscora::MixtureState state = bench_state();
    char go;
    while (read(0, &go, 1) == 1) {
        const double t = seconds_of(c.run, state, N, 1);
        if (write(1, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) return 1;
    }
    return 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

double load_average() {
    double load = -1.0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

struct Child {
    pid_t pid;
    int to, from;  // the pipe ends of the parent
};

std::vector<Child> spawn_children(const char* name, int N, int count) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16)) env_strings.emplace_back(*e);
    env_strings.emplace_back("OMP_NUM_THREADS=1");
    std::vector<char*> env;
    for (std::string& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    std::string order = std::to_string(N), kind = name, flag = "--child";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, flag.data(), kind.data(), order.data(), nullptr};
    std::vector<Child> children;
    for (int k = 0; k < count; ++k) {
        int down[2], up[2];
        if (pipe(down) || pipe(up)) std::exit(3);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, down[0], 0);
        posix_spawn_file_actions_adddup2(&actions, up[1], 1);
        for (int fd : {down[0], down[1], up[0], up[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        for (const Child& c : children) {
            posix_spawn_file_actions_addclose(&actions, c.to);
            posix_spawn_file_actions_addclose(&actions, c.from);
        }
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data())) std::exit(3);
        posix_spawn_file_actions_destroy(&actions);
        close(down[0]);
        close(up[1]);
        children.push_back({pid, down[1], up[0]});
    }
    return children;
}

// The T children's one-call times, all started together.
std::vector<double> children_round(const std::vector<Child>& children) {
    for (const Child& c : children)
        if (write(c.to, "g", 1) != 1) std::exit(4);
    std::vector<double> times;
    for (const Child& c : children) {
        double t;
        if (read(c.from, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) std::exit(4);
        times.push_back(t);
    }
    return times;
}

int ceiling(const std::vector<std::pair<const char*, int>>& work, int threads, int rounds) {
    const viscora::MixtureState state = bench_state();
    std::printf("one call on T = %d threads against T one-thread processes at once; medians of %d rounds\n", threads,
                rounds);
    std::printf("%-9s %4s %6s | %9s %9s %9s | %9s %9s %10s\n", "call", "N", "load", "1 thr s", "T thr s",
                "procs s", "ceiling x", "call x", "of ceiling");
    for (const auto& [name, N] : work) {
        const Call& c = call_named(name);
        const double load = load_average();
        const std::vector<Child> children = spawn_children(name, N, threads);
        std::vector<double> one, team, procs, ceiling_x, call_x, ratio;
        for (int r = -1; r < rounds; ++r) {
            const double t1 = seconds_of(c.run, state, N, 1);
            const double tT = seconds_of(c.run, state, N, threads);
            const std::vector<double> tp = children_round(children);
            if (r < 0) continue;  // warm-up
            double throughput = 0.0;
            for (double t : tp) throughput += 1.0 / t;
            one.push_back(t1);
            team.push_back(tT);
            procs.push_back(median(tp));
            ceiling_x.push_back(throughput * t1);
            call_x.push_back(t1 / tT);
            ratio.push_back((1.0 / tT) / throughput);
        }
        for (const Child& c : children) {
            close(c.to);
            close(c.from);
            waitpid(c.pid, nullptr, 0);
        }
        std::printf("%-9s %4d %6.2f | %9.4f %9.4f %9.4f | %9.2f %9.2f %10.3f\n", name, N, load, median(one),
                    median(team), median(procs), median(ceiling_x), median(call_x), median(ratio));
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--child")) return child(argv[2], std::atoi(argv[3]));
    if (argc > 1 && !std::strcmp(argv[1], "--ceiling")) {
        std::vector<std::pair<const char*, int>> work;
        const char* kind = "design";
        int threads = omp_get_max_threads(), rounds = 3;
        for (int i = 2; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
                threads = std::atoi(argv[++i]);
            else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
                rounds = std::atoi(argv[++i]);
            else if (!std::strncmp(argv[i], "--", 2))
                kind = call_named(argv[i] + 2).name;
            else
                work.emplace_back(kind, std::atoi(argv[i]));
        }
        if (work.empty()) work = {{"design", 24}, {"design", 32}, {"accurate", 100}, {"accurate", 200}};
        return ceiling(work, threads, rounds);
    }
    std::vector<int> orders;
    int threads = omp_get_max_threads();
    double budget = 0.3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            budget = std::atof(argv[++i]);
        else
            orders.push_back(std::atoi(argv[i]));
    }
    if (orders.empty()) orders = {1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20};

    const viscora::MixtureState state = bench_state();
    std::printf("best of >= 3 calls within %.2g s; all = %d threads; auto = threads 0\n", budget, threads);
    std::printf("%3s | %10s %10s %10s %10s %6s | %10s %10s %10s %10s %6s\n", "N", "design wk", "1 thr us",
                "all us", "auto us", "auto", "accur. wk", "1 thr us", "all us", "auto us", "auto");
    for (int N : orders) {
        const viscora::DesignPowers powers(state, N);
        const auto design = [&](int team) {
            return 1e6 * best_seconds([&] { benchmark_keep(viscora::design_matrix(state, powers, N, 0, {}, team)); },
                                      budget);
        };
        const auto accurate = [&](int team) {
            return 1e6 * best_seconds([&] { benchmark_keep(viscora::accurate_system(state, N, 0, {}, team)); },
                                      budget);
        };
        const double design_work = viscora::design_work(N);
        const double accurate_work = viscora::accurate_work(N);
        std::printf("%3d | %10.3g %10.1f %10.1f %10.1f %6d | %10.3g %10.1f %10.1f %10.1f %6d\n", N, design_work,
                    design(1), design(threads), design(0), viscora::team_size(0, design_work), accurate_work,
                    accurate(1), accurate(threads), accurate(0), viscora::team_size(0, accurate_work));
        std::fflush(stdout);
    }
}
