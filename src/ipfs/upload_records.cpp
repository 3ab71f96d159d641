#include "ipfs/upload_records.h"

namespace qs::ipfs {

const RecordForm<Incoming>& record_form(Tag<Incoming>) {
  static const RecordForm<Incoming> form{"Incoming", {{"name", &Incoming::name}, {"bytes", &Incoming::bytes}}};
  return form;
}

}  // namespace qs::ipfs
