/*
 * Wipes decoded Json out of line, since the header has only json_fwd.h for it.
 */
#include "commands/decoded_wipe.h"

#include "crypto/wipe_json.h"

namespace qs {

void wipe_decoded(Json& value) { wipe_json_value(value); }

}  // namespace qs
