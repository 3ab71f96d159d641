#include "commands/answers.h"

namespace qs {

const RecordForm<OkAnswer>& record_form(Tag<OkAnswer>) {
  static const RecordForm<OkAnswer> form{"OkAnswer", {{"ok", &OkAnswer::ok}}};
  return form;
}

}  // namespace qs
