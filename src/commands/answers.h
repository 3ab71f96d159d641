#pragma once
// Answer records that commands of many topics share.
#include "base/record.h"

namespace qs {

// The command did what it was asked: {ok: true}.
struct OkAnswer {
  bool ok = true;
};
const RecordForm<OkAnswer>& record_form(Tag<OkAnswer>);

}  // namespace qs
