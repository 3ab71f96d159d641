#pragma once
// A table's owner message with the parts pasted into the box written
// between ⟪ and ⟫: the message as the box holds it and the pieces it
// sends, typed and passed on side by side.
#include <string>
#include <string_view>

#include "base/json.h"

namespace qs::test {

inline constexpr std::string_view kPastedOpen = "⟪", kPastedClose = "⟫";

struct BoxMessage {
  std::string text;
  // [{text, passed_on}], or null where nothing was pasted: the message as
  // a caller without pieces sends it.
  Json pieces;
};

inline BoxMessage box_message(std::string_view written) {
  BoxMessage out{{}, Json::array()};
  bool pasted = false, any = false;
  std::string piece;
  const auto close = [&] {
    if (!piece.empty()) out.pieces.push_back({{"text", piece}, {"passed_on", pasted}});
    out.text += piece;
    piece.clear();
  };
  for (size_t i = 0; i < written.size();) {
    const std::string_view rest = written.substr(i);
    if (rest.starts_with(pasted ? kPastedClose : kPastedOpen)) {
      close();
      pasted = !pasted;
      any = true;
      i += kPastedOpen.size();
      continue;
    }
    piece += written[i++];
  }
  close();
  if (!any) out.pieces = nullptr;
  return out;
}

}  // namespace qs::test
