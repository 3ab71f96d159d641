#pragma once
// The one clause by which the owner asks to refund an order, read as a
// closed form as a send's sentence is: "r1 환불해 줘", "타빅아 r1 주문
// 환불 부탁해", "refund order r1, please". A clause that holds more (who
// said it, an arrow, a line of another's text) asks for no refund.
#include <string_view>

namespace qs::ai {

// Every clause of the lower-case text that names a refund reads whole as
// one refund request, of the form
//   [vocative] { order | the person refunded | courtesy } 환불 [처리] [ending] [end mark]
//   [vocative] [could you | …] [please] refund [order] <order> [now] [please] [end mark]
// and one does. An order is written as the shop names it ("r1", "r1번"),
// with 주문 or not.
bool message_asks_refund(std::string_view lower);

}  // namespace qs::ai
