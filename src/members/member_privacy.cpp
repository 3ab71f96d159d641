/*
 * Holds the shop's choice of which member data to collect and how long to keep it, and turns it
 * into what members and the owner are shown. The policy is read from and written to its own file
 * under one lock, and the same check guards both ways, so a value that cannot be saved is not
 * accepted from the file either. The consent notice is put together from the policy in four
 * languages. The state for the settings screen joins the policy, that notice and the outcome of
 * the last cleanup, and still comes back when the policy cannot be read.
 */
#include "members/member_privacy.h"

#include <set>

#include "base/files.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "home/paths.h"
#include "members/member_book.h"
#include "members/member_groups.h"

namespace qs::members {

// The record form takes its fields from this list, so it decides what the settings file holds.
BOOST_DESCRIBE_STRUCT(Policy, (), (level, retention_months))
const RecordForm<Policy>& record_form(Tag<Policy>) {
  static const RecordForm<Policy> form = described_form<Policy>("Policy");
  return form;
}

// Used while no settings file exists; a damaged file is an error and does not fall back to this.
Policy default_policy() { return Policy{"name_last4", 6}; }

// Returns the text to show for the first rule broken, or nothing when the policy is good. Levels
// are compared exactly, and only 3, 6 and 12 months are accepted, so 4 is refused and not rounded.
std::optional<std::string> policy_problem(const Policy& policy) {
  const auto& l = policy.level;
  if (l != "none" && l != "name" && l != "name_last4" && l != "name_phone")
    return std::string("회원 정보 수집 범위가 올바르지 않습니다.");
  const uint32_t m = policy.retention_months;
  if (m != 3 && m != 6 && m != 12) return std::string("회원 정보 보관 개월 수가 올바르지 않습니다.");
  return std::nullopt;
}

BOOST_DESCRIBE_STRUCT(GroupList, (), (groups))
const RecordForm<GroupList>& record_form(Tag<GroupList>) {
  static const RecordForm<GroupList> form = described_form<GroupList>("GroupList");
  return form;
}

BOOST_DESCRIBE_STRUCT(CleanupResult, (), (at, ok, redacted, error))
const RecordForm<CleanupResult>& record_form(Tag<CleanupResult>) {
  static const RecordForm<CleanupResult> form = described_form<CleanupResult>("CleanupResult");
  return form;
}

std::string write_policy(const Policy& policy) { return write_record_pretty(policy); }

std::string write_cleanup_result(const CleanupResult& result) { return write_record(result); }

// Not recursive: loading and saving both take it themselves, so a caller that already holds it
// would block on itself.
std::mutex& member_privacy_lock() {
  static std::mutex lock;
  return lock;
}

Result<Policy> load_member_privacy() {
  std::lock_guard lock(member_privacy_lock());
  using Read = Result<Policy>;
  return read_file(app_home_path("member_privacy.json"), kSettingsMost)
      .match(
          [](std::string_view bytes) -> Read {
            // An object only: the record reader would also take a positional array.
            auto doc = json_parse(bytes);
            // The empty failure only stands for "not an object"; its text is replaced on the next
            // line, so a parse error, a wrong shape and a wrong field type all give the same
            // message.
            auto policy = doc && doc->is_object() ? read_text<Policy>(bytes) : Result<Policy>(fail(""));
            if (!policy) return fail("회원 정보 설정이 손상되었습니다.");
            // A file that reads well can still hold a level or a month count outside the rules; it
            // is refused here with the text that saving it would give.
            if (auto problem = policy_problem(*policy)) return fail(std::move(*problem));
            return policy;
          },
          []() -> Read { return default_policy(); },
          [](std::string) -> Read { return fail("회원 정보 설정을 읽지 못했습니다."); });
}

Result<Policy> save_member_privacy(const std::string& level, uint32_t retention_months) {
  const Policy policy{level, retention_months};
  // Refused before the lock and the directory are touched, so a bad choice leaves the stored
  // policy in force.
  if (auto problem = policy_problem(policy)) return fail(std::move(*problem));
  std::lock_guard lock(member_privacy_lock());
  if (Status dir = ensure_owner_only_dir(app_home_dir()); !dir) return std::move(dir).take_error();
  // Written under a temporary name and then put in place, so a failed write does not leave half a
  // policy that would read as damaged.
  Status written = write_file_atomic(app_home_path("member_privacy.json"), write_policy(policy),
                                     {.temp_name = "member_privacy.json.tmp", .keep_backup = true});
  if (!written) return std::move(written).take_error();
  return policy;
}

Result<std::string> load_member_level() {
  // A shop that never saved a policy gets the default level and no refusal. Every other failure
  // becomes one refusal with its own code, which sends the owner to the settings to save again;
  // the detailed cause is not passed on.
  auto policy = load_member_privacy();
  if (!policy)
    return member_refusal("MEMBER_POLICY_UNAVAILABLE",
                          "회원 정보 설정을 읽지 못했어요. 설정 → 회원 정보에서 다시 저장한 뒤 해 주세요.");
  return policy->level;
}

BOOST_DESCRIBE_STRUCT(NoticeTexts, (), (ko, en, ja, zh))
const RecordForm<NoticeTexts>& record_form(Tag<NoticeTexts>) {
  static const RecordForm<NoticeTexts> form = described_form<NoticeTexts>("NoticeTexts");
  return form;
}

namespace {

// The pieces of one notice in the order they are joined: one sentence chosen by level, the
// retention text cut at its two month figures, and the note about staff memos.
struct NoticeLanguage {
  std::string_view none, name, name_last4, name_phone;
  std::string_view before_months_1, between_months, after_months_2;
  std::string_view staff_note;
};

// The order is Korean, English, Japanese, Chinese and must stay that of the fields of
// `NoticeTexts`, which are filled by position. Spaces belong to the pieces, as the joining adds
// none: the English text has one on each side of a figure, the Japanese and Chinese ones have none
// there.
constexpr NoticeLanguage kNotice[4] = {
    {"이 가게는 회원 정보를 받지 않습니다.", "이름을 받습니다.", "이름과 전화번호 끝 4자리를 받습니다.",
     "이름과 전화번호 전체, (적은 경우) 생년·성별·비상 연락처를 받습니다.",
     " 출입과 회원 확인에 사용합니다. 기간권의 회원 정보는 종료 후 ",
     "개월 뒤 자동 삭제합니다. 횟수권과 종료일이 없는 이용권의 회원 정보는 마지막 이용 후 ",
     "개월 뒤 자동 삭제합니다. 이 가게 컴퓨터와 그 백업에 저장됩니다. 언제든 가게에 삭제를 요청할 수 있습니다.",
     "직원이 적는 메모(이용 관련 사항)도 받습니다.\n건강 상태 같은 민감한 정보는 적지 마세요."},
    {"This shop does not collect member information.", "We collect your name.",
     "We collect your name and the last 4 digits of your phone number.",
     "We collect your name, full phone number and, if provided, birth year, gender and emergency contact.",
     " We use it for entry and member identification. Member information for period passes is automatically "
     "deleted ",
     " months after the pass ends. Member information for punch cards and passes without an end date is "
     "automatically deleted ",
     " months after last use. Information is stored on this shop's computer and its backups. You can ask the shop "
     "to delete it at any time.",
     "We also collect notes written by staff (about your use of the shop).\nDo not write sensitive information "
     "such as health conditions."},
    {"この店は会員情報を収集しません。", "氏名を収集します。", "氏名と電話番号の下4桁を収集します。",
     "氏名と電話番号全体、（記入した場合）生年・性別・緊急連絡先を収集します。",
     " 入退場と会員確認に使用します。期間券の会員情報は終了から",
     "か月後に自動削除します。回数券と終了日のない利用券の会員情報は最終利用から",
     "か月後に自動削除します。この店のコンピューターとそのバックアップに保存します。いつでも店に削除を依頼できます。",
     "スタッフが記入するメモ（利用に関する事項）も収集します。\n健康状態などの機微な情報は記入しないでください。"},
    {"本店不收集会员信息。", "收集姓名。", "收集姓名和电话号码后4位。",
     "收集姓名、完整电话号码，以及（如填写）出生年份、性别和紧急联系人。", " 用于出入和会员身份确认。期限卡的会员信息在到期",
     "个月后自动删除。次卡和无到期日的卡的会员信息在最后使用", "个月后自动删除。信息保存在本店电脑及其备份中。您可以随时要求本店删除。",
     "也收集员工填写的备注（与使用相关的事项）。\n请勿填写健康状况等敏感信息。"},
};

std::string notice_in(const NoticeLanguage& l, const Policy& policy) {
  const std::string months = std::to_string(policy.retention_months);
  // The last branch takes whatever is not one of the first three levels, so it relies on the
  // policy having been checked; a misspelt level would get the widest notice.
  std::string_view sentence = policy.level == "none"   ? l.none
                              : policy.level == "name" ? l.name
                              : policy.level == "name_last4" ? l.name_last4
                                                             : l.name_phone;
  std::string out(sentence);
  // The same figure goes in twice, once for passes that end on a date and once for those counted
  // from the last use. With 6 months the English text reads "deleted 6 months after the pass ends"
  // and later "deleted 6 months after last use".
  out.append(l.before_months_1).append(months).append(l.between_months).append(months).append(l.after_months_2);
  if (policy.level != "none") out.append("\n").append(l.staff_note);
  return out;
}

}  // namespace

NoticeTexts privacy_notice_texts(const Policy& policy) {
  return {notice_in(kNotice[0], policy), notice_in(kNotice[1], policy), notice_in(kNotice[2], policy),
          notice_in(kNotice[3], policy)};
}

BOOST_DESCRIBE_STRUCT(PrivacyState, (), (consent_version, consent_text, policy, policy_error, last_cleanup))
const RecordForm<PrivacyState>& record_form(Tag<PrivacyState>) {
  static const RecordForm<PrivacyState> form = described_form<PrivacyState>("PrivacyState");
  return form;
}

PrivacyState member_privacy_state() {
  PrivacyState state{.consent_version = std::string(kConsentVersion)};
  // With a policy that cannot be read, both the policy and its notice stay unset and the error is
  // filled instead, so no notice is shown that the shop did not choose.
  if (auto policy = load_member_privacy()) {
    state.consent_text = privacy_notice_texts(*policy);
    state.policy = std::move(*policy);
  } else {
    state.policy_error = std::string(kCleanupPolicyDamaged);
  }
  // The last cleanup is shown when it reads; none is shown otherwise.
  using Last = std::optional<CleanupResult>;
  // A missing file, a failed read and a malformed record all end as "none"; the caller cannot tell
  // a cleanup that has not run yet from an outcome that was lost.
  Last last = read_file(app_home_path("member_privacy_cleanup.json"), kSettingsMost)
                  .match(
                      [](std::string_view bytes) {
                        auto result = read_text<CleanupResult>(bytes);
                        return result ? Last(std::move(*result)) : Last();
                      },
                      [] { return Last(); }, [](std::string) { return Last(); });
  if (last) state.last_cleanup = std::move(*last);
  return state;
}

}  // namespace qs::members
