// parallel_ceiling ROUNDS OUT.json THREADS
//
// How much faster THREADS threads of this machine finish a fixed amount of
// plain computation than one thread does it alone, at the moment of
// measuring: the ceiling that any program's -j THREADS against -j 1 meets
// here. On a shared virtual machine the cores share the host with other
// guests, and a thread runs slower while the others are busy too, so the
// ceiling is below THREADS and changes from minute to minute.
//
// Each round does the work once on one thread, then in THREADS equal parts
// on THREADS threads started together, and times both to the end of the
// last part. The work is four chains of integer multiplications in
// registers, about 0.4 s on one thread: no memory traffic, no system calls. Writes
// {"results": [{"command": "one thread", "times": [...]},
// {"command": "THREADS threads", "times": [...]}]} in seconds, the form
// bench/report.py reads from bench/interleaved.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t kSteps = 300'000'000;

// Keeps the compiler from folding the loop away.
std::atomic<std::uint64_t> sink{0};

void Compute(std::uint64_t steps)
{
    constexpr std::uint64_t kMultiplier = 6364136223846793005u;
    std::uint64_t a = 1, b = 2, c = 3, d = 4;
    for (std::uint64_t i = 0; i < steps; ++i) {
        a = a * kMultiplier + i;
        b = b * kMultiplier + (i ^ a);
        c = c * kMultiplier + 7;
        d = d * kMultiplier + (c >> 3);
    }
    sink.fetch_add(a ^ b ^ c ^ d, std::memory_order_relaxed);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Starts `threads` threads that wait for one signal, so that their start is
// not timed, then lets them go and waits for the last.
double Together(int threads)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&go, threads] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            Compute(kSteps / static_cast<std::uint64_t>(threads));
        });
    }
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (std::thread& worker : workers) worker.join();
    return Seconds(start);
}

double Alone()
{
    const auto start = std::chrono::steady_clock::now();
    Compute(kSteps);
    return Seconds(start);
}

void WriteTimes(std::FILE* out, const std::string& name, const std::vector<double>& times, bool last)
{
    std::fprintf(out, "{\"command\": \"%s\", \"times\": [", name.c_str());
    for (std::size_t i = 0; i < times.size(); ++i) std::fprintf(out, "%s%.6f", i ? ", " : "", times[i]);
    std::fprintf(out, "]}%s", last ? "" : ", ");
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc == 4 ? std::atoi(argv[1]) : 0;
    const int threads = argc == 4 ? std::atoi(argv[3]) : 0;
    if (rounds < 1 || threads < 1) {
        std::fprintf(stderr, "usage: parallel_ceiling ROUNDS OUT.json THREADS\n");
        return 2;
    }
    std::vector<double> alone;
    std::vector<double> together;
    for (int round = 0; round < rounds; ++round) {
        alone.push_back(Alone());
        together.push_back(Together(threads));
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "{\"results\": [");
    WriteTimes(out, "one thread", alone, false);
    WriteTimes(out, std::to_string(threads) + " threads", together, true);
    std::fprintf(out, "]}\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
