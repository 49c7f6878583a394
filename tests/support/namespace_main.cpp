// namespace_main.cpp - the main() of every test program that runs the
// programs as built: each run enters fresh mount and network namespaces
// of its own (as root), or reports itself skipped (exit 77).
#include <gtest/gtest.h>

#include "namespace_sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no privileges; running them needs namespaces.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!test_support::enterPrivateNamespaces()) return 77;
    return RUN_ALL_TESTS();
}
