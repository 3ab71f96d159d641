#include "ai/send_sentence.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace send_form {
namespace {

using Forms = std::vector<std::string_view>;

// ---- What the sentence is read from

// Every character is one the owner sees as written: no format character
// (direction overrides and isolates, joiners, U+FFF9, ...) nor anything
// else that shows as nothing, no control character, no line or paragraph
// break. Such a message is refused, not cleaned.
bool shows_what_it_holds(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
    switch (u_charType(c)) {
      case U_FORMAT_CHAR:
      case U_CONTROL_CHAR:
      case U_LINE_SEPARATOR:
      case U_PARAGRAPH_SEPARATOR: return false;
      default: break;
    }
    if (u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) return false;
  }
  return true;
}

// Hangul letters standing alone, in the compatibility and the halfwidth
// blocks: folding maps them to the letters that join into syllables.
bool lone_hangul_letter(UChar32 c) { return (c >= 0x3131 && c <= 0x318E) || (c >= 0xFFA0 && c <= 0xFFDC); }

bool append_folded(const icu::Normalizer2& nfkc, std::string_view run, std::string& out) {
  if (run.empty()) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString folded = nfkc.normalize(icu::UnicodeString::fromUTF8(run), status);
  if (U_FAILURE(status)) return false;
  folded.toUTF8String(out);
  return true;
}

// A character that compatibility folding turns into a digit: "5²" would
// read as 52, "10⁴" as 104, "①" as 1. Fullwidth digits fold to the digits
// they show.
bool folds_into_digit(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return true;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0x80 || (c >= 0xFF10 && c <= 0xFF19)) continue;
    icu::UnicodeString mapping;
    if (!nfkc->getDecomposition(c, mapping)) continue;
    for (int32_t k = 0; k < mapping.length(); ++k)
      if (mapping[k] >= u'0' && mapping[k] <= u'9') return true;
  }
  return false;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The text under reading. A part that does not stand whole gives `at`
// back where it found it.
struct Cursor {
  std::string text;   // as written: an address keeps its case
  std::string lower;  // ASCII letters lowered, every byte in its place
  size_t at = 0;

  bool done() const { return at == text.size(); }
  char here() const { return done() ? '\0' : text[at]; }
  // One space or more.
  bool space() {
    const size_t from = at;
    while (at < text.size() && text[at] == ' ') ++at;
    return at > from;
  }
  // The form here, each space in it standing for spaces or none.
  bool take(std::string_view form) {
    size_t i = at;
    for (const char f : form) {
      if (f == ' ') {
        while (i < lower.size() && lower[i] == ' ') ++i;
        continue;
      }
      if (i >= lower.size() || lower[i] != f) return false;
      ++i;
    }
    at = i;
    return true;
  }
  // A whole word of the form: nothing of a word follows it.
  bool take_word(std::string_view form);
};

Cursor cursor_over(std::string text) {
  Cursor c{text, std::move(text)};
  for (char& ch : c.lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return c;
}

// A face that closes the request, alone at the end: crying or pleading
// ("ㅠㅠ", "ㅜ") or smiling (":)", "^^"). A laugh ("ㅋㅋ", "ㅎㅎ") makes
// the request a joke, and a picture is no word: neither closes one.
const Forms kFaces = {":-)", ":)", "^^"};
const Forms kCryingLetters = {"ㅠ", "ㅜ"};

// The face's length in bytes at `at`, else 0.
size_t face_at(std::string_view text, size_t at) {
  const std::string_view rest = text.substr(at);
  for (std::string_view face : kFaces)
    if (rest.starts_with(face)) return face.size();
  size_t n = 0;
  for (bool more = true; more;) {
    more = false;
    for (std::string_view letter : kCryingLetters)
      if (rest.substr(n).starts_with(letter)) {
        n += letter.size();
        more = true;
      }
  }
  return n;
}

// From `at` to the end stands one face and nothing else.
bool face_ends(std::string_view text, size_t at) {
  const auto spaces = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  spaces();
  const size_t n = face_at(text, at);
  if (n == 0) return false;
  at += n;
  spaces();
  return at == text.size();
}

// Where one word of the sentence ends: a space, the end, the closing mark,
// or the face that ends the message.
bool at_break(const Cursor& c) {
  return c.done() || std::string_view(" .!~?,").find(c.here()) != std::string_view::npos || face_ends(c.text, c.at);
}

bool Cursor::take_word(std::string_view form) {
  const size_t from = at;
  if (take(form) && at_break(*this)) return true;
  at = from;
  return false;
}

// A Hangul syllable starts at `at`: its length in bytes, else 0.
size_t syllable_at(const Cursor& c, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
  auto i = static_cast<int32_t>(at);
  UChar32 ch;
  U8_NEXT(p, i, static_cast<int32_t>(c.text.size()), ch);
  return ch >= 0xAC00 && ch <= 0xD7A3 ? static_cast<size_t>(i) - at : 0;
}

bool in_forms(std::string_view word, const Forms& forms) {
  return std::find(forms.begin(), forms.end(), word) != forms.end();
}

// ---- The parts of the sentence

// Calling the assistant or greeting it first: "타빅아~", "hey Tavik,". A
// Korean greeting stands only beside the assistant's name ("안녕 타빅,"):
// alone it opens a customer's message as well as the owner's.
const Forms kAssistantNames = {"타빅아", "타빅님", "타빅씨", "타빅이", "타빅", "tavik"};
const Forms kEnglishGreetings = {"hello", "hey", "hi"};
const Forms kKoreanGreetings = {"안녕하세요", "안녕"};
// Words that go on from what was said before: "아 그리고", "그럼".
const Forms kGoingOnWords = {"아 그리고", "아 참", "그리고", "그러면", "그럼", "그리구"};

bool read_vocative(Cursor& c, const Forms& words) {
  const size_t from = c.at;
  for (std::string_view v : words) {
    if (!c.take(v)) continue;
    while (!c.done() && std::string_view(",!~").find(c.here()) != std::string_view::npos) ++c.at;
    if (c.space()) return true;
    c.at = from;
  }
  return false;
}

// At most two: a greeting and the name ("hey Tavik,", "타빅아 안녕"); a
// word going on from before may stand first ("그럼 타빅아").
void read_vocatives(Cursor& c) {
  read_vocative(c, kGoingOnWords);
  const size_t from = c.at;
  bool named = false, greeted = false;
  for (int i = 0; i < 2; ++i) {
    if (read_vocative(c, kAssistantNames))
      named = true;
    else if (read_vocative(c, kKoreanGreetings))
      greeted = true;
    else if (!read_vocative(c, kEnglishGreetings))
      break;
  }
  if (greeted && !named) c.at = from;
}

// Words that soften or hurry the request, each at most once: "좀",
// "제발", "빨리", "지금 바로". A time to come ("내일", "나중에") is a
// plan, not this request.
const Forms kSofteners = {"좀", "제발", "빨리", "지금", "바로", "얼른", "어서", "당장"};

bool read_softener(Cursor& c, unsigned& used) {
  for (size_t i = 0; i < kSofteners.size(); ++i)
    if (!(used & (1u << i)) && c.take_word(kSofteners[i])) {
      used |= 1u << i;
      return true;
    }
  return false;
}

// The person paid, named with the particle that marks them:
//   [possessive] [role] [surname] name
// "민수한테", "이은지님께", "김민수 씨에게", "우리 엄마한테", "김 민수한테",
// "내 동생 지은이한테", "거래처 사장님께". A name is a word of at most four
// syllables (a given name after a surname written apart, two), with 이
// after it ("하은이") and 님 or 씨, glued or apart; 은, 는, 이 and 고
// inside it are its own syllables. A run that holds a verb, an ending or
// another particle ("아니고민수한테", "보냈다는영수증을손님께") is a clause
// glued to a name. A word that names nobody makes the sentence none: a
// verb form ("보낼께"), a word that asks who or means everyone
// ("누구한테", "모두한테"), a time ("그저께", and before 께 "저녁께",
// "다음주께"), or one that starts by taking the request back or negating
// its verb ("아냐민수한테", "안쏴님께").
const Forms kNameParticles = {"한테", "에게", "께"};
const Forms kHonorifics = {"님", "씨"};
const Forms kPossessives = {"우리", "저희", "내", "제"};
// Who the person is to the owner: kin and close ones, who may also follow
// the name ("은비 언니한테", "하은이 엄마한테"), and the rest, which stand
// only before it ("알바생 하은이", "거래처 사장님", "택배 기사님"); 님
// glued or not. Two may stand together ("사촌 동생 하은이").
const Forms kKinWords = {"동생",   "남동생", "여동생", "형",       "누나",   "언니",   "오빠",  "엄마",   "아빠",
                         "어머니", "아버지", "할머니", "할아버지", "이모",   "고모",   "삼촌",  "외삼촌", "조카",
                         "아들",   "딸",     "남편",   "아내",     "와이프", "사촌",   "형수",  "매형",   "친구",
                         "남친",   "여친",   "선배",   "후배",     "동기",   "이모부", "고모부"};
// A kin word may open with the kin it is counted from or its place among
// them: "큰딸", "작은아버지", "막내동생", "외삼촌", "시누이", "처제".
const Forms kKinPrefixes = {"큰", "작은", "막내", "외", "친", "시", "처", "새", "첫째", "둘째", "셋째"};
const Forms kMoreKinWords = {"처제",   "처형",   "처남",   "올케",     "동서",   "며느리",  "사위", "장인",
                             "장모",   "형부",   "제부",   "매제",     "숙모",   "손자",    "손녀", "형님",
                             "막내",   "시누이", "도련님", "아주버님", "부인",   "신랑",    "아재", "숙부",
                             "조카딸", "남매",   "자매",   "형제",     "딸내미", "아들내미"};
// Titles, which may also follow the name ("김민수 과장님", "빵집 사장님").
const Forms kTitleWords = {"사장", "점장",   "실장",   "팀장", "매니저", "선생", "대표", "부장", "과장", "대리", "원장",
                           "교수", "기사",   "주임",   "차장", "이사",   "회장", "상무", "전무", "총무", "반장", "작가",
                           "약사", "변호사", "세무사", "기자", "감독",   "코치", "셰프", "목사", "신부", "스님"};
const Forms kRoleWords = {"동료",   "직원", "알바", "알바생", "사장", "점장", "실장",   "팀장",     "매니저", "선생",
                          "거래처", "손님", "단골", "택배",   "기사", "옆집", "윗집",   "아랫집",   "앞집",   "이웃",
                          "대표",   "부장", "과장", "대리",   "원장", "교수", "아저씨", "아주머니", "집주인"};
constexpr size_t kRolesBeforeName = 2;
// Surnames written apart from the given name ("김 민수", "남궁 민수").
// Those that are also a number, a particle or a word of their own ("백",
// "도", "반", "노") are left out: there the word is not read as a name.
const Forms kLongSurnames = {"남궁", "제갈", "황보", "선우", "사공", "서문", "독고", "동방"};
// Surnames that are also a word pointing at or counting people ("전
// 직원", "모 사장님", "한 손님", "이 사람"): a surname there only before a
// given name.
const Forms kPointingSurnames = {"전", "모", "한", "이"};
const Forms kSurnames = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임", "한", "오", "서", "신", "권",
                         "황", "안", "송", "류", "유", "전", "홍", "고", "문", "양", "손", "허", "남", "심", "하",
                         "곽", "성", "차", "주", "우", "민", "진", "지", "엄", "채", "방", "공", "현", "함", "변",
                         "염", "여", "추", "소", "석", "선", "설", "길", "연", "위", "표", "명", "라", "왕", "금",
                         "옥", "육", "인", "맹", "모", "탁", "국", "편", "용", "경", "봉", "태", "목", "형", "피"};
// Words of their own, which no surname before them makes a given name:
// people counted or pointed at ("전 직원", "한 명", "이 사람", "이 분",
// "모 씨"), whoever they are.
const Forms kNotGivenNames = {"모",   "직원", "회원", "손님", "고객", "명",   "사람", "분",  "씨",
                              "님",   "가족", "멤버", "주인", "측",   "쪽",   "놈",   "애",  "녀석",
                              "여자", "남자", "학생", "팀",   "부서", "업체", "가게", "매장"};
constexpr size_t kNameSyllables = 4;       // before 이 and an honorific
constexpr size_t kGivenNameSyllables = 2;  // after a surname
const Forms kNotInNames = {"보내", "보냈", "보낸", "보낼", "보냄", "받",   "말고", "말구", "아니", "대신", "빼고",
                           "빼구", "제외", "하고", "주고", "보고", "해서", "다는", "라는", "를",   "면",   "함께"};
// Where they stand inside a name, particles and endings ("에", "던").
const Forms kInsideNames = {"에", "던"};
// A particle glued to the front of the name ("A 는민수한테").
const Forms kNotFirstInNames = {"는"};
// 을 ends a name ("가을", "가을이"); elsewhere it marks an object.
constexpr std::string_view kObjectSyllable = "을";
const Forms kWhoWords = {"누구", "누군", "아무", "어느", "어디", "몇", "뭐", "무슨", "어떤", "웬"};
// Everyone, alone or as people: "모두한테", "여러분께", "모든분께".
const Forms kEveryoneWords = {"모두", "모든", "다들", "여러분", "전부", "전체", "전원"};
const Forms kEveryoneTails = {"", "들", "분", "분들", "사람", "사람들"};
const Forms kTimeWords = {"그저", "어저", "엊그저", "그끄저", "그제", "엊그제", "말", "초", "보름"};
// Before 께 a season or a holiday is "about then" too ("봄께", "추석께",
// "연휴께", "성탄절께"): the seasons and the days of the year by name,
// and what ends as a season, a feast day or a break does.
const Forms kSeasonsAndHolidays = {"봄",   "여름", "가을",   "겨울",       "추석",   "설",     "한가위", "새해", "신정",
                                   "구정", "성탄", "휴일",   "크리스마스", "명절",   "개학",   "개강",   "종강", "방학",
                                   "휴가", "연휴", "현충일", "봄철",       "여름철", "가을철", "겨울철"};
const Forms kSeasonAndHolidayEndings = {"절", "날", "연휴", "방학", "휴가", "명절", "시즌"};
// Before 께 the events a working day is counted by are "about then" too
// ("마감께", "퇴근께", "정산께", "가게 오픈께"), as is what ends as a time
// ("점심시간께", "브레이크타임께", "그무렵께").
const Forms kDayEvents = {"마감", "퇴근", "출근", "정산", "결산", "오픈", "개점", "폐점", "개장", "폐장",
                          "영업", "등교", "하교", "월급", "급여", "결제", "입금", "배송", "출발", "도착"};
const Forms kTimeOfEndings = {"시간", "타임", "무렵", "즈음", "쯤", "때"};
const Forms kTimeEndings = {"월말", "연말", "달말", "주말", "월초", "연초", "달초", "중순", "초순", "하순"};
// Before 께 a time means "about then": a day or a part of the day at its
// end ("모레께", "내일 저녁께"), a week, month or year counted from now
// ("다음주께", "올해께"), an hour ("세시께").
const Forms kDays = {"오늘", "내일", "모레", "글피", "어제"};
const Forms kDayParts = {"아침", "점심", "저녁", "새벽", "오전", "오후", "밤", "낮", "정오", "자정"};
const Forms kCountedFrom = {"다음", "담", "다다음", "이번", "지난", "저번", "올", "내", "작", "재작"};
const Forms kPeriods = {"주", "달", "해", "년", "학기", "분기"};
const Forms kHourNumbers = {"한", "두", "세", "네", "다섯", "여섯", "일곱", "여덟", "아홉", "열", "열한", "열두"};
constexpr std::string_view kHour = "시";
// After the hour: its half or its minutes ("다섯시반", "세시십분").
constexpr std::string_view kHalfHour = "반", kMinute = "분";
// What takes the request back or stops it ("아냐민수한테", "그만민수한테",
// "취소민수한테"), or a negation ("못"; "안" where no given name follows
// it as a surname's): first in the payee's word, they say not to pay. A
// refusal word is a whole word there: the whole payee's word, or one that
// a name of its own (two syllables or more) follows. A name that only
// starts like one ("정지우", "정지민", "아나") is a name. By kind: a no
// ("아니", "아냐", "아뇨", "아님"); stopping, waiting, skipping, holding,
// taking back, not yet ("멈춰", "그만", "잠깐", "대기", "스킵", "보류",
// "철회", "아직"); and the borrowed no, stop, wait, skip and cancel as
// Korean spells them ("노노", "놉", "스톱", "캔슬", "홀드", "패스").
const Forms kRefusalWords = {
    // no
    "아니", "아냐", "아뇨", "아님", "아니요", "아니야", "아니다", "아녀", "싫어", "싫다", "싫음",
    // stop, enough
    "그만", "멈춰", "멈춤", "멈추", "중지", "정지", "중단", "됐어", "됐다", "됐고", "됐음", "관둬", "관두",
    // wait, hold, not yet
    "잠깐", "잠만", "잠시", "대기", "보류", "기다려", "아직", "나중",
    // skip, take back, cancel
    "스킵", "패스", "건너뛰", "철회", "취하", "취소", "말고", "말구", "말아", "삭제",
    // borrowed
    "스톱", "스탑", "스땁", "스돕", "캔슬", "캔설", "켄슬", "노노", "놉", "노우", "웨잇", "홀드"};
constexpr size_t kNameAfterRefusal = 2;  // syllables of a name glued after one
constexpr std::string_view kNotAble = "못", kNot = "안";
// The verbs of a request in their forms, which no given name starts with
// ("안쏴님께", "안줄사람한테", "안드릴분께").
const Forms kRequestVerbForms = {"보내", "보낸", "보낼", "보냈", "쏴", "쏘", "쏜", "쏠",   "쐈",   "줘",   "줄",  "줬",
                                 "드려", "드릴", "드렸", "돼",   "될", "됐", "되", "송금", "이체", "전송", "입금"};

std::optional<Amount> read_number(Cursor& c);

std::vector<std::string_view> syllables_of(const Cursor& c, size_t from, size_t to) {
  std::vector<std::string_view> out;
  for (size_t at = from; at < to;) {
    const size_t n = syllable_at(c, at);
    if (n == 0) break;
    out.push_back(std::string_view(c.text).substr(at, n));
    at += n;
  }
  return out;
}

// The syllable closes on ㄹ: before 께 it is the ending of a promise
// ("보낼께", "할께"), not a name.
bool closes_on_rieul(std::string_view syllable) {
  const auto* p = reinterpret_cast<const uint8_t*>(syllable.data());
  int32_t i = 0;
  UChar32 ch;
  U8_NEXT(p, i, static_cast<int32_t>(syllable.size()), ch);
  constexpr UChar32 kFirstSyllable = 0xAC00, kFinals = 28, kRieul = 8;
  return ch >= kFirstSyllable && (ch - kFirstSyllable) % kFinals == kRieul;
}

bool starts_with_any(std::string_view word, const Forms& forms) {
  return std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return word.starts_with(f); });
}

bool ends_with_any(std::string_view word, const Forms& forms) {
  return std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return word.ends_with(f); });
}

// One of the leads, then one of the words, and nothing else.
bool lead_then(std::string_view word, const Forms& leads, const Forms& words) {
  return std::any_of(leads.begin(), leads.end(), [&](std::string_view lead) {
    return word.starts_with(lead) && in_forms(word.substr(lead.size()), words);
  });
}

// An hour of the clock, its half or minutes after it or not: "세시",
// "다섯시반", "열두시십분".
bool clock_time(std::string_view word) {
  if (word.ends_with(kHalfHour)) word.remove_suffix(kHalfHour.size());
  if (const size_t hour = word.find(kHour); hour != std::string_view::npos && word.ends_with(kMinute)) {
    const std::string_view minutes =
        word.substr(hour + kHour.size(), word.size() - hour - kHour.size() - kMinute.size());
    Cursor c = cursor_over(std::string(minutes));
    if (!minutes.empty() && read_number(c) && c.done()) word = word.substr(0, hour + kHour.size());
  }
  return word.ends_with(kHour) && in_forms(word.substr(0, word.size() - kHour.size()), kHourNumbers);
}

bool season_or_holiday(std::string_view word) {
  return in_forms(word, kSeasonsAndHolidays) || ends_with_any(word, kSeasonAndHolidayEndings);
}

bool time_before_kke(std::string_view word) {
  return ends_with_any(word, kDays) || ends_with_any(word, kDayParts) || lead_then(word, kCountedFrom, kPeriods) ||
         clock_time(word) || season_or_holiday(word) || ends_with_any(word, kDayEvents) ||
         ends_with_any(word, kTimeOfEndings);
}

// Who is meant only by where they stand, never by name: a pronoun
// ("본인", "당신", "저"), or whoever holds a part ("담당자", "당첨자",
// "수령인"): three syllables or more on 자 or 인, unless a surname opens
// three ("김영자", "이수인") and the part is none of those a surname
// opens.
const Forms kPronouns = {"본인", "당신", "저",   "나", "너", "니", "자기", "자네", "그대", "그",   "그녀",
                         "그분", "이분", "저분", "얘", "걔", "쟤", "제",   "내",   "네",   "저희", "너희"};
const Forms kHolderEndings = {"자", "인"};
const Forms kHoldersASurnameOpens = {"신청자", "주문자", "이용자", "전달자", "진행자", "심사자", "지원자", "송금자",
                                     "신청인", "이용인", "고소인", "한정자", "정산자", "조회자", "최종자", "전송자"};
constexpr size_t kHolderSyllables = 3;

bool surname_word(std::string_view word) { return in_forms(word, kSurnames) || in_forms(word, kLongSurnames); }

bool placeholder(const std::vector<std::string_view>& word, std::string_view joined) {
  if (in_forms(joined, kPronouns)) return true;
  if (word.size() < kHolderSyllables || !in_forms(word.back(), kHolderEndings)) return false;
  const bool surname_first = surname_word(word.front()) || surname_word(std::string(word[0]) + std::string(word[1]));
  return !surname_first || in_forms(joined, kHoldersASurnameOpens);
}

// The word starts by saying no or stop: a refusal word, whole, or one a
// name of its own follows.
bool refusal_first(const std::vector<std::string_view>& word, std::string_view joined) {
  return std::any_of(kRefusalWords.begin(), kRefusalWords.end(), [&](std::string_view refusal) {
    if (!joined.starts_with(refusal)) return false;
    size_t taken = 0, syllables = 0;
    for (std::string_view s : word) {
      if (taken < refusal.size())
        taken += s.size();
      else
        ++syllables;
    }
    return taken == refusal.size() && (syllables == 0 || syllables >= kNameAfterRefusal);
  });
}

// The syllables after a negation "안" are a given name: at most two, 이
// after them aside, and no verb of the request first.
bool given_name_after(std::vector<std::string_view> rest) {
  if (rest.empty()) return false;
  if (rest.size() > kGivenNameSyllables && rest.back() == "이") rest.pop_back();
  std::string joined;
  for (std::string_view s : rest) joined += s;
  return rest.size() <= kGivenNameSyllables && !starts_with_any(joined, kRequestVerbForms);
}

// The payee's word, its honorific taken off, names nobody.
bool names_nobody(const std::vector<std::string_view>& word, std::string_view particle) {
  std::string joined;
  for (std::string_view s : word) joined += s;
  const std::string_view w = joined;
  if (starts_with_any(w, kWhoWords) || lead_then(w, kEveryoneWords, kEveryoneTails)) return true;
  if (in_forms(w, kTimeWords) || ends_with_any(w, kTimeEndings)) return true;
  if (particle == "께" && time_before_kke(w)) return true;
  if (refusal_first(word, w) || word.front() == kNotAble || placeholder(word, w)) return true;
  return word.front() == kNot && !given_name_after({word.begin() + 1, word.end()});
}

bool possessive(std::string_view word) { return in_forms(word, kPossessives); }
bool listed_role(std::string_view word, const Forms& roles) {
  constexpr std::string_view kNim = "님";
  return in_forms(word, roles) || (word.ends_with(kNim) && in_forms(word.substr(0, word.size() - kNim.size()), roles));
}
bool kin_word(std::string_view word) {
  if (listed_role(word, kKinWords) || listed_role(word, kMoreKinWords)) return true;
  return std::any_of(kKinPrefixes.begin(), kKinPrefixes.end(), [&](std::string_view prefix) {
    return word.size() > prefix.size() && word.starts_with(prefix) &&
           listed_role(word.substr(prefix.size()), kKinWords);
  });
}
bool title_word(std::string_view word) { return listed_role(word, kTitleWords); }
bool role_word(std::string_view word) { return listed_role(word, kRoleWords) || kin_word(word) || title_word(word); }

// A surname apart names someone only before a given name: never before a
// word for people ("전 손님", "모 씨"), nor before a role or kin word
// ("전 알바", "한 손님"); a title may follow a surname that points at no
// one ("김 사장님", but not "모 사장님"). `whole` is the word with its
// honorific, `given` without.
bool given_after_surname(std::string_view surname, std::string_view whole, std::string_view given) {
  for (std::string_view word : {whole, given}) {
    if (in_forms(word, kNotGivenNames)) return false;
    if (title_word(word)) return !in_forms(surname, kPointingSurnames);
    if (role_word(word)) return false;
  }
  return true;
}

// The name at [from, to) and its particle; `run` is the name as typed with
// whatever is glued to it ("함께": "together", no name with 께); `surname`
// the surname written apart before it, if any; `honoured` where an
// honorific or the word they are kin to stands between the name and its
// particle ("하늘 님께": no promise "…ㄹ께" there).
bool plain_name(const Cursor& c, size_t from, size_t to, std::string_view particle, std::string_view run,
                std::string_view surname, bool honoured = false) {
  std::vector<std::string_view> name = syllables_of(c, from, to);
  if (name.empty()) return false;
  if (particle == "께" && !honoured && closes_on_rieul(name.back())) return false;
  std::string whole;
  for (std::string_view s : name) whole += s;
  if (name.size() > 1 && in_forms(name.back(), kHonorifics)) name.pop_back();
  const size_t longest = surname.empty() ? kNameSyllables : kGivenNameSyllables;
  if (name.size() > longest && name.back() == "이") name.pop_back();
  if (name.size() > longest) return false;
  for (std::string_view piece : kNotInNames)
    if (run.find(piece) != std::string_view::npos) return false;
  if (in_forms(name.front(), kNotFirstInNames)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i > 0 && i + 1 < name.size() && in_forms(name[i], kInsideNames)) return false;
    const bool ends = i + 1 == name.size() || (i + 2 == name.size() && name.back() == "이");
    if (name[i] == kObjectSyllable && !ends) return false;
  }
  if (names_nobody(name, particle)) return false;
  if (surname.empty()) return true;
  std::string given;
  for (std::string_view s : name) given += s;
  if (!given_after_surname(surname, whole, given)) return false;
  // The surname starts the payee's word too: "안 쏴님께".
  name.insert(name.begin(), surname);
  return !names_nobody(name, particle);
}

// A word of syllables at the cursor, then spaces and another syllable: a
// possessive, a role word or a surname before the name. Its text, else
// nothing (the cursor stays).
std::optional<std::string_view> read_lead(Cursor& c, bool (*fits)(std::string_view)) {
  const size_t from = c.at;
  size_t end = c.at;
  while (const size_t n = syllable_at(c, end)) end += n;
  const std::string_view word = std::string_view(c.text).substr(from, end - from);
  c.at = end;
  if (!word.empty() && fits(word) && c.space() && syllable_at(c, c.at)) return word;
  c.at = from;
  return std::nullopt;
}

// Words that point at someone without naming them ("다른 언니한테",
// "그런 친구한테"): no name stands before a role so.
const Forms kDeterminers = {"다른", "이런", "그런", "저런", "여러", "온갖", "어느", "아무", "모든", "새로운"};
// A word of one syllable there is a surname or points ("이", "그").
constexpr size_t kNameBeforeRoleSyllables = 2;

bool read_person(Cursor& c) {
  const size_t from = c.at;
  read_lead(c, possessive);
  for (size_t i = 0; i < kRolesBeforeName; ++i)
    if (!read_lead(c, role_word)) break;
  const std::string_view surname = read_lead(c, surname_word).value_or(std::string_view());
  const size_t name_from = c.at;
  size_t end = c.at;
  while (const size_t n = syllable_at(c, end)) end += n;
  const std::string_view word = std::string_view(c.text).substr(name_from, end - name_from);
  for (std::string_view particle : kNameParticles) {
    if (word.size() <= particle.size() || !word.ends_with(particle)) continue;
    c.at = end;
    if (at_break(c) && plain_name(c, name_from, end - particle.size(), particle, word, surname)) return true;
    c.at = from;
    return false;
  }
  // The honorific or the particle apart: "이은지 님께", "민수 한테".
  c.at = end;
  if (!word.empty() && c.space()) {
    const size_t apart = c.at;
    for (std::string_view particle : kNameParticles) {
      if (c.take_word(particle) && plain_name(c, name_from, end, particle, word, surname)) return true;
      c.at = apart;
      // "민수 씨 한테": the particle apart from the honorific too.
      for (std::string_view honorific : kHonorifics) {
        if (c.take(honorific) && (c.space(), c.take_word(particle)) &&
            plain_name(c, name_from, end, particle, word, surname, true))
          return true;
        c.at = apart;
      }
    }
    // The name before the one it is kin to or their title: "은비 언니한테",
    // "하은이 엄마께", "김민수 과장님께", "빵집 사장님께".
    if (surname.empty() && syllables_of(c, name_from, end).size() >= kNameBeforeRoleSyllables &&
        !in_forms(word, kDeterminers)) {
      size_t role_end = apart;
      while (const size_t n = syllable_at(c, role_end)) role_end += n;
      const std::string_view role = std::string_view(c.text).substr(apart, role_end - apart);
      for (std::string_view particle : kNameParticles) {
        if (role.size() <= particle.size() || !role.ends_with(particle)) continue;
        c.at = role_end;
        const std::string_view who = role.substr(0, role.size() - particle.size());
        if ((kin_word(who) || title_word(who)) && at_break(c) &&
            plain_name(c, name_from, end, particle, word, surname, true))
          return true;
        break;
      }
    }
  }
  c.at = from;
  return false;
}

// -- The amount

// The Korean units of a number: 십, 백, 천 within a group of ten thousand,
// then 만 and 억 over the group; and the digits written as words.
constexpr std::pair<std::string_view, int64_t> kSmallUnits[] = {{"십", 10}, {"백", 100}, {"천", 1000}};
constexpr std::pair<std::string_view, int64_t> kLargeUnits[] = {{"만", 10'000}, {"억", 100'000'000}};
constexpr std::pair<std::string_view, int64_t> kDigitWords[] = {{"일", 1}, {"이", 2}, {"삼", 3}, {"사", 4}, {"오", 5},
                                                                {"육", 6}, {"칠", 7}, {"팔", 8}, {"구", 9}};

// Digits with or without grouping commas ("2,500"), with a decimal part.
std::optional<Amount> read_digits(Cursor& c) {
  const std::string& t = c.text;
  size_t i = c.at;
  std::string number;
  while (i < t.size() && digit(t[i])) number += t[i++];
  if (number.empty()) return std::nullopt;
  if (i < t.size() && t[i] == ',' && i + 1 < t.size() && digit(t[i + 1])) {
    if (number.size() > 3) return std::nullopt;
    while (i < t.size() && t[i] == ',') {
      if (i + 3 >= t.size() || !digit(t[i + 1]) || !digit(t[i + 2]) || !digit(t[i + 3]) ||
          (i + 4 < t.size() && digit(t[i + 4])))
        return std::nullopt;
      number.append(t, i + 1, 3);
      i += 4;
    }
  }
  if (i + 1 < t.size() && t[i] == '.' && digit(t[i + 1])) {
    number += t[i++];
    while (i < t.size() && digit(t[i])) number += t[i++];
  }
  auto amount = amount_from_text(number, AmountRounding::Exact);
  if (amount) c.at = i;
  return amount;
}

template <size_t N>
std::optional<int64_t> read_listed(Cursor& c, const std::pair<std::string_view, int64_t> (&list)[N]) {
  for (const auto& [word, value] : list)
    if (c.take(word)) return value;
  return std::nullopt;
}

bool times(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }
bool plus(int64_t a, int64_t b, int64_t& out) { return !__builtin_add_overflow(a, b, &out); }

// A number as people type it: "5", "2,500", "2.5", "5천", "1만2천", "오천",
// "만"; its parts in Korean units may stand apart ("만 오천", "삼천 오백",
// "1만 5천"), each smaller than the unit before it. Where what follows a
// unit apart is a number that cannot go on from it ("오천 오천", "5천 만",
// "1만 5000"), the whole is no number: `broken` says where it ends.
struct NumberRead {
  Amount value;
  bool korean = false;    // a Korean unit or a digit in words is in it
  int64_t last_unit = 0;  // the unit it ends on, 0 for a figure
};

std::optional<NumberRead> read_number_part(Cursor& c, size_t* broken) {
  const size_t from = c.at;
  const auto refused = [&] {
    c.at = from;
    return std::nullopt;
  };
  int64_t total = 0, group = 0;
  int64_t pending = 0;  // satoshi of the figure before a unit
  bool figure = false, in_words = false, unit = false;
  int64_t last_unit = 0;
  for (;;) {
    if (!figure) {
      if (auto digits = read_digits(c)) {
        pending = digits->sats();
        figure = true;
        last_unit = 0;
        continue;
      }
      if (auto word = read_listed(c, kDigitWords)) {
        pending = *word * Amount::kPerRvn;
        figure = in_words = true;
        last_unit = 0;
        continue;
      }
    }
    if (auto small = read_listed(c, kSmallUnits)) {
      int64_t part = 0;
      if (!times(figure ? pending : Amount::kPerRvn, *small, part) || !plus(group, part, group)) return refused();
      pending = 0;
      figure = false;
      unit = true;
      last_unit = *small;
      continue;
    }
    if (auto large = read_listed(c, kLargeUnits)) {
      int64_t whole = 0, part = 0;
      if (!plus(group, pending, whole)) return refused();
      if (whole == 0) whole = Amount::kPerRvn;
      if (!times(whole, *large, part) || !plus(total, part, total)) return refused();
      group = pending = 0;
      figure = false;
      unit = true;
      last_unit = *large;
      continue;
    }
    break;
  }
  if (c.at == from || (in_words && !unit)) return refused();
  if (!plus(total, group, total) || !plus(total, pending, total)) return refused();
  NumberRead read{Amount::from_sats(total), unit || in_words, last_unit};
  if (last_unit == 0) return read;
  // A part apart after the unit.
  const size_t before = c.at;
  const auto part_follows = [&] {
    if (digit(c.here())) return true;
    const size_t at = c.at;
    const bool listed = read_listed(c, kSmallUnits) || read_listed(c, kLargeUnits) || read_listed(c, kDigitWords);
    c.at = at;
    return listed;
  };
  if (!c.space() || !part_follows()) {
    c.at = before;
    return read;
  }
  size_t inner_broken = 0;
  const std::optional<NumberRead> next = read_number_part(c, &inner_broken);
  int64_t unit_sats = 0;
  if (inner_broken != 0 ||
      (next && (!times(last_unit, Amount::kPerRvn, unit_sats) || next->value.sats() >= unit_sats || !next->korean))) {
    if (broken) *broken = inner_broken != 0 ? inner_broken : c.at;
    return refused();
  }
  if (!next) {
    c.at = before;
    return read;
  }
  int64_t sum = 0;
  if (!plus(total, next->value.sats(), sum)) return refused();
  return NumberRead{Amount::from_sats(sum), true, next->last_unit};
}

std::optional<Amount> read_number(Cursor& c, size_t* broken) {
  auto read = read_number_part(c, broken);
  return read ? std::optional<Amount>(read->value) : std::nullopt;
}

std::optional<Amount> read_number(Cursor& c) { return read_number(c, nullptr); }

// "RVN" in any case, or an asset's name in capitals and digits with the
// marks of its kind ("CAFE", "CAFE/LATTE", "CAFE#1", "MY_SHOP.X").
std::optional<std::string> read_unit(Cursor& c) {
  size_t end = c.at;
  const auto name_char = [](char ch) { return ascii_alnum(ch) || ch == '_' || ch == '.' || ch == '/' || ch == '#'; };
  while (end < c.text.size() && name_char(c.text[end])) ++end;
  while (end > c.at && c.text[end - 1] == '.') --end;  // the sentence's closing point
  const std::string name = c.text.substr(c.at, end - c.at);
  if (name.size() < 3) return std::nullopt;
  if (c.lower.compare(c.at, name.size(), "rvn") == 0 && name.size() == 3) {
    c.at = end;
    return std::string("RVN");
  }
  if (name.size() > 30 || (!(name[0] >= 'A' && name[0] <= 'Z') && !digit(name[0]))) return std::nullopt;
  for (const char ch : name)
    if (ch >= 'a' && ch <= 'z') return std::nullopt;
  c.at = end;
  return name;
}

struct AmountPart {
  Amount amount;
  std::string unit;
};

// After the unit: "을"/"를", glued or apart, or "만" ("only") glued.
void read_unit_particle(Cursor& c) {
  const size_t from = c.at;
  if (c.take(" 을") || c.take(" 를") || c.take("만")) {
    if (at_break(c)) return;
  }
  c.at = from;
}

// The amount as a number and then its unit, apart: "5 RVN", "2,500 RVN을",
// "2.5 rvn", "5 RVN만", "2 COFFEE"; an asset's count may follow its name
// ("CAFE 2개", "CAFE 토큰 3개"). The number is digits only: a unit word or
// a number in words ("5천", "오천", "만") is no amount, nor is a number
// glued to its unit ("5RVN") or RVN before its number ("RVN 5").
std::optional<AmountPart> read_amount(Cursor& c) {
  const size_t from = c.at;
  if (auto number = read_digits(c); number && c.space()) {
    if (auto unit = read_unit(c)) {
      read_unit_particle(c);
      if (at_break(c)) return AmountPart{*number, *unit};
    }
  }
  c.at = from;
  if (auto unit = read_unit(c); unit && *unit != "RVN" && c.space()) {
    const size_t before_word = c.at;
    if (!(c.take("토큰") && c.space())) c.at = before_word;
    if (auto number = read_digits(c)) {
      c.take(" 개");
      read_unit_particle(c);
      if (at_break(c)) return AmountPart{*number, *unit};
    }
  }
  c.at = from;
  return std::nullopt;
}

// -- The recipient

struct Recipient {
  std::string address;  // empty: the owner's own wallet
  bool marked = true;   // false: an address with no particle
};

// The particles that mark an address as the one paid, glued or apart.
const Forms kRecipientParticles = {"앞으로", "쪽으로", "에게", "한테", "으로", "로", "에"};
// The owner's own wallet: "내 지갑으로", "제 주소로".
const Forms kSelfWords = {"내", "제"};
const Forms kPlaceWords = {"지갑", "주소"};
const Forms kSelfParticles = {"으로", "로", "에"};

// An address as typed: "R" (or "r") and 25 to 34 more letters or digits,
// standing whole.
std::optional<std::string> read_address(Cursor& c) {
  size_t end = c.at;
  while (end < c.text.size() && ascii_alnum(c.text[end])) ++end;
  const size_t n = end - c.at;
  if (n < 26 || n > 35 || (c.text[c.at] != 'R' && c.text[c.at] != 'r')) return std::nullopt;
  std::string address = c.text.substr(c.at, n);
  c.at = end;
  return address;
}

bool read_particle(Cursor& c, const Forms& particles) {
  const size_t from = c.at;
  for (std::string_view particle : particles) {
    c.space();
    if (c.take_word(particle)) return true;
    c.at = from;
  }
  return false;
}

std::optional<Recipient> read_korean_recipient(Cursor& c) {
  const size_t from = c.at;
  if (auto address = read_address(c)) {
    const size_t after = c.at;
    const size_t before_place = c.at;
    if (!c.take(" 주소")) c.at = before_place;
    if (read_particle(c, kRecipientParticles)) return Recipient{*address, true};
    c.at = after;
    if (at_break(c)) return Recipient{*address, false};
    c.at = from;
    return std::nullopt;
  }
  for (std::string_view self : kSelfWords) {
    if (!c.take(self)) continue;
    c.space();
    for (std::string_view place : kPlaceWords) {
      const size_t at = c.at;
      if (c.take(place) && read_particle(c, kSelfParticles)) return Recipient{{}, true};
      c.at = at;
    }
    c.at = from;
  }
  return std::nullopt;
}

// The person paid before their address ("to Minsu at R…", "to my mom at
// R…"): a word or two of letters, each followed by a space. A word that
// asks who ("whoever", "whomever") or names no one in particular (some,
// any, every or no one or body: "everybody", "no-one") is no person, nor
// is a word of the phrase itself.
const Forms kEnglishPossessives = {"my", "our", "the"};
const Forms kNotEnglishNames = {"my",      "our",    "the", "a",   "an",  "at",   "to",
                                "address", "wallet", "no",  "one", "all", "none", "each"};
constexpr std::string_view kWhoStem = "who";
const Forms kEnglishQuantifiers = {"some", "any", "every", "no"};
const Forms kEnglishPersons = {"one", "body"};
constexpr size_t kEnglishNameWords = 2;

bool english_nobody(std::string_view word) {
  if (in_forms(word, kNotEnglishNames) || word.starts_with(kWhoStem)) return true;
  return std::any_of(kEnglishQuantifiers.begin(), kEnglishQuantifiers.end(), [&](std::string_view q) {
    if (!word.starts_with(q)) return false;
    std::string_view rest = word.substr(q.size());
    if (rest.starts_with("-")) rest.remove_prefix(1);
    return in_forms(rest, kEnglishPersons);
  });
}

// A title before the name: "Mr. Kim", "Ms Lee".
const Forms kEnglishTitles = {"professor", "prof.", "prof", "mrs.", "mr.", "ms.",
                              "dr.",       "miss",  "mrs",  "mr",   "ms",  "dr"};

bool read_english_title(Cursor& c) {
  for (std::string_view title : kEnglishTitles) {
    const size_t at = c.at;
    if (c.take(title) && c.space()) return true;
    c.at = at;
  }
  return false;
}

bool read_english_person(Cursor& c) {
  const size_t from = c.at;
  for (std::string_view lead : kEnglishPossessives) {
    const size_t at = c.at;
    if (c.take_word(lead) && c.space()) break;
    c.at = at;
  }
  read_english_title(c);
  size_t words = 0;
  for (; words < kEnglishNameWords; ++words) {
    size_t end = c.at;
    while (end < c.text.size() && ((c.lower[end] >= 'a' && c.lower[end] <= 'z') || c.lower[end] == '-')) ++end;
    const std::string_view word = std::string_view(c.lower).substr(c.at, end - c.at);
    if (word.empty() || word == "at") break;
    if (english_nobody(word)) break;
    const size_t at = c.at;
    c.at = end;
    if (!c.space()) {
      c.at = at;
      break;
    }
  }
  if (words > 0 && c.lower.compare(c.at, 2, "at") == 0) return true;
  c.at = from;
  return false;
}

// Whom the coins are for, after the recipient: "for Minsu", "for Mr. Kim".
// A name is written with its capital; one or two words, no word of the
// phrase and nobody in particular ("for someone", "for later").
bool read_english_beneficiary(Cursor& c) {
  const size_t from = c.at;
  if (!(c.space() && c.take_word("for") && c.space())) {
    c.at = from;
    return false;
  }
  read_english_title(c);
  size_t words = 0;
  for (; words < kEnglishNameWords; ++words) {
    const size_t at = c.at;
    if (words > 0 && !c.space()) break;
    size_t end = c.at;
    while (end < c.text.size() && c.lower[end] >= 'a' && c.lower[end] <= 'z') ++end;
    const std::string_view word = std::string_view(c.lower).substr(c.at, end - c.at);
    if (word.empty() || !(c.text[c.at] >= 'A' && c.text[c.at] <= 'Z') || english_nobody(word)) {
      c.at = at;
      break;
    }
    c.at = end;
  }
  if (words > 0 && at_break(c)) return true;
  c.at = from;
  return false;
}

// "to R…", "to address R…", "to my wallet", "to Minsu at R…".
std::optional<Recipient> read_english_recipient(Cursor& c) {
  const size_t from = c.at;
  if (auto address = read_address(c)) {
    if (at_break(c)) return Recipient{*address, false};
    c.at = from;
    return std::nullopt;
  }
  if (!(c.take("to") && c.space())) {
    c.at = from;
    return std::nullopt;
  }
  const size_t at = c.at;
  if (c.take("my") && c.space() && (c.take_word("wallet") || c.take_word("address"))) return Recipient{{}, true};
  c.at = at;
  if (!(c.take("address") && c.space())) c.at = at;
  if (auto address = read_address(c); address && at_break(c)) return Recipient{*address, true};
  c.at = at;
  if (read_english_person(c) && c.take_word("at") && c.space())
    if (auto address = read_address(c); address && at_break(c)) return Recipient{*address, true};
  c.at = from;
  return std::nullopt;
}

// -- The verb

struct Ending {
  std::string form;  // a space in it stands for spaces or none
  bool asks = false;
};

// What follows 보내 or 쏴 in a request, longest first.
const std::vector<Ending>& helper_endings() {
  static const std::vector<Ending> endings = {{" 주실 수 있을까요", true},
                                              {" 주실 수 있나요", true},
                                              {" 주실 수 있어요", true},
                                              {" 줄 수 있을까요", true},
                                              {" 줄 수 있을까", true},
                                              {" 줄 수 있어요", true},
                                              {" 줄 수 있어", true},
                                              {" 줄 수 있나요", true},
                                              {" 주시겠어요", true},
                                              {" 주실래요", true},
                                              {" 줄래요", true},
                                              {" 줄래", true},
                                              {" 주십시오"},
                                              // Wishes: "보내 주면 좋겠어", "보내 줬으면 좋겠어요".
                                              {" 주면 좋겠습니다"},
                                              {" 주면 좋겠어요"},
                                              {" 주면 좋겠어"},
                                              {" 주면 좋겠다"},
                                              {" 줬으면 좋겠어요"},
                                              {" 줬으면 좋겠어"},
                                              {" 주면 고맙겠어"},
                                              {" 주세용"},
                                              {" 주세요"},
                                              // The casual spellings: "보내 쥬세요", "보내줘여".
                                              {" 쥬세요"},
                                              {" 쥬세용"},
                                              {" 쥬세여"},
                                              {" 주세여"},
                                              {" 주셈"},
                                              {" 쥬"},
                                              {" 주라"},
                                              {" 줘라"},
                                              {" 줘요"},
                                              {" 줘용"},
                                              {" 줘여"},
                                              {" 줘"},
                                              {" 조"},
                                              {" 놔 줘"},
                                              {" 놔"},
                                              {" 드려요"},
                                              {" 드려"}};
  return endings;
}

// The verbs' own request forms: "보내", "보내세요".
const std::vector<Ending>& verb_endings() {
  static const std::vector<Ending> endings = [] {
    std::vector<Ending> out = helper_endings();
    for (std::string_view form : {"세요", "라", "삼", ""}) out.push_back({std::string(form)});
    return out;
  }();
  return endings;
}

// What follows 송금 and its kin: "해", "해 줘", "해 줄래", "부탁해", "부탁드려요".
const std::vector<Ending>& noun_endings() {
  static const std::vector<Ending> endings = [] {
    std::vector<Ending> out;
    for (const Ending& e : helper_endings()) out.push_back({" 해" + e.form, e.asks});
    for (std::string_view form :
         {" 부탁드립니다", " 부탁드려요", " 부탁합니다", " 부탁해요", " 부탁해", " 하세요", " 해요", " 해"})
      out.push_back({std::string(form)});
    return out;
  }();
  return endings;
}

const Forms kSendVerbs = {"보내", "쏴"};
// An English verb takes a Korean ending as the nouns do: "send 해 줘".
const Forms kSendNouns = {"송금", "이체", "전송", "입금", "send", "transfer"};

struct Verb {
  bool asks = false;
};

std::optional<Verb> read_ending(Cursor& c, const std::vector<Ending>& endings) {
  const size_t from = c.at;
  for (const Ending& e : endings) {
    if (c.take_word(e.form)) return Verb{e.asks};
    c.at = from;
  }
  return std::nullopt;
}

std::optional<Verb> read_korean_verb(Cursor& c) {
  const size_t from = c.at;
  for (std::string_view verb : kSendVerbs) {
    if (!c.take(verb)) continue;
    if (auto v = read_ending(c, verb_endings())) return v;
    c.at = from;
  }
  for (std::string_view noun : kSendNouns) {
    if (!c.take(noun)) continue;
    if (auto v = read_ending(c, noun_endings())) return v;
    if (c.space() && c.take_word("좀"))
      if (auto v = read_ending(c, noun_endings())) return v;
    c.at = from;
  }
  return std::nullopt;
}

// -- The close: ".", "!", "~" (repeated or not); "?" only after a form that
// asks, and once; then the face that may end the message.
bool read_close(Cursor& c, bool asks) {
  c.space();
  if (c.here() == '?') {
    if (!asks) return false;
    ++c.at;
  } else {
    while (!c.done() && std::string_view(".!~").find(c.here()) != std::string_view::npos) ++c.at;
  }
  if (!c.done() && !face_ends(c.text, c.at)) return false;
  c.at = c.text.size();
  return true;
}

// Thanks or a word of courtesy after the request, apart from it by a space
// or a mark: "고마워", "감사합니다", "부탁할게", ", thanks", "お願い".
const Forms kClosingWords = {"고마워요",  "고마워",     "고맙습니다", "감사합니다",   "감사해요",   "감사해",
                             "감사",      "땡큐",       "수고하세요", "수고해요",     "수고해",     "부탁할게요",
                             "부탁할게",  "부탁합니다", "부탁해요",   "부탁해",       "부탁드려요", "부탁드립니다",
                             "thank you", "thanks",     "thx",        "お願いします", "お願い"};

bool read_end(Cursor& c, bool asks) {
  const size_t from = c.at;
  if (read_close(c, asks)) return true;
  c.at = from;
  c.space();
  if (c.here() == '?') {
    if (!asks) return false;
    ++c.at;
  } else {
    while (!c.done() && std::string_view(".!~,").find(c.here()) != std::string_view::npos) ++c.at;
  }
  c.space();
  if (c.at == from) return false;
  for (std::string_view word : kClosingWords) {
    const size_t at = c.at;
    if (c.take_word(word)) return read_close(c, false);
    c.at = at;
  }
  return false;
}

// -- The two sentences

struct Parts {
  std::optional<Recipient> to;
  std::optional<AmountPart> amount;
  bool person = false;
  unsigned softeners = 0;  // of kSofteners, those read
};

std::optional<SendSentence> whole(const Parts& p) {
  if (!p.to || !p.amount) return std::nullopt;
  return SendSentence{p.to->address, p.amount->amount, p.amount->unit};
}

// The amount and the recipient after the verb, each apart by spaces and
// at most once; an address without a particle is the last of them, or the
// first where `bare_leads` ("send R… 5 RVN").
void read_parts_after(Cursor& c, Parts& p, std::optional<Recipient> (*read_to)(Cursor&), bool space_first,
                      bool bare_leads) {
  for (bool first = true;; first = false) {
    const size_t before = c.at;
    if ((space_first || !first) && !c.space()) break;
    if (!p.amount)
      if (auto amount = read_amount(c)) {
        p.amount = std::move(amount);
        continue;
      }
    if (!p.to)
      if (auto to = read_to(c)) {
        const bool last = !to->marked && !(first && bare_leads);
        p.to = std::move(to);
        if (last) return;
        continue;
      }
    c.at = before;
    return;
  }
}

// [vocative] {recipient | amount | person | softener} verb [recipient | amount] [softener] [close]
// An address without a particle stands first or last.
std::optional<SendSentence> read_korean_sentence(Cursor c) {
  read_vocatives(c);
  Parts p;
  bool first = true;
  for (;; first = false) {
    c.space();
    if (!p.to)
      if (auto to = read_korean_recipient(c)) {
        if (!to->marked && !first) return std::nullopt;
        p.to = std::move(to);
        continue;
      }
    if (!p.amount)
      if (auto amount = read_amount(c)) {
        p.amount = std::move(amount);
        continue;
      }
    if (!p.person && read_person(c)) {
      p.person = true;
      continue;
    }
    if (read_softener(c, p.softeners)) continue;
    break;
  }
  const std::optional<Verb> verb = read_korean_verb(c);
  if (!verb) return std::nullopt;
  read_parts_after(c, p, read_korean_recipient, true, false);
  // "보내 줘 제발", "보내 줘 빨리".
  if (const size_t at = c.at; !(c.space() && read_softener(c, p.softeners))) c.at = at;
  if (!read_end(c, verb->asks)) return std::nullopt;
  return whole(p);
}

// The English leads: asking ones allow the closing "?".
struct Lead {
  std::string_view form;
  bool asks;
};
constexpr Lead kEnglishLeads[] = {{"could you", true},        {"would you", true},        {"i need you to", false},
                                  {"i'd like you to", false}, {"i’d like you to", false}, {"i'd like to", false},
                                  {"i’d like to", false},     {"i would like to", false}, {"i want you to", false},
                                  {"i want to", false},       {"i need to", false}};
const Forms kPleaseWords = {"please", "pls", "plz"};

bool take_please(Cursor& c) {
  for (std::string_view w : kPleaseWords)
    if (c.take_word(w)) return true;
  return false;
}

bool take_now(Cursor& c) {
  return c.take_word("right now") || c.take_word("right away") || c.take_word("now") || c.take_word("asap");
}

// A word after the request, a comma before it or not: ", please".
void read_tail(Cursor& c, bool (*take)(Cursor&)) {
  const size_t from = c.at;
  c.take(",");
  if (!(c.space() && take(c))) c.at = from;
}

// [vocative] [could you | would you | I need you to | I'd like to | …] [please]
// send|transfer {amount | recipient} [[,] now | asap] [[,] please] [close]
std::optional<SendSentence> read_english_sentence(Cursor c) {
  read_vocatives(c);
  bool asks = false;
  for (const Lead& lead : kEnglishLeads) {
    const size_t from = c.at;
    if (c.take_word(lead.form) && c.space()) {
      asks = lead.asks;
      break;
    }
    c.at = from;
  }
  if (const size_t from = c.at; !(take_please(c) && c.space())) c.at = from;
  if (!((c.take_word("send") || c.take_word("transfer")) && c.space())) return std::nullopt;
  Parts p;
  read_parts_after(c, p, read_english_recipient, false, true);
  if (p.to && p.amount) read_english_beneficiary(c);
  read_tail(c, take_now);
  read_tail(c, take_please);
  if (!read_end(c, asks)) return std::nullopt;
  return whole(p);
}

}  // namespace
}  // namespace send_form

std::optional<std::string> fold_as_typed(std::string_view text) {
  using namespace send_form;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::nullopt;
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  size_t run = 0;  // where the text still to fold begins
  for (int32_t i = 0; i < n;) {
    const auto at = static_cast<size_t>(i);
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (!lone_hangul_letter(c)) continue;
    if (!append_folded(*nfkc, text.substr(run, at - run), out)) return std::nullopt;
    out.append(text.substr(at, static_cast<size_t>(i) - at));
    run = static_cast<size_t>(i);
  }
  if (!append_folded(*nfkc, text.substr(run), out)) return std::nullopt;
  return std::string(trim_unicode_ws(out));
}

std::optional<SendSentence> read_send_sentence(std::string_view message) {
  using namespace send_form;
  const std::string_view typed = trim_unicode_ws(message);
  if (typed.empty() || !shows_what_it_holds(typed) || folds_into_digit(typed)) return std::nullopt;
  std::optional<std::string> text = fold_as_typed(typed);
  if (!text || !shows_what_it_holds(*text)) return std::nullopt;
  const Cursor c = cursor_over(*text);
  std::optional<SendSentence> sentence = read_korean_sentence(c);
  if (!sentence) sentence = read_english_sentence(c);
  if (!sentence || !sentence->amount.is_positive()) return std::nullopt;
  return sentence;
}

std::vector<TypedNumber> typed_numbers(std::string_view text) {
  using namespace send_form;
  Cursor c = cursor_over(std::string(text));
  std::vector<TypedNumber> out;
  bool after_word = false;  // a letter or digit stands right before
  while (!c.done()) {
    const size_t begin = c.at;
    if (!after_word) {
      size_t broken = 0;
      if (auto number = read_number(c, &broken)) {
        out.push_back({begin, c.at, *number});
        after_word = true;
        continue;
      }
      // A number that cannot be read whole is none, nor any part of it.
      if (broken > c.at) {
        c.at = broken;
        after_word = true;
        continue;
      }
    }
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    auto i = static_cast<int32_t>(c.at);
    UChar32 ch;
    U8_NEXT(p, i, static_cast<int32_t>(c.text.size()), ch);
    c.at = static_cast<size_t>(i);
    after_word = ch >= 0 && u_isalnum(ch);
  }
  return out;
}

}  // namespace qs::ai
