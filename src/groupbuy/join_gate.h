#pragma once
// The crowd limit on waiting-list joins over all phones together: at most
// 20 in any 60 seconds and 2,000 in a day. Held in memory only, beside the
// shop server's state.
#include <cstdint>
#include <mutex>
#include <vector>

namespace qs::groupbuy {

class JoinGate {
 public:
  // Drops times older than a day, then refuses when 20 or more remaining
  // times are less than 60 seconds old or 2,000 remain; otherwise records
  // `now` and admits.
  bool try_admit(int64_t now);

 private:
  std::mutex mu_;
  std::vector<int64_t> times_;
};

// The refusal's body text.
inline constexpr const char* kJoinsCrowded = "신청이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.";

}  // namespace qs::groupbuy
