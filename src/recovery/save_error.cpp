/*
 * Passes a successful write status through and puts the owner's prefix before a failure's message.
 */
#include "recovery/save_error.h"

#include <string>

namespace qs::recovery {

Status save_error_text(Status written) {
  if (written) return written;
  std::string text(kSaveFailedPrefix);
  text += written.message();
  return fail(std::move(text));
}

}  // namespace qs::recovery
