#include "ai/payee_names.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/typed_numbers.h"

namespace qs::ai {

// A namespace of its own: the module compiles its files together.
namespace payee_form {
namespace {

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
constexpr std::string_view kNim = "님";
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
const Forms kMoreKinWords = {
    "처제", "처형", "처남",   "올케", "동서", "며느리", "사위",   "장인",     "장모",     "형부",   "제부",
    "매제", "숙모", "손자",   "손녀", "형님", "막내",   "시누이", "도련님",   "아주버님", "부인",   "신랑",
    "아재", "숙부", "조카딸", "남매", "자매", "형제",   "딸내미", "아들내미", "아저씨",   "아줌마", "아주머니"};
// Titles, which may also follow the name ("김민수 과장님", "빵집 사장님").
const Forms kTitleWords = {"사장", "점장",   "실장",   "팀장", "매니저", "선생", "대표", "부장", "과장", "대리", "원장",
                           "교수", "기사",   "주임",   "차장", "이사",   "회장", "상무", "전무", "총무", "반장", "작가",
                           "약사", "변호사", "세무사", "기자", "감독",   "코치", "셰프", "목사", "신부", "스님"};
const Forms kRoleWords = {"동료",   "직원",   "알바",   "알바생",   "사장",   "점장", "실장", "팀장",
                          "매니저", "선생",   "거래처", "손님",     "단골",   "택배", "기사", "옆집",
                          "윗집",   "아랫집", "앞집",   "이웃",     "대표",   "부장", "과장", "대리",
                          "원장",   "교수",   "아저씨", "아주머니", "집주인", "옆",   "앞",   "가게"};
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

// A day, a part of one or a period counted from now: no one's name nor who
// they are ("내일 민수 엄마한테").
bool time_word(std::string_view word) {
  return in_forms(word, kDays) || in_forms(word, kDayParts) || in_forms(word, kTimeWords) ||
         lead_then(word, kCountedFrom, kPeriods);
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
  // A title by its honorific ("김 간호사님") follows no surname that points.
  if (whole.ends_with(kNim) && in_forms(surname, kPointingSurnames)) return false;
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
  // A surname and its honorific alone: "설 씨", "김 님".
  if (!surname.empty() && name.size() == 1 && in_forms(name.front(), kHonorifics))
    return !in_forms(surname, kPointingSurnames) && !names_nobody({surname}, particle);
  // After a surname, a word on 님 is a title of any length ("김 간호사님").
  const bool titled = name.size() > 1 && name.back() == kNim;
  if (name.size() > 1 && in_forms(name.back(), kHonorifics)) name.pop_back();
  const size_t longest = surname.empty() || titled ? kNameSyllables : kGivenNameSyllables;
  if (name.size() > longest && name.back() == "이") name.pop_back();
  if (name.size() > longest) return false;
  for (std::string_view piece : kNotInNames)
    if (run.find(piece) != std::string_view::npos) return false;
  if (in_forms(name.front(), kNotFirstInNames)) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Right after a surname 에 opens a given name ("김에스더").
    const bool given_opens = i == 1 && surname.empty() && surname_word(name.front());
    if (i > 0 && i + 1 < name.size() && in_forms(name[i], kInsideNames) && !given_opens) return false;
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

// Words that point at someone without naming them ("다른 언니한테",
// "그런 친구한테"): no name stands before a role so.
const Forms kDeterminers = {"다른", "이런", "그런", "저런", "여러", "온갖", "어느", "아무", "모든", "새로운"};
// A word of one syllable there is a surname or points ("이", "그").
constexpr size_t kNameBeforeRoleSyllables = 2;
// The words of who they are after the name, the last with its particle.
constexpr size_t kWordsBeforeRole = 2;

// Who they are by a title on 님 after their name ("지은 디자이너님"): a word
// of two to four syllables before it that is no word for people and names
// someone.
bool titled_word(const Cursor& c, size_t from, size_t to, std::string_view particle) {
  std::vector<std::string_view> word = syllables_of(c, from, to);
  if (word.size() < 2 || word.back() != kNim) return false;
  word.pop_back();
  std::string stem;
  for (std::string_view s : word) stem += s;
  return word.size() >= kNameBeforeRoleSyllables && word.size() <= kNameSyllables && !in_forms(stem, kNotGivenNames) &&
         !listed_role(stem, kRoleWords) && !names_nobody(word, particle);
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

}  // namespace
}  // namespace payee_form

bool read_person(Cursor& c) {
  using namespace payee_form;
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
    // "하은이 엄마께", "김민수 과장님께", "빵집 사장님께", "지은 디자이너님께";
    // a trade may take two words ("우유 배달 아저씨께").
    if (surname.empty() && syllables_of(c, name_from, end).size() >= kNameBeforeRoleSyllables &&
        !in_forms(word, kDeterminers) && !time_word(word)) {
      for (size_t at = apart, words = 0; words < kWordsBeforeRole; ++words) {
        size_t role_end = at;
        while (const size_t n = syllable_at(c, role_end)) role_end += n;
        const std::string_view role = std::string_view(c.text).substr(at, role_end - at);
        const auto particle = std::find_if(kNameParticles.begin(), kNameParticles.end(), [&](std::string_view p) {
          return role.size() > p.size() && role.ends_with(p);
        });
        if (particle != kNameParticles.end()) {
          c.at = role_end;
          const std::string_view who = role.substr(0, role.size() - particle->size());
          if ((kin_word(who) || title_word(who) || titled_word(c, at, at + who.size(), *particle)) && at_break(c) &&
              plain_name(c, name_from, end, *particle, word, surname, true))
            return true;
          break;
        }
        c.at = role_end;
        if (syllables_of(c, at, role_end).size() < kNameBeforeRoleSyllables || time_word(role) ||
            names_nobody(syllables_of(c, at, role_end), "") || !c.space())
          break;
        at = c.at;
      }
    }
  }
  c.at = from;
  return false;
}

bool read_english_person(Cursor& c) {
  using namespace payee_form;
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

bool read_english_beneficiary(Cursor& c) {
  using namespace payee_form;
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

}  // namespace qs::ai
