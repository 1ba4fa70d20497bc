// The main function of every test program: runs the program's GoogleTest cases and tells
// CTest, through the exit code, whether the run tested everything it holds.
//
//   any failure                  -> GoogleTest's own failure code: CTest reports Failed;
//   no failure, a case skipped   -> OSMIRA_TEST_SKIP_CODE, the program's SKIP_RETURN_CODE:
//                                   CTest reports the program as Skipped, not as Passed;
//   every case ran and passed    -> 0.
//
// One skipped case is enough to mark the whole program skipped: CTest has one entry per
// program, and "Passed" must mean that every case in it ran. A case skips only when its
// environment lacks something (root rights, an installed word list, a built module), so a
// run in such an environment shows which programs were not fully exercised; GoogleTest's
// output gives the place and reason of each skip. Failures always win over skips.
#include <gtest/gtest.h>

#ifndef OSMIRA_TEST_SKIP_CODE
#error "OSMIRA_TEST_SKIP_CODE must be defined by the build"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  return ::testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? OSMIRA_TEST_SKIP_CODE : 0;
}
