#pragma once
// The one bound of a test's wait for a condition. It only ends a hang: a test decides on the
// condition it waits for, never on the time the condition took, so the bound is far beyond what
// any machine needs, however slow, busy or sanitized (a benchmark's whole run under load takes
// seconds). It is below the least time ctest gives a test process (150 s), so that a wait that
// hangs fails with its own message rather than the process being killed.
//
//   ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, hang_bound::ms));
//
// A wait that proves that something does NOT happen keeps a short fixed time of its own and says
// so: its expiry is the passing outcome, and a slow machine can only make it pass more easily.

#include <chrono>

namespace hang_bound {

inline constexpr std::chrono::milliseconds bound{std::chrono::minutes(2)};
inline constexpr int ms = int(bound.count());

} // namespace hang_bound
