#pragma once
// The question routes' common part: a question asked with the shop's chosen
// AI provider, its profile and the process's AI usage counters, answered
// 200 {answer, left} or with a status and {error}.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"
#include "net/http_server.h"
#include "shop_server/server_state.h"

namespace qs::shop_server {

// A question answered: the answer and the uses of the day still left.
struct QuestionAnswer {
  std::string answer;
  std::uint32_t left = 0;
};
const RecordForm<QuestionAnswer>& record_form(Tag<QuestionAnswer>);

// `customer`: a customer's question about the shop, counted under `client`
// and shown the menu as the public shop answer shows it; else the owner's
// or staff's, whose right to ask the caller has checked.
ServerResponse answer_question(const ServerState& state, std::string_view question, bool customer,
                               std::string_view client = {});

}  // namespace qs::shop_server
