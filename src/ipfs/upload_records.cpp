/*
 * Builds on first use, and then shares, the record form covering Incoming's name and bytes.
 */
#include "ipfs/upload_records.h"

#include "base/record_describe.h"

namespace qs::ipfs {

BOOST_DESCRIBE_STRUCT(Incoming, (), (name, bytes))
const RecordForm<Incoming>& record_form(Tag<Incoming>) {
  static const RecordForm<Incoming> form = described_form<Incoming>("Incoming");
  return form;
}

}  // namespace qs::ipfs
