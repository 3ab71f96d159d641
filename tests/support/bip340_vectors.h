#pragma once
// The published BIP-340 test vectors (tests/support/bip340-vectors.csv,
// every row with a 32-byte message), read row by row.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qs::test {

struct Bip340Row {
  std::string index;
  std::string secret;  // empty: a verification row
  std::string pubkey;
  std::string aux;
  std::string message;
  std::string signature;
  bool valid = false;
  std::string comment;
};

inline std::vector<Bip340Row> bip340_vectors() {
  std::ifstream in(std::string(QS_SOURCE_DIR) + "/tests/support/bip340-vectors.csv");
  std::vector<Bip340Row> rows;
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    for (int i = 0; i < 7 && std::getline(ss, cell, ','); ++i) cells.push_back(cell);
    std::getline(ss, cell);  // the comment may hold commas
    cells.push_back(cell);
    if (cells.size() < 8) continue;
    rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6] == "TRUE", cells[7]});
  }
  return rows;
}

}  // namespace qs::test
