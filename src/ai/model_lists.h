#pragma once
// The providers' lists of models: one cheap listing to check that a
// provider takes the owner's key, and the refresh that keeps the newest
// chat and image models of each family in "models-auto.json".
#include <optional>
#include <string_view>

#include "ai/connection_error.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "net/http_client.h"

namespace qs::ai {

// The GET of the provider's model list with its key, not sent.
Result<HttpRequest> build_model_list_probe(std::string_view provider, std::string_view key);
// Nothing when the provider answered 2xx, else what went wrong.
std::optional<ConnectionError> ai_check_connection(std::string_view provider);
// Asks google, anthropic, openai and xai (those with a key) and answers the
// updated "models-auto.json" object; a failed write is logged, not returned.
Json ai_models_refresh();

}  // namespace qs::ai
