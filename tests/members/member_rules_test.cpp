/*
 * Checks the rules for member records: the card built for display, calendar arithmetic on yyyymmdd
 * integers, member numbers, memo and field clean-up, and photo upload names. Most tests are tables
 * of inputs and expected results run through one loop, with the input or a label streamed so that
 * a failure names its case. Month shifts, day steps and number codes are also compared with a
 * second calculation in Python, which python_output runs as a script. Those tests therefore need
 * /usr/bin/python3 and a place for temporary files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "members/member_passes.h"
#include "members/member_save.h"
#include "members/member_view.h"
#include "members/photo_names.h"
#include "records/pruning.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qs::members {
namespace {

using qs::test::parse;

// The output of a Python 3 program (standard library only).
std::string python_output(const std::string& program) {
  qs::test::TempDir dir{"qs-members-py"};
  const auto script = dir.path() / "check.py";
  std::FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(program.c_str(), f);
  // Closing flushes the buffered text, so it has to happen before Python starts; otherwise the
  // interpreter could read an empty or cut-off script.
  std::fclose(f);
  std::FILE* p = ::popen(("/usr/bin/python3 '" + script.string() + "'").c_str(), "r");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // A non-zero status means the script failed, for instance on an uncaught exception. This is an
  // EXPECT because gtest's ASSERT macros need a function that returns void.
  EXPECT_EQ(::pclose(p), 0);
  return out;
}

Json view(const std::string& record, int64_t today) { return member_card_json(parse(record), today); }

TEST(MemberView, ValidityAndStatusOnDayBoundaries) {
  struct Case {
    const char* record;
    int64_t today;
    bool valid;
    const char* why;
    const char* status;
    int64_t days_left;
    int64_t left;
  };
  // For `period`, 0 to 7 days left is "ending" and 8 is "active"; the expiry day itself still
  // counts as valid. For `punch`, only the visits matter, so 3 of 10 used leaves 7 and stays valid
  // long after `expires`. `left` never drops below 0 (10 - 12 gives 0) and stops at the int64_t
  // maximum instead of overflowing. `Punch` with a capital falls under the expiry rule, though its
  // 5 visits are still counted. A frozen record is "over" whatever remains.
  const std::vector<Case> cases = {
      {R"({"kind":"period","expires":20250110})", 20250110, true, "", "ending", 0, 0},
      {R"({"kind":"period","expires":20250110})", 20250111, false, "기한이 지났습니다", "over", -1, 0},
      {R"({"kind":"period","expires":20250110})", 20250103, true, "", "ending", 7, 0},
      {R"({"kind":"period","expires":20250110})", 20250102, true, "", "active", 8, 0},
      {R"({"expires":20250110})", 20250101, true, "", "active", 0, 0},  // no kind: the expiry rule, no days_left
      {R"({})", 20250101, false, "기한이 지났습니다", "over", 0, 0},
      {R"({"kind":"Punch","visits_total":5,"expires":20200101})", 20250101, false, "기한이 지났습니다", "over", 0, 5},
      {R"({"kind":"punch","visits_total":10,"visits_used":10,"expires":20200101})", 20250101, false,
       "횟수를 다 썼습니다", "over", 0, 0},
      {R"({"kind":"punch","visits_total":10,"visits_used":12})", 20250101, false, "횟수를 다 썼습니다", "over", 0, 0},
      {R"({"kind":"punch","visits_total":10,"visits_used":3,"expires":20200101})", 20250101, true, "", "active", 0, 7},
      {R"({"kind":"punch"})", 20250101, false, "횟수를 다 썼습니다", "over", 0, 0},
      {R"({"kind":"punch","visits_total":9,"visits_used":1,"frozen_at":20250101})", 20250101, false, "정지 중",
       "over", 0, 8},
      {R"({"kind":"period","expires":20990101,"frozen_at":1})", 20250101, false, "정지 중", "over", 27028, 0},
      {R"({"kind":"punch","visits_total":"10","visits_used":3})", 20250101, false, "횟수를 다 썼습니다", "over", 0, 0},
      {R"({"kind":"punch","visits_total":9223372036854775807,"visits_used":-9223372036854775808})", 20250101,
       true, "", "active", 0, std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    const Json v = view(c.record, c.today);
    EXPECT_EQ(v["valid"], c.valid) << c.record << " " << c.today;
    EXPECT_EQ(v["why"], c.why) << c.record << " " << c.today;
    EXPECT_EQ(v["status"], c.status) << c.record << " " << c.today;
    EXPECT_EQ(v["days_left"], c.days_left) << c.record << " " << c.today;
    EXPECT_EQ(v["left"], c.left) << c.record << " " << c.today;
  }
}

TEST(MemberView, DerivedMembersInOrder) {
  // 2025-03-01 is day 20148; midnight thirty days before is 1738195200.
  const Json v = view(R"({"asset":"A","groups":["VIP",1,"아침"],"status":"old","visits":[1738195199,1738195200,"x",1740787200],
                         "extra":{"birth_year":"1990"}})",
                      20250301);
  // Comparing the text also fixes the key order: the stale `status` is replaced in its place, and
  // the new members follow the stored ones. `visit_count` takes in every entry, "x" included,
  // while `visits_30d` counts 1738195200 and 1740787200 but not the visit one second before the
  // window. The age is the difference of years, 2025 - 1990 = 35.
  EXPECT_EQ(json_write(v),
            R"({"asset":"A","groups":["VIP","아침"],"status":"over","visits":[1738195199,1738195200,"x",1740787200],)"
            R"("extra":{"birth_year":"1990"},"valid":false,"why":"기한이 지났습니다","left":0,"age":35,)"
            R"("visit_count":4,"last_visit":1740787200,"visits_30d":2,"days_left":0})");
  struct Year {
    const char* extra;
    bool has_age;
  };
  // A year may be an integer or a string of digits with an optional plus sign. Floats, blanks and
  // stray letters give no age, as do years outside the accepted range, of which 1900 is still
  // part.
  for (const Year& y : std::vector<Year>{{R"({"birth_year":1899})", false},
                                         {R"({"birth_year":2101})", false},
                                         {R"({"birth_year":1990.0})", false},
                                         {R"({"birth_year":"19a0"})", false},
                                         {R"({"birth_year":"+"})", false},
                                         {R"({"birth_year":" 1990"})", false},
                                         {R"({"birth_year":"+1990"})", true},
                                         {R"({"birth_year":1900})", true}}) {
    const Json w = member_card_json(Json{{"extra", parse(y.extra)}}, 20250301);
    EXPECT_EQ(w.contains("age"), y.has_age) << y.extra;
  }
  // `last_visit` looks at the final entry only: that is a float here, so the result is null and
  // does not fall back to 100. A redacted record shows no groups, even when some are stored.
  const Json odd = view(R"({"visits":[100,"x",1700000000.5],"redacted":true,"groups":["VIP"]})", 20250301);
  EXPECT_EQ(odd["visit_count"], 3);
  EXPECT_TRUE(odd["last_visit"].is_null());
  EXPECT_EQ(odd["visits_30d"], 0);
  EXPECT_EQ(odd["groups"], Json::array());
}

TEST(MemberDays, MonthShiftAndDaysAgainstPythonDatetime) {
  // Random dates, month shifts and day steps, computed by Python's calendar.
  const std::string out = python_output(R"(
import calendar, datetime, random
r = random.Random(7)
for _ in range(400):
    y, m = r.randint(1, 9998), r.randint(1, 12)
    d = r.randint(1, calendar.monthrange(y, m)[1])
    k = r.randint(-1200, 1200)
    n = y * 12 + m - 1 + k
    ny, nm = n // 12, n % 12 + 1
    if not 1 <= ny <= 9999: continue
    nd = min(d, calendar.monthrange(ny, nm)[1])
    step = r.randint(-100000, 100000)
    start = datetime.date(y, m, d)
    try: moved = start + datetime.timedelta(days=step)
    except OverflowError: continue
    ymd = lambda t: t.year * 10000 + t.month * 100 + t.day
    print(ymd(start), k, ny * 10000 + nm * 100 + nd, step, ymd(moved), (start - datetime.date(1970, 1, 1)).days)
)");
  std::istringstream lines(out);
  int64_t start, months, shifted, step, moved, days;
  int checked = 0;
  // The variables are read in the order the script prints them. Its months are counted as year *
  // 12 + month - 1, so that a shift is a plain addition, and the day is then cut to the length of
  // the new month.
  while (lines >> start >> months >> shifted >> step >> moved >> days) {
    EXPECT_EQ(yyyymmdd_add_months(start, months), shifted) << start << " " << months;
    EXPECT_EQ(yyyymmdd_add_days(start, step), moved) << start << " " << step;
    EXPECT_EQ(yyyymmdd_of_day_number(days), start);
    ++checked;
  }
  // The script skips results outside years 1 to 9999, so fewer than 400 lines are possible.
  // Without this check, empty output would pass with nothing compared.
  EXPECT_GT(checked, 300);
}

TEST(MemberDays, EdgesOfTheMonthRuleAndTheLimits) {
  struct Case {
    int64_t ymd, months, want;
  };
  // A day beyond the end of the target month becomes its last day: January 31 plus one month is
  // February 29 in 2024 and 2000, but February 28 in 2025 and 1900. A shorter day is kept, even
  // the impossible day 0, and months carry across the year in both directions.
  for (const Case& c : std::vector<Case>{{20250131, 1, 20250228},
                                         {20240131, 1, 20240229},
                                         {20240229, 12, 20250228},
                                         {20251231, 1, 20260131},
                                         {20250315, -3, 20241215},
                                         {20250331, -1, 20250228},
                                         {20000131, 1, 20000229},
                                         {19000131, 1, 19000228},
                                         {20250100, 1, 20250200},
                                         {20250115, 0, 20250115}})
    EXPECT_EQ(yyyymmdd_add_months(c.ymd, c.months), c.want) << c.ymd << " " << c.months;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // At the limits of int64_t the results stay at the limit instead of wrapping round.
  EXPECT_EQ(yyyymmdd_add_months(kMax, kMax), kMax);
  EXPECT_EQ(yyyymmdd_add_months(kMin, kMin), kMin);
  EXPECT_EQ(yyyymmdd_add_days(kMax, kMax), kMax);
  EXPECT_EQ(yyyymmdd_add_days(kMin, kMin), kMin);
  // One second before the epoch belongs to the previous day, so the division into days must round
  // down; rounding toward zero would give 19700101.
  EXPECT_EQ(utc_yyyymmdd(-1), 19691231);
  EXPECT_EQ(utc_yyyymmdd(1767225599), 20251231);
  EXPECT_EQ(utc_yyyymmdd(kMax), 2922770265961204);  // 292277026596-12-04
}

TEST(MemberNumbers, PrefixAndFnvCodeAgainstPython) {
  const std::vector<std::string> seeds = {"", "a", "민지-010", "seed 12345", "\xff\x01"};
  std::string program = "import sys\nA='ACDEFGHJKLMNPQRTUVWXY34679'\n";
  program += "for s in sys.argv[1:] or [";
  for (const std::string& s : seeds) {
    program += "bytes([";
    // Read as unsigned, \xff becomes 255. A signed char could give -1, which Python's bytes()
    // rejects.
    for (unsigned char c : s) program += std::to_string(c) + ",";
    program += "]),";
  }
  // Python integers do not wrap, so the modulo stands in for 64-bit unsigned overflow. Each of the
  // four letters is picked by the hash shifted right by 0, 8, 16 or 24 bits, taken modulo the 26
  // letters of the alphabet.
  program += R"(]:
    h = 0x14650fb0739d0383
    for b in s: h = ((h ^ b) * 0x100000001b3) % 2**64
    print(''.join(A[(h >> (8 * j)) % 26] for j in range(4)))
)";
  std::istringstream codes(python_output(program));
  for (const std::string& seed : seeds) {
    std::string code;
    codes >> code;
    EXPECT_EQ(member_number("SHOP", seed), "SHOP/M#" + code);
  }
  // Only the prefix is compared, since the code depends on the seed. Trailing slashes, outer
  // blanks and letter case in the root make no difference.
  for (const char* root : {"SHOP//", " SHOP ", "shop"}) EXPECT_EQ(member_number(root, "x").substr(0, 7), "SHOP/M#");
  EXPECT_EQ(member_number("straße", "x").substr(0, 9), "STRASSE/M");
}

TEST(MemberMemos, Normalisation) {
  struct Case {
    std::string in, out;
  };
  std::string syllables300, syllables301;
  for (int i = 0; i < 300; ++i) syllables300 += "가";
  syllables301 = syllables300 + "가";
  const std::string kInvalidLength = "MEMO_INVALID: 메모는 1~300자 한 줄로 적어 주세요.";
  const std::string kControl = "MEMO_INVALID: 메모에는 제어문자를 넣을 수 없습니다.";
  // CR LF turns into one space but two line feeds into two. Outer spaces are dropped before the
  // length is judged, so 300 syllables between spaces pass, and the limit counts characters, not
  // the 900 bytes. A trailing tab is reported as a control character rather than trimmed away,
  // whereas a lone line break ends up as an empty memo.
  const std::vector<Case> cases = {
      {"첫 줄\r\n둘째 줄", "첫 줄 둘째 줄"},
      {"a\n\nb", "a  b"},
      {"a\rb", "a b"},
      {" " + syllables300 + " ", syllables300},
      {syllables301, kInvalidLength},
      {"   ", kInvalidLength},
      {"\r\n", kInvalidLength},
      {"a\tb", kControl},
      {"ab\t", kControl},
      {"a\xC2\x85", kControl},
      {"a\x7f", kControl},
  };
  for (const Case& c : cases) {
    auto r = normalize_member_memo(c.in);
    EXPECT_EQ(r ? *r : r.message(), c.out) << c.in;
  }
}

struct FieldsCase {
  const char* label;
  const char* stored;  // null: a new member
  std::string name, phone;
  const char* extra;  // null: absent
  bool consent;
  const char* version;
  const char* level;
  const char* want;  // failure text, or the cleaned "name|phone|extra changes"
};

TEST(MemberFields, LevelsAndConsent) {
  const char* kStale = "CONSENT_VERSION_STALE: 동의 내용이 바뀌었어요. 다시 읽고 동의해 주세요.";
  const char* kRequired = "CONSENT_REQUIRED: 새로 적는 개인정보가 있어요. 회원에게 동의를 받았는지 확인해 주세요.";
  const char* kInfoOff = "MEMBER_INFO_OFF: 이 가게는 회원 정보를 받지 않습니다(설정 → 회원 정보).";
  const char* kFieldOff =
      "MEMBER_FIELD_OFF: 이 가게 설정으로는 생년·성별·비상 연락처를 받지 않아요(설정 → 회원 정보에서 "
      "「이름·전화 전체」일 때만).";
  const char* v4 = "member-privacy-v4";
  const char* kOld = R"({"asset":"A","name":"민지","phone":"5678","extra":{"consent_at":1,"consent_version":"member-privacy-v3","g":""}})";
  const char* kCurrent = R"({"asset":"A","name":"민지","phone":"5678","extra":{"birth_year":1990,"consent_at":1,"consent_version":"member-privacy-v4"}})";
  // Several rows pin which check wins: a stale version is reported before the bad phone `abc`.
  // Details already stored may stay at a stricter level, so under `none` the stored name passes,
  // and the phone `010` is ignored in favour of the stored 5678. `name_last4` keeps the last four
  // digits, 010-1234-5678 giving 5678, or fewer if there are no more. An old consent stamp is
  // enough until something new is added, and a `consent_at` sent by the caller changes nothing.
  const std::vector<FieldsCase> cases = {
      {"new without consent", nullptr, "민지", "", nullptr, false, nullptr, "name", kRequired},
      {"new, no name, no consent, none", nullptr, "", "", nullptr, false, nullptr, "none", kRequired},
      {"stale version first", nullptr, "민지", "abc", nullptr, true, "member-privacy-v3", "name_phone", kStale},
      {"consent without version", nullptr, "민지", "", nullptr, true, nullptr, "name", kStale},
      {"extra not an object", nullptr, "민지", "", "[1]", true, v4, "name", "추가 항목을 확인해 주세요."},
      {"line feed in the name", nullptr, "민지\n", "", nullptr, true, v4, "name", "이름과 전화번호에는 제어문자를 넣을 수 없습니다."},
      {"C1 in the phone", nullptr, "민지", "1\xC2\x80", nullptr, true, v4, "name_phone", "이름과 전화번호에는 제어문자를 넣을 수 없습니다."},
      {"none: new name", nullptr, "민지", "", nullptr, true, v4, "none", kInfoOff},
      {"none: stored name", kCurrent, "민지", "010", nullptr, false, nullptr, "none", "민지|5678|-"},
      {"none: other name", kCurrent, "수아", "", nullptr, false, nullptr, "none", kInfoOff},
      {"name: phone dropped", nullptr, " 민지 ", "010-1234-5678", nullptr, true, v4, "name", "민지||stamp"},
      {"last4", nullptr, "민지", "010-1234-5678", nullptr, true, v4, "name_last4", "민지|5678|stamp"},
      {"last4 short", nullptr, "민지", "12", nullptr, true, v4, "name_last4", "민지|12|stamp"},
      {"last4 letters", nullptr, "민지", "abc", nullptr, true, v4, "name_last4", "전화번호의 숫자를 적어 주세요."},
      {"whole phone", nullptr, "민지", "+82 10-1234-5678", nullptr, true, v4, "name_phone", "민지|+82 10-1234-5678|stamp"},
      {"phone of 21", nullptr, "민지", "123456789012345678901", nullptr, true, v4, "name_phone", "전화번호를 확인해 주세요."},
      {"phone with dots", nullptr, "민지", "010.1234", nullptr, true, v4, "name_phone", "전화번호를 확인해 주세요."},
      {"dashes only", nullptr, "민지", "---", nullptr, true, v4, "name_phone", "전화번호를 확인해 주세요."},
      {"extra below name_phone", nullptr, "민지", "", R"({"birth_year":1990})", true, v4, "name_last4", kFieldOff},
      {"extra cleared", kCurrent, "민지", "5678", R"({"birth_year":null})", false, nullptr, "name", "민지|5678|{\"birth_year\":\"\"}"},
      {"extra unchanged", kCurrent, "민지", "5678", R"({"birth_year":1990})", false, nullptr, "none", "민지|5678|-"},
      {"old stamp, nothing new", kOld, "민지", "5678", nullptr, false, nullptr, "name_phone", "민지|5678|-"},
      {"old stamp, new extra", kOld, "민지", "5678", R"({"g":"F"})", false, nullptr, "name_phone", kRequired},
      {"current stamp kept", kCurrent, "민지", "5678", R"({"consent_at":9})", true, v4, "name_phone", "민지|5678|-"},
      {"redacted counts as new", R"({"asset":"A","redacted":true,"name":"x"})", "민지", "", nullptr, false, nullptr, "name", kRequired},
  };
  for (const FieldsCase& c : cases) {
    // Declared outside the call because its address is passed on; a null pointer instead means a
    // new member.
    Json stored;
    if (c.stored) stored = parse(c.stored);
    std::optional<Json> extra;
    if (c.extra) extra = parse(c.extra);
    std::optional<std::string> version;
    if (c.version) version = c.version;
    auto r = prepare_member_fields(c.stored ? &stored : nullptr, c.name, c.phone, extra, c.consent, version, c.level);
    std::string got;
    if (!r) {
      got = r.message();
    } else {
      std::string changes = "-";
      if (r->extra_changes) {
        Json e = *r->extra_changes;
        // The stamp is examined before its two keys are erased. The value of `consent_at` is not
        // compared, only its presence. A stamp with another version would leave "{}" and so fail
        // to match "stamp".
        const bool stamp = e.contains("consent_at") && e["consent_version"] == v4;
        e.erase("consent_at");
        e.erase("consent_version");
        changes = stamp && e.empty() ? "stamp" : json_write(e);
      }
      got = r->name + "|" + r->phone + "|" + changes;
    }
    EXPECT_EQ(got, c.want) << c.label;
  }
}

TEST(PhotoUploadName, UnsafeCharactersBlanksAndTheCut) {
  std::string hangul100;
  for (int i = 0; i < 100; ++i) hangul100 += "한";
  const std::string spaced = std::string(79, 'x') + " " + std::string(10, 'y');
  // Unsafe characters become underscores before blanks could hide them, so a final line feed gives
  // `cat.jpg_`. A control character of two bytes gives one underscore, but broken UTF-8 gives one
  // for each byte. The cut is at 80 characters, 240 bytes for the Hangul name, and comes after
  // trimming: the space in 80th place of `spaced` survives. The string with a NUL needs its
  // explicit length, and the split literal keeps the `c` from being read as part of the hex
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"", "photo"},
      {"    ", "photo"},
      {"\xe3\x80\x80 \xc2\xa0", "photo"},  // ideographic space, space, no-break space
      {"\tcat.jpg", "_cat.jpg"},
      {" cat.jpg\n", "cat.jpg_"},
      {"a/b\\c\"d.png", "a_b_c_d.png"},
      {std::string("x\0y", 3), "x_y"},
      {"x\x7fy\xc2\x80z\xc2\x9f", "x_y_z_"},
      // A byte that starts no whole sequence does not carry the next ones.
      {"a\xec/\xac\\\"1\".jpg", "a_____1_.jpg"},
      {"\x80/b\xc0\xaf"
       "c\xf5\"\xe3\x80",
       "__b__c____"},
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9"},
      {"  sunset.jpg  ", "sunset.jpg"},
      {hangul100, hangul100.substr(0, 240)},
      {spaced, std::string(79, 'x') + " "},
      {std::string(80, 'z'), std::string(80, 'z')},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(photo_upload_name(name), label) << name;
}

}  // namespace
}  // namespace qs::members
