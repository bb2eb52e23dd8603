// SPDX-License-Identifier: Apache-2.0
// Fresh GUIDs: version 4, RFC variant, never repeated.
#include "platform/win/Uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

// Data3's top four bits hold the version, and Data4[0]'s top two bits hold the variant 10.
// bytes[7] >> 4 being 4 shows that GuidToBytes places Data3's high byte at index 7. The set
// catches any repeat among the 2000 GUIDs.
TEST(UuidCreate, MakesDistinctVersionFourGuids) {
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int i = 0; i < 2000; ++i) {
        GUID guid = GUID_NULL;
        ASSERT_EQ(UuidCreate(&guid), RPC_S_OK);
        EXPECT_EQ(guid.Data3 >> 12, 4) << "version";
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80) << "variant";
        const auto bytes = GuidToBytes(guid);
        EXPECT_EQ(bytes[7] >> 4, 4);
        EXPECT_TRUE(seen.insert(bytes).second) << "repeated GUID";
    }
}

TEST(UuidCreate, RefusesANullTarget) {
    EXPECT_NE(UuidCreate(nullptr), RPC_S_OK);
}
