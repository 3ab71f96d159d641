/*
 * Builds a six-part list telling the owner what would come back from the recovery words alone. The
 * words are fetched first and settle the wallet's verdict, then the two key parts are worked out
 * from where each key came from, and the remaining parts are fixed statements. A source that
 * cannot be read turns into a verdict or a reason text, so the caller gets a full list without an
 * error path.
 */
#include "talk/recovery_status.h"

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "shop_keys/shop_key.h"
#include "talk/talk_key.h"
#include "wallet/words_fetch.h"

namespace qs::talk {

namespace {

constexpr std::string_view kNotMadeYet = "아직 만들지 않았습니다 — 만들 때 12단어에서 뽑습니다.";

// The talk key file's `from` when it is a text; nothing for a missing,
// unreadable or damaged file.
std::optional<std::string> talk_key_origin() {
  using Text = std::optional<std::string>;
  // The three arms are the bytes, no file, and a read failure with its text. The last two both end
  // as nothing, and the failure text is dropped.
  const Text read = read_file(talk_key_file_path(), kSettingsMost)
                        .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                               [](std::string) { return Text(); });
  if (!read) return std::nullopt;
  auto parsed = json_parse(*read);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto from = parsed->find("from");
  if (from == parsed->end() || !from->is_string()) return std::nullopt;
  return from->get<std::string>();
}

RecoveryPart shop_key_part() {
  const shop_keys::ShopKeyOrigin origin = shop_keys::shopkey_origin();
  // A key that does not exist yet counts as fine, since it will be drawn from the words when made.
  // For a key that exists, an unknown `recoverable` is taken as false: exists with no answer gives
  // false, exists with true gives true.
  const bool ok = origin.recoverable.value_or(false) || !origin.exists;
  return {"가게 간판 열쇠", ok, origin.why ? *origin.why : std::string(kNotMadeYet)};
}

RecoveryPart talk_key_part() {
  const auto from = talk_key_origin();
  if (!from) return {"대화 이름", true, std::string(kNotMadeYet)};
  if (*from == "seed") return {"대화 이름", true, "12단어에서 나왔습니다."};
  return {"대화 이름", *from != "random", "무작위로 만들어졌습니다. 백업 파일이 유일한 사본입니다."};
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RecoveryPart, (), (what, ok, why))
const RecordForm<RecoveryPart>& record_form(Tag<RecoveryPart>) {
  static const RecordForm<RecoveryPart> form = described_form<RecoveryPart>("RecoveryPart");
  return form;
}

BOOST_DESCRIBE_STRUCT(RecoveryStatus, (), (seed, seed_why, parts))
const RecordForm<RecoveryStatus>& record_form(Tag<RecoveryStatus>) {
  static const RecordForm<RecoveryStatus> form = described_form<RecoveryStatus>("RecoveryStatus");
  return form;
}

RecoveryStatus build_recovery_status() {
  RecoveryStatus out;
  {
    // The words and passphrase wipe themselves as the outcome goes.
    const wallet::WordsFetch words = wallet::fetch_my_words_timed();
    // `seed_why` is filled on both branches, so a reader can show it without looking at `seed`
    // first.
    if (const auto* kind = std::get_if<wallet::WordsFetchError>(&words)) {
      out.seed_why = wallet::seed_error_text(*kind);
    } else {
      out.seed = true;
      out.seed_why = "12단어가 있습니다.";
    }
  }
  RecoveryPart shop_key = shop_key_part();
  RecoveryPart talk_key = talk_key_part();
  // The list order is the order of the answer. Only the wallet row follows `out.seed`; the two key
  // rows carry their own verdicts, and the three rows with a literal true are not checked here.
  out.parts = {
      {"지갑 · 돈", out.seed, "12단어로 만든 지갑이면 어느 기계에서도 같은 주소가 나옵니다."},
      {"가진 자산 · 가게", true, "공개 장부에 있습니다. 지갑이 되살아나면 자산도 같이 보입니다."},
      std::move(shop_key),
      std::move(talk_key),
      {"쓴 글 · 방", true, "릴레이에 있습니다. 이름 열쇠가 되살아나면 내 글로 다시 찾습니다."},
      {"사진 · 메뉴", true,
       "IPFS 파일창고에 있습니다. 아무도 안 들고 있으면 찾을 수 없게 되니, 이 컴퓨터가 계속 들고 있습니다."},
  };
  return out;
}

}  // namespace qs::talk
