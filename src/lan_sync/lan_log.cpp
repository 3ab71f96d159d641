/*
 * Keeps pushed entries and used nonces in an append-only log, one JSON object per line, with a
 * copy in memory that answers the lookups. Opening locks the file, replays its lines into State
 * and cuts off a torn tail. From then on record_nonce and append_chunk write and flush a line
 * first and change memory only once that has succeeded. Expired nonces leave memory as new ones
 * are recorded, but leave the file only when rewrite compacts it. When a failed write cannot be
 * undone, the log turns failed and refuses further writes until reload replaces its state.
 */
#include "lan_sync/lan_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/append_file.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

namespace fs = std::filesystem;

namespace {

// A nonce of 32 lower-case hex digits as its 16 bytes: the set holds
// hundreds of thousands of them.
using NonceKey = std::array<uint8_t, 16>;

// Packs two digits into each byte: "a3" gives 10 << 4 | 3 = 163. The digit helper relies on the
// check before it, as it would turn other characters into wrong values without notice.
std::optional<NonceKey> nonce_key(std::string_view text) {
  if (!is_lower_hex(text, 32)) return std::nullopt;
  NonceKey key{};
  const auto digit = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  return key;
}

}  // namespace

// Its helper types are nested: the header declares State, so its members
// may not use the unnamed namespace's types.
struct LanLog::State {
  struct NonceKeyHash {
    // Hashes the raw bytes as text of explicit length, so a zero byte inside a nonce does not end
    // it early.
    size_t operator()(const NonceKey& k) const {
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(k.data()), k.size()));
    }
  };
  // The device is the key of its count in the device map, which lives as
  // long as any of its nonces does.
  struct NonceRecord {
    const std::string* device = nullptr;
    int64_t expiry = 0;
  };

  fs::path path;
  // In order of first arrival, one per id. Positions stay valid because nothing is removed.
  std::vector<Json> entries;
  // By the entries' own "id" texts, which stay where they are while the
  // entries live.
  std::unordered_map<std::string_view, size_t> index;
  // Ids of the chunks already logged, which make a repeated push a duplicate instead of a second
  // line.
  std::unordered_set<std::string> chunks;
  // Node-based, so the key addresses held in expiry_order survive a rehash.
  std::unordered_map<NonceKey, NonceRecord, NonceKeyHash> nonces;
  // Live nonces per device, for the device quota; a device whose count reaches zero is removed.
  std::unordered_map<std::string, size_t> device_counts;
  // The live nonces by expiry; each names the key of its entry in nonces.
  struct ByExpiry {
    bool operator()(const std::pair<int64_t, const NonceKey*>& a, const std::pair<int64_t, const NonceKey*>& b) const {
      // Nonces may share an expiry, so their bytes break the tie. The comparison reads through the
      // pointer, so a pair must leave this set before its nonce leaves the map.
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    }
  };
  std::set<std::pair<int64_t, const NonceKey*>, ByExpiry> expiry_order;
  std::optional<LockedAppendFile> file;
  // Nonces that have expired since the last rewrite and may still take up lines in the file;
  // record_nonce uses it to decide when compacting pays.
  size_t dropped = 0;
  // Set when the file may end in a partial line that could not be cut off. Appending after it
  // would join two lines into one unreadable line.
  bool failed = false;
  std::optional<std::string> write_trouble;
  LanLogTestHooks hooks;
};

namespace {

using State = LanLog::State;

// Reads by offset, which leaves the descriptor's own position alone. The size from fstat only
// reserves memory; the loop runs until the file ends.
std::optional<std::string> read_whole(int fd) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// 0 or the errno of the write that failed.
int write_all(int fd, std::string_view bytes) {
  // A write may take only part of the bytes, so the rest is sent again. An interrupted call is
  // repeated, and a write of zero bytes becomes EIO so that the loop cannot spin.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The owner is told through the status; the log says each change once.
void note_write(State& s, int err) {
  std::optional<std::string> trouble;
  if (err != 0) trouble = std::string(kLanLogFile) + " 에 쓰지 못했습니다: " + os_error_text(err);
  // The same trouble again, or success after success, logs nothing; a different error or a
  // recovery logs one line.
  if (trouble == s.write_trouble) return;
  log_line("lan", trouble ? *trouble : std::string(kLanLogFile) + " 에 다시 씁니다");
  s.write_trouble = std::move(trouble);
}

bool cut_to(int fd, off_t length) { return ::ftruncate(fd, length) == 0 && ::fsync(fd) == 0; }

std::optional<int64_t> int64_of(const Json& v) {
  // is_number_integer also holds for unsigned values, so those are left to the next test, which
  // refuses anything above 2^63 − 1 instead of letting it wrap negative.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return static_cast<int64_t>(v.get<uint64_t>());
  return std::nullopt;
}

void apply_entries(State& s, const Json& entries) {
  for (const auto& e : entries) {
    if (!e.is_object()) continue;
    const auto it = e.find("id");
    if (it == e.end() || !it->is_string()) continue;
    // The first entry with an id wins; a later one is skipped even if its content differs.
    // conflicting_ids lets a caller find such cases beforehand.
    if (s.index.contains(it->get_ref<const std::string&>())) continue;
    s.entries.push_back(e);
    // The index keeps a view, so the key must be the text inside the stored copy; one taken from
    // `e` would dangle once the caller's JSON is gone.
    s.index.emplace(s.entries.back()["id"].get_ref<const std::string&>(), s.entries.size() - 1);
  }
}

void lower_count(State& s, const std::string& device) {
  const auto it = s.device_counts.find(device);
  if (it == s.device_counts.end()) return;
  if (it->second <= 1)
    s.device_counts.erase(it);
  else
    --it->second;
}

void index_nonce(State& s, const NonceKey& nonce, const std::string& device, int64_t expiry) {
  auto it = s.nonces.find(nonce);
  if (it != s.nonces.end()) {
    // The old pair must go while the record still holds the old expiry, since that value is needed
    // to find it in the set.
    s.expiry_order.erase({it->second.expiry, &it->first});
    // May remove the old device's key, which leaves the record's pointer dangling until it is set
    // again below.
    lower_count(s, *it->second.device);
  } else {
    it = s.nonces.try_emplace(nonce).first;
  }
  const auto counted = s.device_counts.try_emplace(device, 0).first;
  ++counted->second;
  it->second = {&counted->first, expiry};
  s.expiry_order.insert({expiry, &it->first});
}

void prune(State& s, int64_t now) {
  // Strictly earlier than now: at 1000 an expiry of 999 goes and one of 1000 is still live.
  // replay_line draws the same limit.
  while (!s.expiry_order.empty() && s.expiry_order.begin()->first < now) {
    const NonceKey* nonce = s.expiry_order.begin()->second;
    // Erased before the nonce itself, because the set's pairs point at the map's key.
    s.expiry_order.erase(s.expiry_order.begin());
    const auto it = s.nonces.find(*nonce);
    if (it != s.nonces.end()) {
      lower_count(s, *it->second.device);
      s.nonces.erase(it);
    }
    ++s.dropped;
  }
}

bool nonce_held(const State& s, std::string_view text) {
  const auto key = nonce_key(text);
  return key && s.nonces.contains(*key);
}

bool has_text_member(const Json& line, const char* name) {
  const auto it = line.find(name);
  return it != line.end() && it->is_string();
}

// One line read back at open.
std::optional<LanLogError> replay_line(State& s, std::string_view text, int64_t now) {
  // An overlong or malformed whole line fails the open; only a tail without a line feed is
  // forgiven.
  if (text.size() > kMaxLogLine) return LanLogError::Corrupt;
  auto parsed = json_parse(text);
  if (!parsed || !parsed->is_object() || !has_text_member(*parsed, "t")) return LanLogError::Corrupt;
  const Json& line = *parsed;
  const auto& kind = line["t"].get_ref<const std::string&>();
  if (kind == "c") {
    // The pushing device is kept with the chunk but not read back.
    if (!has_text_member(line, "chunkId") || !is_lower_hex(line["chunkId"].get_ref<const std::string&>(), 64) ||
        !line.contains("entries") || !line["entries"].is_array())
      return LanLogError::Corrupt;
    s.chunks.insert(line["chunkId"].get<std::string>());
    apply_entries(s, line["entries"]);
    return std::nullopt;
  }
  if (kind != "n") return LanLogError::Corrupt;
  if (!has_text_member(line, "n") || !is_lower_hex(line["n"].get_ref<const std::string&>(), 32) || !line.contains("at"))
    return LanLogError::Corrupt;
  const auto at = int64_of(line["at"]);
  if (!at) return LanLogError::Corrupt;
  // A line without "x" gets the default life counted from "at". Near the top of the range the sum
  // is held at the largest int64_t instead of overflowing.
  int64_t expiry = *at > std::numeric_limits<int64_t>::max() - kDefaultNonceLifeMs
                       ? std::numeric_limits<int64_t>::max()
                       : *at + kDefaultNonceLifeMs;
  if (line.contains("x")) {
    const auto x = int64_of(line["x"]);
    if (!x) return LanLogError::Corrupt;
    expiry = *x;
  }
  std::string device;
  if (line.contains("d")) {
    if (!line["d"].is_string()) return LanLogError::Corrupt;
    device = line["d"].get<std::string>();
  }
  // An expired nonce is only counted, which makes open compact the file afterwards.
  if (expiry < now)
    ++s.dropped;
  else
    index_nonce(s, *nonce_key(line["n"].get_ref<const std::string&>()), device, expiry);
  return std::nullopt;
}

std::optional<LanLogError> append_line(State& s, const Json& line) {
  if (s.failed) return LanLogError::Failed;
  std::string text = json_write(line);
  text += '\n';
  const int fd = s.file->fd();
  struct stat st {};
  // The size before the write is the point to cut back to if the write fails partway.
  if (::fstat(fd, &st) != 0) return LanLogError::Io;
  int err = 0;
  if (s.hooks.fail_write) {
    // Half the line reaches the file before the write "fails".
    (void)write_all(fd, std::string_view(text).substr(0, text.size() / 2));
    err = s.hooks.fail_errno;
  } else {
    err = write_all(fd, text);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
  }
  note_write(s, err);
  if (err == 0) return std::nullopt;
  // With the partial line cut off, the file is as it was and the log stays usable, so this is Io.
  // If the cut fails too, the log is marked failed.
  if (!s.hooks.fail_undo && cut_to(fd, st.st_size)) return LanLogError::Io;
  s.failed = true;
  return LanLogError::Failed;
}

std::optional<LanLogError> rewrite(State& s) {
  const auto content = read_whole(s.file->fd());
  if (!content) return LanLogError::Io;
  std::string kept;
  std::string_view rest = *content;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty()) continue;
    auto parsed = json_parse(line);
    // Stops before anything is written, so the log file stays as it is.
    if (!parsed) return LanLogError::Corrupt;
    const bool nonce_line = parsed->is_object() && parsed->contains("t") && (*parsed)["t"] == "n";
    if (nonce_line) {
      // Drops nonce lines that are no longer live in memory. Chunk lines are copied byte for byte,
      // so pruning must come before a rewrite for it to save anything.
      const auto it = parsed->find("n");
      if (it == parsed->end() || !it->is_string() || !nonce_held(s, it->get_ref<const std::string&>())) continue;
    }
    kept.append(line);
    kept += '\n';
  }
  // The new file is locked before it takes the log's name, so the log is
  // never without its lock.
  std::optional<LockedAppendFile> next;
  WriteOptions options;
  options.temp_name = s.path.filename().string() + ".tmp";
  options.owner_only = true;
  options.keep_locked = &next;
  const Status written = write_file_atomic(s.path, kept, options);
  // Once renamed the new file is the log, even where the folder's flush failed.
  if (next) {
    // The old descriptor refers to the replaced file; appends through it would no longer reach the
    // log.
    s.file.reset();
    s.file.emplace(std::move(*next));
    s.dropped = 0;
  }
  if (!written) {
    const int err = written.error().os_code;
    // These are the codes fcntl gives for a lock held elsewhere, so they are reported as Busy.
    return err == EAGAIN || err == EACCES ? LanLogError::Busy : LanLogError::Io;
  }
  return std::nullopt;
}

}  // namespace

std::string_view lan_log_error_name(LanLogError e) {
  switch (e) {
    case LanLogError::Io: return "Io";
    case LanLogError::Corrupt: return "Corrupt";
    case LanLogError::Busy: return "Busy";
    case LanLogError::NonceReplay: return "NonceReplay";
    case LanLogError::Quota: return "Quota";
    case LanLogError::Failed: return "Failed";
  }
  return "Io";
}

// The special members are defined here because unique_ptr needs the complete State to destroy it.
// A moved-from log holds no state, and its members must not be called.
LanLog::LanLog(std::unique_ptr<State> state) : s_(std::move(state)) {}
LanLog::LanLog(LanLog&&) noexcept = default;
LanLog& LanLog::operator=(LanLog&&) noexcept = default;
LanLog::~LanLog() = default;

std::variant<LanLog, LanLogError> LanLog::open(const fs::path& folder, int64_t now_ms) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return LanLogError::Io;
  auto s = std::make_unique<State>();
  s->path = folder / kLanLogFile;
  WriteOptions fresh;
  fresh.owner_only = true;
  fresh.create_only = true;
  // Creates an empty owner-only file the first time; AlreadyExists is the usual case later on.
  if (const Status made = write_file_atomic(s->path, "", fresh); !made && made.error_kind() != ErrorKind::AlreadyExists)
    return LanLogError::Io;
  // Locked before the first read, so another holder of the lock cannot append or compact during
  // the replay.
  auto locked = open_append_locked(s->path);
  if (const auto* failure = std::get_if<AppendLockFailure>(&locked))
    return failure->step == AppendLockStep::locking ? LanLogError::Busy : LanLogError::Io;
  s->file.emplace(std::move(std::get<LockedAppendFile>(locked)));
  // Read in blocks, replaying each whole line; what follows the last line
  // feed is a torn line, cut off below.
  std::string pending;
  std::vector<char> block(1 << 20);
  off_t at = 0;
  size_t cut = 0;
  for (;;) {
    const ssize_t n = ::pread(s->file->fd(), block.data(), block.size(), at);
    if (n < 0) return LanLogError::Io;
    if (n == 0) break;
    at += n;
    pending.append(block.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(pending.data() + start, end - start);
      if (line.empty()) continue;
      if (auto error = replay_line(*s, line, now_ms)) return *error;
    }
    // `cut` counts the bytes up to the last line feed over all blocks. For "A\nB\nC", `at` ends at
    // 5 and `cut` at 4, so the file is shortened to 4 bytes and "C" is lost. A line split across
    // two blocks waits in `pending`.
    cut += start;
    pending.erase(0, start);
  }
  if (static_cast<size_t>(at) > cut && !cut_to(s->file->fd(), static_cast<off_t>(cut))) return LanLogError::Io;
  // Runs after the torn tail is gone, since rewrite would meet it as an unreadable line.
  if (s->dropped > 0)
    if (auto error = rewrite(*s)) return *error;
  return LanLog(std::move(s));
}

std::optional<LanLogError> LanLog::reload(int64_t now_ms) {
  struct flock lock {};
  lock.l_whence = SEEK_SET;
  // This lock belongs to the open file description, so open() below, using a new one, would find
  // the file locked by this very log.
  lock.l_type = F_UNLCK;
  (void)::fcntl(s_->file->fd(), F_OFD_SETLK, &lock);
  auto fresh = open(folder(), now_ms);
  if (auto* log = std::get_if<LanLog>(&fresh)) {
    // Replaces the whole state, so the failed flag, the write trouble and any test hooks start
    // afresh.
    s_ = std::move(log->s_);
    return std::nullopt;
  }
  // The old state stays for reading: its lock is requested again and the failed flag keeps it from
  // writing.
  lock.l_type = F_WRLCK;
  (void)::fcntl(s_->file->fd(), F_OFD_SETLK, &lock);
  s_->failed = true;
  return std::get<LanLogError>(fresh);
}

fs::path LanLog::folder() const { return s_->path.parent_path(); }
bool LanLog::failed() const { return s_->failed; }
std::optional<std::string> LanLog::write_trouble() const { return s_->write_trouble; }
bool LanLog::has_chunk(std::string_view chunk_id) const { return s_->chunks.contains(std::string(chunk_id)); }

// Lists each id once whose entry differs from the stored one or, where none is stored, from the
// first in the batch with that id. Two equal entries are no conflict; X, X, Y under one new id
// report it once, because Y is compared with the first X.
std::vector<std::string> LanLog::conflicting_ids(const Json& batch) const {
  std::vector<std::string> out;
  std::unordered_map<std::string, const Json*> first;
  if (!batch.is_array()) return out;
  for (const auto& e : batch) {
    if (!e.is_object()) continue;
    const auto it = e.find("id");
    if (it == e.end() || !it->is_string()) continue;
    const auto& id = it->get_ref<const std::string&>();
    const Json* other = nullptr;
    if (const auto stored = s_->index.find(id); stored != s_->index.end())
      other = &s_->entries[stored->second];
    else if (const auto earlier = first.find(id); earlier != first.end())
      other = earlier->second;
    if (other && *other != e && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    first.emplace(id, &e);
  }
  return out;
}

std::optional<LanLogError> LanLog::record_nonce(std::string_view nonce, std::string_view device, int64_t now_ms,
                                                int64_t expiry_ms) {
  State& s = *s_;
  if (s.failed) return LanLogError::Failed;
  // Comes before the replay and quota checks, so an expired nonce neither blocks its own reuse nor
  // counts against a limit.
  prune(s, now_ms);
  const auto key = nonce_key(nonce);
  if (!key) return LanLogError::Io;
  if (s.nonces.contains(*key)) return LanLogError::NonceReplay;
  if (s.nonces.size() >= s.hooks.max_live_nonces) return LanLogError::Quota;
  const std::string device_text(device);
  if (const auto it = s.device_counts.find(device_text); it != s.device_counts.end() && it->second >= s.hooks.max_device_nonces)
    return LanLogError::Quota;
  // Compacts only when expired lines outnumber the live nonces and reach the threshold, so the
  // cost of a rewrite is spread over many appends.
  if (s.dropped > s.nonces.size() && s.dropped >= kRewriteThreshold) {
    // A failed compaction does not stop the nonce from being recorded; the line is simply appended
    // to the longer file.
    if (const auto error = rewrite(s)) {
      std::fprintf(stderr, "[lan] 로그 압축 실패(원본 유지): %s\n", std::string(lan_log_error_name(*error)).c_str());
      if (s.failed) return LanLogError::Failed;
    }
  }
  // An expiry already in the past is raised to now, so the nonce is live at least for this moment.
  const int64_t expiry = std::max(expiry_ms, now_ms);
  Json line = Json::object();
  line["t"] = "n";
  line["n"] = nonce;
  line["at"] = now_ms;
  line["x"] = expiry;
  line["d"] = device_text;
  // The nonce counts as used only once its line is flushed; after an error memory is unchanged.
  if (const auto error = append_line(s, line)) return error;
  index_nonce(s, *key, device_text, expiry);
  return std::nullopt;
}

std::variant<ChunkAdd, LanLogError> LanLog::append_chunk(std::string_view chunk_id, std::string_view device_id,
                                                         const Json& entries) {
  State& s = *s_;
  if (s.failed) return LanLogError::Failed;
  if (s.chunks.contains(std::string(chunk_id))) return ChunkAdd::Duplicate;
  Json line = Json::object();
  line["t"] = "c";
  line["chunkId"] = chunk_id;
  line["deviceId"] = device_id;
  // Anything other than an array is logged as an empty one, because replay_line rejects a chunk
  // line without an array.
  line["entries"] = entries.is_array() ? entries : Json::array();
  if (const auto error = append_line(s, line)) return *error;
  // Follows the flushed line, so a push that failed on disk can be sent again without being taken
  // for a duplicate.
  s.chunks.insert(std::string(chunk_id));
  apply_entries(s, line["entries"]);
  return ChunkAdd::Added;
}

size_t LanLog::entry_count() const { return s_->entries.size(); }
// Throws std::out_of_range past the end. Do not keep the reference across append_chunk, which may
// move the entries.
const Json& LanLog::entry_at(size_t position) const { return s_->entries.at(position); }
bool LanLog::nonce_live(std::string_view nonce) const { return nonce_held(*s_, nonce); }
size_t LanLog::live_nonces() const { return s_->nonces.size(); }
void LanLog::set_hooks_for_tests(LanLogTestHooks hooks) { s_->hooks = hooks; }

}  // namespace qs::lan_sync
