// The fingerprint of a dropped file at the size limit (512 MiB): throughput,
// and the peak resident size, which stays flat because the file is read in
// one reused 64 KiB buffer. The file is written once (not sparse, so the
// reads hit real pages) and removed at the end. Contender in the same run:
// the same file read through the same buffer with nothing done to it (the
// read rate; the freshly written file mostly sits in the page cache), so
// the ratio is what the hash adds.
//
// Printing 20 finished entries into one document, each with two recipients
// and their photos at the size limit (400 KiB): time and the growth of the
// peak resident size. The opener is a stand-in that does nothing.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <filesystem>

#include "base/json.h"
#include "creation/certificate_marks.h"
#include "creation/certificate_print.h"
#include "creation/create_history.h"
#include "creation/fingerprints.h"
#include "creation/image_data.h"
#include "ratio_reporter.h"

namespace {

std::string make_file(std::uint64_t bytes) {
  char tmpl[] = "/tmp/qs-bench-print-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0) return {};
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::uint64_t left = bytes; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  ::close(fd);
  return tmpl;
}

long peak_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The file at the limit, made once for both benchmarks and removed at exit.
const std::string& limit_file() {
  static const std::string path = make_file(qs::creation::kFingerprintFileLimit);
  static const bool removed_at_exit = !path.empty() && std::atexit([] { std::remove(limit_file().c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

void BM_FingerprintAtTheLimit(benchmark::State& state) {
  const std::string& path = limit_file();
  if (path.empty()) return state.SkipWithError("no temporary file");
  const long before = peak_kib();
  for (auto _ : state) {
    auto print = qs::creation::fingerprint_file(path);
    if (!print) state.SkipWithError(print.message().c_str());
    benchmark::DoNotOptimize(print);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * qs::creation::kFingerprintFileLimit));
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_kib() - before);
  state.SetLabel("512 MiB file");
}
BENCHMARK(BM_FingerprintAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainReadAtTheLimit(benchmark::State& state) {
  const std::string& path = limit_file();
  if (path.empty()) return state.SkipWithError("no temporary file");
  std::vector<char> buffer(65'536);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return state.SkipWithError("unreadable");
    std::uint64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<std::uint64_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * qs::creation::kFingerprintFileLimit));
  state.SetLabel("512 MiB file, read only");
}
BENCHMARK(BM_PlainReadAtTheLimit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PrintManyWithPhotos(benchmark::State& state) {
  namespace fs = std::filesystem;
  char home_tmpl[] = "/tmp/qs-bench-print-home-XXXXXX";
  if (!::mkdtemp(home_tmpl)) return state.SkipWithError("no temporary folder");
  const fs::path home = home_tmpl;
  fs::create_directories(home / "bin");
  fs::create_symlink("/bin/true", home / "bin" / "xdg-open");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((home / "bin").string() + ":" + old_path).c_str(), 1);
  ::setenv("QUORN_DOROD_HOME", (home / "data").c_str(), 1);

  std::string photo = std::string("\x89PNG\r\n\x1a\n", 8);
  photo.resize(qs::creation::kPhotoLimit, 'p');
  const std::string photo_url = *qs::image_bytes_data_url(photo);
  qs::Json history = qs::creation::new_create_history();
  std::vector<std::string> ids;
  for (int e = 0; e < 20; ++e) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", e + 1);
    ids.emplace_back(id);
    history["entries"].push_back(qs::Json{
        {"id", id},
        {"status", "done"},
        {"kind", "certificate"},
        {"template", e % 2 ? "thanks" : "course"},
        {"title", "도자기 기초 과정"},
        {"photo_slot", true},
        {"issuer", "Clay & Co"},
        {"signer", "김도예"},
        {"names", qs::Json::array({"CLAY#C" + std::to_string(e) + "A", "CLAY#C" + std::to_string(e) + "B"})},
        {"recipients", qs::Json::array({"홍길동", "Kim Lee"})}});
  }
  {
    auto lock = qs::creation::lock_create_history();
    if (!qs::creation::save_create_history(history)) return state.SkipWithError("no history");
  }
  for (const auto& id : ids)
    if (!qs::creation::save_recipient_photos(id, qs::Json::array({photo_url, photo_url})))
      return state.SkipWithError("no photos");

  const long before = peak_kib();
  for (auto _ : state) {
    auto printed = qs::creation::create_print_many(ids, "ko");
    if (!printed) state.SkipWithError(printed.message().c_str());
    benchmark::DoNotOptimize(printed);
  }
  state.counters["peak_growth_KiB"] = static_cast<double>(peak_kib() - before);
  std::error_code ec;
  state.counters["document_KiB"] =
      static_cast<double>(fs::file_size(qs::creation::printout_path(ids.front(), "all.html"), ec) / 1024);
  state.SetLabel("20 entries, 40 photos of 400 KiB");
  ::setenv("PATH", old_path.c_str(), 1);
  fs::remove_all(home, ec);
}
BENCHMARK(BM_PrintManyWithPhotos)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return qs_bench::run_with_ratios(argc, argv,
                                   {{"BM_FingerprintAtTheLimit/iterations:3", "BM_PlainReadAtTheLimit/iterations:3",
                                     "(the fingerprint over reading the same file)"}});
}
