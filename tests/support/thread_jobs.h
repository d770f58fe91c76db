// thread_jobs.h: batches of crop-then-resize calls, run through whatever function pointers a test obtained.
#ifndef TESSIK32_TESTS_THREAD_JOBS_H
#define TESSIK32_TESTS_THREAD_JOBS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "bitmaps.h"
#include "tessik32.h"

namespace thread_jobs {

// The exports' own types, so a test may pass the linked functions or the
// addresses a loader handed out.
using CropFunction = decltype(&cropBitmapData);
using ResizeFunction = decltype(&resizeBitmapData);

struct Job {
  std::uint32_t width, height, newWidth, newHeight;
  std::vector<std::uint32_t> pixels;
  std::uint32_t crop[4];
};

inline std::vector<Job> makeJobs(std::uint64_t seed) {
  testing_bitmaps::Random random(seed);
  std::vector<Job> jobs;
  for (int i = 0; i < 40; ++i) {
    Job job{};
    job.width = random.between(1, 200);
    job.height = random.between(1, 200);
    job.newWidth = random.between(1, job.width);
    job.newHeight = random.between(1, job.height);
    job.pixels = testing_bitmaps::noise(random, job.width, job.height);
    // A uniform frame gives the crop something to trim.
    for (std::uint32_t row = 0; row < job.height; ++row)
      for (std::uint32_t column = 0; column < job.width; ++column)
        if (row < job.height / 4 || column < job.width / 5) job.pixels[std::size_t{row} * job.width + column] = 0xFF000000u;
    jobs.push_back(job);
  }
  return jobs;
}

// Crop first, then resize, so each result depends on the other call having
// left the buffer alone.
inline void run(std::vector<Job> &jobs, CropFunction crop, ResizeFunction resize) {
  for (Job &job : jobs) {
    ASSERT_EQ(crop(job.pixels.data(), job.width, job.height, &job.crop[0], &job.crop[1], &job.crop[2], &job.crop[3]), 1);
    ASSERT_EQ(resize(job.pixels.data(), job.newWidth, job.newHeight, job.width, job.height), 1);
  }
}

// Runs the same batches once one after another and once on threads of their
// own, interleaving calls of both functions, and expects equal results.
inline void expectConcurrentEqualsSequential(CropFunction crop, ResizeFunction resize) {
  constexpr int kThreads = 4;
  std::vector<std::vector<Job>> sequential, concurrent;
  for (int t = 0; t < kThreads; ++t) {
    sequential.push_back(makeJobs(100 + t));
    concurrent.push_back(sequential.back());
  }
  for (auto &jobs : sequential) run(jobs, crop, resize);

  std::vector<std::thread> threads;
  for (auto &jobs : concurrent) threads.emplace_back([&jobs, crop, resize] { run(jobs, crop, resize); });
  for (auto &thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < sequential[t].size(); ++i) {
      const Job &expected = sequential[t][i];
      const Job &actual = concurrent[t][i];
      EXPECT_EQ(actual.pixels, expected.pixels) << "thread " << t << " job " << i;
      EXPECT_EQ(std::vector<std::uint32_t>(actual.crop, actual.crop + 4),
                std::vector<std::uint32_t>(expected.crop, expected.crop + 4));
    }
  }
}

}  // namespace thread_jobs

#endif  // TESSIK32_TESTS_THREAD_JOBS_H
