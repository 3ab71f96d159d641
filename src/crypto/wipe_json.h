#pragma once
// Wiping a JSON value that carried a secret (a passphrase, recovery words,
// a key) once it has been used.
#include "base/json.h"

namespace qs {

// Overwrites every text inside the value with zero bytes and empties it, at
// any depth; member names, numbers, booleans and the shape stay.
void wipe_json_value(Json& value);

}  // namespace qs
