// threads_test.cpp: both exports called at once from several threads on separate buffers.
#include <gtest/gtest.h>

#include "tessik32.h"
#include "thread_jobs.h"

namespace {

TEST(Threads, InterleavedCallsEqualSequentialOnes) {
  thread_jobs::expectConcurrentEqualsSequential(&cropBitmapData, &resizeBitmapData);
}

}  // namespace
