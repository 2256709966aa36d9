// Times the encoding work of one save and one load of the largest valid session (Serialize, Parse,
// Validate) side by side with the bare file work on the same bytes (WriteFileAtomically,
// ReadBoundedFile), and prints both with their ratio. Run by scripts/bench.sh.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "api/browser/storage/storage.h"
#include "app/session_document.h"
#include "app/session_samples_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes a copy so the sort leaves the caller's samples alone. With an even count it picks the
// upper middle, so 4 samples give index 2, the third smallest. The vector must not be empty.
double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, so Median gets at least one sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  // The process id keeps two runs at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::path(temp) /
                                    (L"pavix-session-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "session_state.v1";

  const pavix::session::SessionState largest = pavix::session::samples::LargestSession();
  std::string document;
  std::string error;
  // The result is the reference that the text and the file bytes of each round are compared with.
  if (!pavix::session::Serialize(largest, &document, &error)) {
    std::fprintf(stderr, "serialize failed: %s\n", error.c_str());
    return 1;
  }

  std::vector<double> encoding;
  std::vector<double> io;
  std::vector<double> serialize;
  std::vector<double> parse;
  std::vector<double> validate;
  // One round more than asked for, because round 0 is thrown away; an argument of 15 runs 16 and
  // keeps 15.
  for (int round = 0; round < rounds + 1; ++round) {
    auto start = Clock::now();
    std::string text;
    pavix::session::SessionState read;
    bool encoded = pavix::session::Serialize(largest, &text, &error);
    const auto serialized = Clock::now();
    // After a failed step the && skips the later ones. Their times are then meaningless, but the
    // check below returns before they are stored.
    encoded = encoded && pavix::session::Parse(text, &read, &error);
    const auto parsed = Clock::now();
    encoded = encoded && pavix::session::Validate(read, &error);
    const auto validated = Clock::now();
    const double encode_ms = Milliseconds(validated - start);
    const double serialize_ms = Milliseconds(serialized - start);
    if (!encoded || text != document) {
      std::fprintf(stderr, "encoding failed: %s\n", error.c_str());
      return 1;
    }

    start = Clock::now();
    std::string bytes;
    // The write has to come first, since the read fetches the same file back.
    const bool moved = pavix::storage::WriteFileAtomically(file, document, &error) &&
                       pavix::storage::ReadBoundedFile(file, pavix::storage::kSessionDocumentCap,
                                                       &bytes, &error);
    // The clock is read before the comparison, so comparing the bytes is not counted as file work.
    const double io_ms = Milliseconds(Clock::now() - start);
    if (!moved || bytes != document) {
      std::fprintf(stderr, "file work failed: %s\n", error.c_str());
      return 1;
    }
    if (round == 0) continue;  // warm-up
    encoding.push_back(encode_ms);
    serialize.push_back(serialize_ms);
    parse.push_back(Milliseconds(parsed - serialized));
    validate.push_back(Milliseconds(validated - parsed));
    io.push_back(io_ms);
  }
  // The error_code overload keeps a failed cleanup from throwing away the measured results.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double encode_median = Median(encoding);
  const double io_median = Median(io);
  std::printf("largest session: %zu bytes, %d rounds (medians)\n", document.size(), rounds);
  // The three parts are medians of their own and need not add up to the total.
  std::printf("Serialize+Parse+Validate:              %8.2f ms  (%.2f + %.2f + %.2f)\n", encode_median,
              Median(serialize), Median(parse), Median(validate));
  std::printf("WriteFileAtomically+ReadBoundedFile:   %8.2f ms\n", io_median);
  std::printf("ratio encoding/io: %.2f (target <= 1.0)\n", encode_median / io_median);
  std::printf("result: name=session-document ours_ms=%.3f peer_ms=%.3f ratio=%.3f target=1.0\n", encode_median,
              io_median, encode_median / io_median);
  return 0;
}
