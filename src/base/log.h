#pragma once
// Plain text log lines "[topic] message" with secrets masked before writing.
#include <string>
#include <string_view>

namespace qs {

// Writes "[topic] message" (masked) to the log sink: standard error, and the
// log file once set_log_file() has been called.
void log_line(std::string_view topic, std::string_view message);

// Values under secret-looking keys (password, passphrase, token, seed,
// mnemonic, words, word_list, cookie, secret, sk, ...) replaced by "***",
// in JSON ("key":"v"), key=value and key: value forms.
std::string mask_secrets(std::string_view text);

void set_log_file(const std::string& path);

// Test hook: lines go to this callback instead of the sinks (null restores).
using LogCapture = void (*)(const std::string& line, void* ctx);
void set_log_capture(LogCapture capture, void* ctx);

}  // namespace qs
