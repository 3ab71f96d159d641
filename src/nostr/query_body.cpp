/*
 * Supplies the forms by which a posted relay query is read into QueryBody and its nested
 * QueryFilter; both carry the same reach mark.
 */
#include "nostr/query_body.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::nostr {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  // Spelled out by hand because `#p` and `#e` cannot be C++ member names, so the keys have to be
  // paired with `p` and `e` here.
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted},
                                             {"#e", &QueryFilter::e, defaulted}},
                                            marks_reach(&body_opened)};
  return form;
}

BOOST_DESCRIBE_STRUCT(QueryBody, (), (filter))
const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  static const RecordForm<QueryBody> form = described_form<QueryBody>("QueryBody", marks_reach(&body_opened));
  return form;
}

}  // namespace qs::nostr
