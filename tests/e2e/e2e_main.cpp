// The end-to-end tests run as root, each in fresh mount and network
// namespaces of its own.
#include <gtest/gtest.h>

#include "namespace_sandbox.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no privileges; running them needs namespaces.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    if (!sandbox::enterPrivateNamespaces()) return 77;
    return RUN_ALL_TESTS();
}
