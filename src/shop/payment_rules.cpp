#include "shop/payment_rules.h"

#include <cmath>
#include <string>

#include "base/amounts.h"
#include "base/text.h"
#include "devfee/devfee_address.h"
#include "shop/menu_rules.h"

namespace qs::shop {

namespace {

constexpr double kSmallestFee = 0.00000546;

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

DevFeeSettings default_dev_fee() { return {devfee::kDevfeeRate, devfee::devfee_address()}; }

Json fee_read() {
  const DevFeeSettings fee = default_dev_fee();
  Json out = Json::object();
  out["on"] = true;
  out["rate"] = fee.rate;
  out["address"] = fee.address;
  out["percent"] = fee.rate * 100;
  out["default_percent"] = fee.rate * 100;
  return out;
}

Json counter_confirmations(double krw, bool online) {
  struct Row {
    int confirmations;
    const char* why;
  };
  Row row{};
  if (!online)
    row = {-1, "인터넷이 끊겨 결제를 확인할 수 없습니다. 현금으로 받으세요."};
  else if (krw <= kSmallSaleKrw)
    row = {0, "손님 앞에서 파는 소액입니다. 멤풀에 뜨고 충돌이 없으면 바로 받으세요."};
  else if (krw <= 300000)
    row = {1, "평균 1분입니다. 가끔 2~3분 걸립니다."};
  else if (krw <= 3000000)
    row = {6, "약 6분입니다. 이 금액은 기다릴 값어치가 있습니다."};
  else
    row = {12, "약 12분. 큰 금액은 사람이 한 번 더 확인하세요."};
  Json out = Json::object();
  out["confirmations"] = row.confirmations;
  out["why"] = row.why;
  out["seconds"] = online ? row.confirmations * 60 : 0;
  out["zero_ok"] = online && krw <= kSmallSaleKrw;
  out["offline"] = !online;
  return out;
}

Json dev_fee_split(double total, double fee_rate, std::string_view fee_address) {
  const std::string address(trim_unicode_ws(fee_address));
  double fee = round_rvn8(total * fee_rate);
  const bool collected = !address.empty() && fee >= kSmallestFee;
  if (!collected) fee = 0;
  const double shop_gets = round_rvn8(total - fee);
  Json out = Json::object();
  out["total"] = number_or_null(total);
  out["shop_gets"] = number_or_null(shop_gets);
  out["fee"] = number_or_null(fee);
  out["fee_rate"] = number_or_null(fee_rate);
  out["fee_address"] = collected ? address : std::string();
  out["collected"] = collected;
  out["skip_reason"] = collected                ? ""
                       : address.empty() ? "개발비 주소가 정해지지 않았습니다"
                                         : "개발비가 너무 작아 보내지 않습니다";
  return out;
}

}  // namespace qs::shop
