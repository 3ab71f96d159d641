#pragma once
// Recognises a question that asks for a ranking of addresses by balance,
// which no assistant tool can read: the agent then says so rather than
// letting invented figures through.
#include <string_view>

namespace qs::chain {

bool is_rich_list_question(std::string_view question);

}  // namespace qs::chain
