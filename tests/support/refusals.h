// refusals.h: a file the decoder is to refuse, and the reason its message must give.
#ifndef TESSIK32_TESTS_REFUSALS_H
#define TESSIK32_TESTS_REFUSALS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/decode.h"

namespace refusals {

struct Refusal {
  const char *name;
  std::vector<std::uint8_t> bytes;
  std::uint64_t maxPixels;
  const char *reason;
};

// Each case decoded as `fileName` under its pixel limit must fail with its reason.
inline void expectRefused(const std::vector<Refusal> &cases, const char *fileName) {
  for (const Refusal &refusal : cases) {
    SCOPED_TRACE(refusal.name);
    try {
      tessik32_tool::decode(refusal.bytes.data(), refusal.bytes.size(), fileName, refusal.maxPixels);
      ADD_FAILURE() << "decoded";
    } catch (const tessik32_tool::Failure &failure) {
      EXPECT_NE(std::string(failure.what()).find(refusal.reason), std::string::npos) << failure.what();
    }
  }
}

}  // namespace refusals

#endif  // TESSIK32_TESTS_REFUSALS_H
