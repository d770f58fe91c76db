// progress_test.cpp: the batch's progress line: counts, pace and time left, and nothing made up before the first job.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "cli/progress.h"

namespace {

TEST(ProgressLine, SaysTheCountsThePaceAndTheTimeLeft) {
  struct Case {
    std::size_t done, failed, total;
    double seconds;
    const char *line;
  };
  const Case cases[] = {
      // Nothing done yet: no pace to tell, and none is guessed.
      {0, 0, 40, 0.0, "tessik32: 0 of 40 done"},
      {0, 0, 40, 2.0, "tessik32: 0 of 40 done"},
      // 10 in 4 s is 2.5 a second: 30 left take 12 s.
      {10, 0, 40, 4.0, "tessik32: 10 of 40 done, 2.5 pictures/s, 12 s left"},
      // Failures count as done and are said; the time left rounds up.
      {7, 2, 10, 2.0, "tessik32: 7 of 10 done, 2 failed, 3.5 pictures/s, 1 s left"},
      // Fast batches show whole pictures per second.
      {500, 0, 1000, 2.0, "tessik32: 500 of 1000 done, 250 pictures/s, 2 s left"},
      // At the end there is no time left to show.
      {40, 1, 40, 8.0, "tessik32: 40 of 40 done, 1 failed, 5.0 pictures/s"},
  };
  for (const Case &testCase : cases) {
    EXPECT_EQ(tessik32_tool::progressLine(testCase.done, testCase.failed, testCase.total, testCase.seconds),
              testCase.line);
  }
}

}  // namespace
