#pragma once
// A command body's answer as the registry writes it, for tests that look at
// the written members of a body called directly.
#include <utility>

#include "base/json.h"
#include "base/record_write.h"
#include "base/result.h"

namespace qs::test {

template <class T>
Json answer_json(const T& answer) {
  return record_json(answer);
}

template <class T>
Result<Json> answer_json(Result<T> answer) {
  return record_result(std::move(answer));
}

}  // namespace qs::test
