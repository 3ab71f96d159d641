#pragma once
// The usual console table, then each named pair's ratio of mean wall time
// per iteration: ours over the contender measured in the same run, and
// whether the pair's goal was met when it has one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qs_bench {

struct Ratio {
  std::string ours;       // benchmark name as printed
  std::string contender;  // benchmark name as printed
  std::string note;       // what the pair says, printed after the ratio
  // The goal, when given: the ratio at most `at_most`, no more than the
  // ratio of the pair whose `ours` is `not_above`, ours at most `ms_at_most`.
  double at_most = 0;
  std::string not_above;
  double ms_at_most = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        seconds_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::ostream& out = GetOutputStream();
    std::map<std::string, double> ratio_of;  // by `ours`, the first pair's
    for (const Ratio& r : ratios_) {
      auto ours = seconds_.find(r.ours);
      auto other = seconds_.find(r.contender);
      if (ours == seconds_.end() || other == seconds_.end() || other->second <= 0) continue;
      const double ratio = ours->second / other->second;
      ratio_of.try_emplace(r.ours, ratio);
      std::string verdict;
      if (r.at_most > 0 || !r.not_above.empty() || r.ms_at_most > 0) {
        bool met = r.at_most <= 0 || ratio <= r.at_most;
        if (r.ms_at_most > 0) met = met && ours->second * 1e3 <= r.ms_at_most;
        if (!r.not_above.empty()) {
          auto bound = ratio_of.find(r.not_above);
          met = met && bound != ratio_of.end() && ratio <= bound->second;
        }
        verdict = met ? "  met" : "  MISSED";
      }
      char line[640];
      std::snprintf(line, sizeof line, "%s / %s: %.2fx  %s (ours %.2f ms)%s\n", r.ours.c_str(), r.contender.c_str(),
                    ratio, r.note.c_str(), ours->second * 1e3, verdict.c_str());
      out << line;
    }
    out.flush();
  }

 private:
  std::vector<Ratio> ratios_;
  std::map<std::string, double> seconds_;
};

// Runs the registered benchmarks with the ratios printed after them.
inline int run_with_ratios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace qs_bench
