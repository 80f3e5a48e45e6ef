// Times the reading of the assistant's files: the latest page of a huge
// transcript, its latest context usage, and the session listing.
//   assistant_bench latest <transcript>
//   assistant_bench rss <transcript>
//   assistant_bench scan <projects folder> <chats root>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "assistant/transcripts/context_usage.h"
#include "assistant/transcripts/index.h"
#include "assistant/transcripts/reader.h"

namespace {

// Bytes this process has read through read-like calls so far.
long long bytes_read() {
    // The file holds pairs such as "rchar: 4096", read one at a time. The count includes reads
    // served from the page cache, and the reading of this file itself adds a little to the next
    // count. Gives -1 if the entry is not found.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// The highest resident memory the process has had so far. From "VmHWM:   5120 kB" the number
// parser skips the blanks and stops at the unit, giving 5120; without such a line the result is
// -1.
long long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

// Best of `runs` timings, in milliseconds, with the bytes read by the last run.
std::pair<double, long long> best_of(int runs, const std::function<void()>& f) {
    // Larger than any real timing, so the first run always replaces it.
    double best = 1e18;
    long long bytes = 0;
    for (int i = 0; i < runs; ++i) {
        long long before = bytes_read();
        auto start = std::chrono::steady_clock::now();
        f();
        auto end = std::chrono::steady_clock::now();
        // Assigned, not added up, so only the last run's bytes remain. The end time is taken
        // first, which keeps this read out of the timing.
        bytes = bytes_read() - before;
        best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
    }
    return {best, bytes};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "latest" && argc == 3) {
        const std::filesystem::path path = argv[2];
        size_t items = 0;
        auto [load_ms, load_bytes] = best_of(5, [&] {
            // The reader is built inside the timed call, so each run pays for opening the
            // transcript and none reuses an earlier reader's state.
            lumvane::assistant::transcripts::reader::TranscriptReader reader(path);
            auto loaded = reader.load_latest(50);
            items = loaded ? loaded->size() : 0;
        });
        std::printf("load_latest(50): %.1f ms, %zu items, %lld bytes read of %llu (goal < 50 ms)\n",
                    load_ms, items, load_bytes,
                    static_cast<unsigned long long>(std::filesystem::file_size(path)));
        long long tokens = -1;
        auto [usage_ms, usage_bytes] = best_of(5, [&] {
            auto usage = lumvane::assistant::transcripts::context_usage::latest(path);
            tokens = usage ? usage->tokens : -1;
        });
        std::printf("context_usage::latest: %.1f ms, %lld tokens, %lld bytes read (goal < 50 ms)\n",
                    usage_ms, tokens, usage_bytes);
        return 0;
    }
    // One load and nothing else in the process: the peak never goes down, so any earlier work
    // would show in it. Prints -1 when the load fails.
    if (mode == "rss" && argc == 3) {
        lumvane::assistant::transcripts::reader::TranscriptReader reader(argv[2]);
        auto loaded = reader.load_latest(50);
        std::printf("%lld\n", loaded ? peak_rss_kib() : -1);
        return 0;
    }
    if (mode == "scan" && argc == 4) {
        lumvane::assistant::transcripts::index::SessionIndexCache cache;
        size_t sessions = 0;
        auto count = [&] {
            // The same lambda runs once cold and five times warm, so the count restarts each time
            // instead of adding up.
            sessions = 0;
            for (const auto& [project, list] :
                 lumvane::assistant::transcripts::index::scan("", argv[2], argv[3], cache))
                sessions += list.size();
        };
        // Exactly one run, and before the warm case: this scan starts with an empty cache and the
        // later ones get the same cache object, so a second run would no longer be cold.
        auto [cold_ms, cold_bytes] = best_of(1, count);
        std::printf("session scan, cold cache: %.1f ms, %zu sessions, %lld bytes read\n", cold_ms,
                    sessions, cold_bytes);
        auto [warm_ms, warm_bytes] = best_of(5, count);
        std::printf(
            "session scan, warm cache: %.1f ms, %zu sessions, %lld bytes read (goal < 200 ms)\n",
            warm_ms, sessions, warm_bytes);
        return 0;
    }
    std::fprintf(stderr, "usage: %s latest|rss <transcript> | scan <projects> <chats root>\n",
                 argv[0]);
    return 2;
}
