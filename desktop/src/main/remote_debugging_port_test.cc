/*
 * Checks the port choice with a table of environment strings against one fixed setting, then once
 * with another setting.
 */
#include "main/remote_debugging_port.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteDebuggingPortTest, EnvironmentOverridesTheSettingOnlyWithAWholePortNumber) {
  struct Case {
    const char* env;
    int expected;
  };
  // An expected 9333 means the text was rejected: "0x2400" stops at the x in base 10, and the
  // twenty-digit value overflows strtol.
  const Case cases[] = {
      {nullptr, 9333}, {"", 9333},       {"abc", 9333},    {"1023", 9333},  {"65536", 9333},
      {"9000x", 9333}, {"1024", 1024},   {"65535", 65535}, {" 9000", 9000}, {"+9000", 9000},
      {"-9000", 9333}, {"9000 ", 9333},  {"0x2400", 9333}, {"99999999999999999999", 9333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    EXPECT_EQ(pavix::RemoteDebuggingPort(c.env, 9333), c.expected);
  }
  // The configured setting is the fallback, whatever it is.
  EXPECT_EQ(pavix::RemoteDebuggingPort("abc", 9444), 9444);
}

}  // namespace
