#pragma once
// A data home of its own for each ledger test.
#include "support/data_home_test.h"

namespace qs::ledger::test {

using qs::test::parse;

class LedgerHome : public qs::test::DataHomeTest {};

}  // namespace qs::ledger::test
