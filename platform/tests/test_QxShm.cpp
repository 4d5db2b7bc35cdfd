/*
 * Checks that shared memory cleanup spares mapped blocks, by looking for their files under
 * /dev/shm.
 */
#include "platform/QxShm.h"

#include "platform/QxInstance.h"
#include "testkit/QxTestKit.h"

#include <gtest/gtest.h>

#include <filesystem>

// After a stop, the blocks nobody holds go and a block still mapped stays.
TEST(QxShm, RemoveUnusedTakesOnlyBlocksNobodyHolds)
{
    QxTest::TempInstance inst;
    // ShmName() has to supply the leading slash, as none is added here.
    auto exists = [](const std::string &name) { return std::filesystem::exists("/dev/shm" + QxInstance::ShmName(name)); };
    auto held = QxShm::Mapping::Open("Held", 4096, true);
    auto dropped = QxShm::Mapping::Open("Dropped", 4096, true);
    ASSERT_TRUE(held && dropped);
    dropped.reset();
    // Unmapping alone leaves the file; RemoveUnused() deletes it and returns the number removed.
    ASSERT_TRUE(exists("Dropped"));

    EXPECT_EQ(QxShm::RemoveUnused(), 1);
    EXPECT_FALSE(exists("Dropped"));
    EXPECT_TRUE(exists("Held"));
    held.reset();
    EXPECT_EQ(QxShm::RemoveUnused(), 1);
    EXPECT_FALSE(exists("Held"));
}
