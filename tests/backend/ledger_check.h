// The operator's proof after a test that hammered the database: every balance
// equals the sum of its ledger, as `decant-backend check` sees it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support.h"

namespace backend_test {

inline void expect_ledger_check_passes(const std::string& db_url, const std::string& extra = "") {
  std::string said;
  const int status = run_backend_program("--db '" + db_url + "' check " + extra, &said);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("ledger check: ok"), std::string::npos) << said;
}

}  // namespace backend_test
