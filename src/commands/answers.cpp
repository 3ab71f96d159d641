/*
 * Describes the shared OkAnswer record once, in a function-local static that later calls reuse.
 */
#include "commands/answers.h"

#include "base/record_describe.h"

namespace qs {

BOOST_DESCRIBE_STRUCT(OkAnswer, (), (ok))
const RecordForm<OkAnswer>& record_form(Tag<OkAnswer>) {
  static const RecordForm<OkAnswer> form = described_form<OkAnswer>("OkAnswer");
  return form;
}

}  // namespace qs
