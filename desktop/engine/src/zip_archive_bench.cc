// Reads every entry of a ~50 MiB archive of mixed files made by Debian's zip, side by side with
// Debian's `unzip -p` on the same archive, and prints the throughput ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "src/zip_archive.h"

namespace {

namespace fs = std::filesystem;

// Compares the zip reader's speed with that of the unzip command on one generated archive. The
// archive is built once, on first use, and its size and total uncompressed bytes are the reference
// for both benchmarks. Each benchmark times full passes over all entries, checks the byte total
// and stores its fastest pass in a global. The reader's benchmark is registered first so that the
// other can compute the ratio, and main prints a summary and removes the temporary directory.
struct Archive {
  fs::path dir;
  fs::path path;
  uint64_t uncompressed = 0;
  uint64_t size = 0;
};

void WriteFile(const fs::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Text made of words (compresses about 3:1), random bytes (stored), and many small files.
fs::path g_made_dir;

// The static makes the first caller pay for building the archive. Both benchmarks call this before
// their timed loop, so the build is not measured.
const Archive& TheArchive() {
  static const Archive archive = [] {
    Archive a;
    char tmpl[] = "/tmp/zip_bench_XXXXXX";
    a.dir = mkdtemp(tmpl);
    // Recorded before any files are written; main removes the directory only if this is set.
    g_made_dir = a.dir;
    fs::path tree = a.dir / "tree";
    fs::create_directories(tree / "text");
    fs::create_directories(tree / "binary");
    fs::create_directories(tree / "small");
    // The fixed seed gives the same file contents on each run, which keeps results comparable.
    std::mt19937_64 rng(42);
    const char* words[] = {"engine", "request", "archive", "window",  "thread", "cookie",
                           "stream", "buffer",  "deflate", "browser", "profile", "update",
                           "a",      "the",     "of",      "to",      "and",    "in"};
    auto text = [&](size_t n) {
      std::string s;
      s.reserve(n + 16);
      while (s.size() < n) {
        s += words[rng() % std::size(words)];
        s += (rng() % 12 == 0) ? '\n' : ' ';
        if (rng() % 7 == 0) s += std::to_string(rng() % 100000);
      }
      // The last word or number can run past n, so the text is cut to the exact length.
      s.resize(n);
      return s;
    };
    auto random = [&](size_t n) {
      std::string s(n, '\0');
      // Fills whole 8-byte groups; a remainder would stay zero, but the 1 MiB size used below
      // divides evenly.
      for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = rng();
        memcpy(&s[i], &v, 8);
      }
      return s;
    };
    // The tree holds 72 MiB of text, 31 MiB of random bytes and 400 files of 1000 to 30999 bytes,
    // so both large streams and per-entry costs count.
    for (int i = 0; i < 24; ++i) WriteFile(tree / "text" / ("doc" + std::to_string(i) + ".txt"), text(3 << 20));
    for (int i = 0; i < 31; ++i) WriteFile(tree / "binary" / ("blob" + std::to_string(i) + ".bin"), random(1 << 20));
    for (int i = 0; i < 400; ++i) {
      WriteFile(tree / "small" / ("f" + std::to_string(i) + ".txt"), text(1000 + rng() % 30000));
    }
    for (auto& e : fs::recursive_directory_iterator(tree)) {
      if (e.is_regular_file()) a.uncompressed += e.file_size();
    }
    a.path = a.dir / "mixed.zip";
    // Running zip from inside the tree keeps the temporary path out of the entry names.
    std::string cmd = "cd '" + tree.string() + "' && zip -q -r '" + a.path.string() + "' .";
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "zip failed\n");
      exit(1);
    }
    a.size = fs::file_size(a.path);
    fprintf(stderr, "archive: %.1f MiB, %.1f MiB uncompressed\n", a.size / 1048576.0,
            a.uncompressed / 1048576.0);
    return a;
  }();
  return archive;
}

double g_ours_seconds = 0;
double g_unzip_seconds = 0;

void BM_ZipReaderAllEntries(benchmark::State& state) {
  const Archive& a = TheArchive();
  std::vector<uint8_t> buffer(64 * 1024);
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The program hands the reader the archive's bytes in memory; reading the file is part of it.
    std::string bytes;
    {
      std::ifstream in(a.path, std::ios::binary);
      bytes.resize(a.size);
      in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // The source does not copy the bytes, so the string is declared before the archive and
    // outlives it.
    auto zip = engine_internal::ZipArchive::Open(
        engine_internal::MakeMemoryZipSource(bytes.data(), bytes.size()), nullptr);
    if (!zip) {
      state.SkipWithError("cannot open the archive");
      return;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < zip->entries().size(); ++i) {
      auto reader = zip->OpenEntry(i, nullptr);
      // A skipped entry does not go unnoticed: its bytes are then lacking from the total checked
      // below.
      if (!reader) continue;
      int64_t n;
      while ((n = reader->Read(buffer.data(), buffer.size())) > 0) total += static_cast<uint64_t>(n);
      if (n < 0) {
        state.SkipWithError("entry failed");
        return;
      }
    }
    if (total != a.uncompressed) {
      state.SkipWithError("wrong total size");
      return;
    }
    benchmark::DoNotOptimize(total);
    // The pass counts only after its total was verified. The minimum is used because other load on
    // the machine can only slow a pass down.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  g_ours_seconds = best;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.uncompressed));
}
// Wall time is used in both benchmarks, since unzip does its work in another process whose CPU
// time would not be counted here.
BENCHMARK(BM_ZipReaderAllEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_UnzipPipeAllEntries(benchmark::State& state) {
  const Archive& a = TheArchive();
  // The -p option writes the contents of all files to standard output, so the byte count can be
  // compared directly.
  const std::string cmd = "unzip -p '" + a.path.string() + "'";
  std::vector<char> buffer(64 * 1024);
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot start unzip");
      return;
    }
    uint64_t total = 0;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) total += n;
    // pclose waits for unzip to exit, so the measured time covers the whole process from start to
    // finish.
    if (pclose(p) != 0 || total != a.uncompressed) {
      state.SkipWithError("unzip failed");
      return;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * a.uncompressed));
  g_unzip_seconds = best;
  // Above 1 means the reader is faster: 0.50 s for unzip against 0.25 s gives 2. The counter is
  // left out when the reader's benchmark has no result, for example because a filter excluded it.
  if (g_ours_seconds > 0) state.counters["ratio_vs_unzip"] = best / g_ours_seconds;
}
BENCHMARK(BM_UnzipPipeAllEntries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Both times are needed for the ratio, so a filtered or failed benchmark leaves the summary out.
  if (g_ours_seconds > 0 && g_unzip_seconds > 0) {
    const double mib = TheArchive().uncompressed / 1048576.0;
    printf("zip reader %.0f MiB/s, unzip -p %.0f MiB/s (best runs): ratio %.2fx unzip's throughput\n",
           mib / g_ours_seconds, mib / g_unzip_seconds, g_unzip_seconds / g_ours_seconds);
  }
  std::error_code ec;
  // The name is empty if no benchmark built the archive. With the error code argument, a failed
  // removal does not throw.
  if (!g_made_dir.empty()) fs::remove_all(g_made_dir, ec);
  return 0;
}
