// The plain main of a fuzz target outside the fuzz build: it feeds every
// file of the folders (or the files) it is given to the target once, as
// libFuzzer would, so that the committed corpus runs under `make test`. A
// broken property aborts, which fails the test. Each `--reaches=<module>/<file>`
// names a reader of outside input the target answers for: the replay fails
// unless some input reached one of its marked entries.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/reader_reach.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  std::vector<std::string> readers;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--reaches=")) {
      readers.push_back(arg.substr(10));
      continue;
    }
    const fs::path given = arg;
    if (fs::is_directory(given)) {
      for (const auto& entry : fs::recursive_directory_iterator(given))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(given);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu inputs replayed\n", inputs.size());
  const std::vector<std::string> reached = qs::readers_reached_for_tests();
  int unreached = 0;
  for (const std::string& reader : readers) {
    if (std::find(reached.begin(), reached.end(), reader) != reached.end()) continue;
    std::fprintf(stderr, "no seed reached %s, a reader this target answers for\n", reader.c_str());
    ++unreached;
  }
  return unreached == 0 ? 0 : 1;
}
