// How fast one output tree takes the 2,040 files of the pack tree (see
// corpus.h) from several writer threads at once: each thread opens the next
// file not yet taken, writes it and closes it, as extraction does. Runs of
// the thread counts given are interleaved, each into a fresh directory, and
// the median time of each is printed.
//
//   tree_writers RUNS THREADS...    e.g. tree_writers 9 1 8

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "io/output_tree.h"
#include "io/path_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to write every entry below root with threads writers; false
// when a file was not written.
bool WriteTree(const std::vector<kravel::bench::CorpusEntry>& entries, const std::filesystem::path& root, int threads,
               double& milliseconds)
{
    PKG::OutputTree tree;
    tree.SetRoot(root);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    const auto write = [&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
            PKG::OpenedFile opened = tree.Open(root / PKG::FromSlashSeparated(entries[i].name));
            opened.writer.Write(entries[i].data);
            if (!opened.outcome.Ok() || !opened.writer.Close().Ok()) ok = false;
        }
    };
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t) workers.emplace_back(write);
    write();
    for (std::thread& worker : workers) worker.join();
    milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tree_writers RUNS THREADS...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) counts.push_back(std::max(1, std::atoi(argv[i])));
    const std::vector<kravel::bench::CorpusEntry> entries = kravel::bench::PackTreeEntries();
    const auto base = kravel::bench::MakeBenchDirectory();
    if (!base) return 1;

    std::vector<std::vector<double>> times(counts.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t c = 0; c < counts.size(); ++c) {
            const std::filesystem::path root = *base / ("out-" + std::to_string(run) + "-" + std::to_string(c));
            double milliseconds = 0;
            if (!WriteTree(entries, root, counts[c], milliseconds)) {
                std::fprintf(stderr, "tree_writers: a file was not written\n");
                return 1;
            }
            times[c].push_back(milliseconds);
            std::filesystem::remove_all(root);
        }
    }
    std::filesystem::remove_all(*base);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        std::vector<double>& t = times[c];
        std::sort(t.begin(), t.end());
        std::printf("%d thread(s): median %.1f ms (%.1f-%.1f) over %d runs, %zu files\n", counts[c], t[t.size() / 2],
                    t.front(), t.back(), runs, entries.size());
    }
    return 0;
}
