#include <gtest/gtest.h>

#include "platform/RunLoop.h"

int main(int argc, char** argv) {
  platform::RunLoop::main();  // the test thread is the main thread: its run loop serves the main queue
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
