#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/ErrnoText.h"

using platform::errnoText;

TEST(ErrnoTest, ErrnoTextGivesTheSystemsText) {
  EXPECT_EQ(errnoText(ENOENT), "No such file or directory");
  EXPECT_EQ(errnoText(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(errnoText(123456), "Unknown error 123456");
}

// strerror writes the text of an unknown code into one buffer that every thread shares, so
// threads that describe different errors at once read each other's texts.
TEST(ErrnoTest, ErrnoTextsOnSeveralThreadsStayApart) {
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      const int code = 200000 + t;
      const std::string want = "Unknown error " + std::to_string(code);
      for (int i = 0; i < 2000; ++i) wrong[size_t(t)] += errnoText(code) != want;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
