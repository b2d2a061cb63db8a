#include "xml/assocarray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct HashCase {
    const char* key;
    std::uint16_t hash;
};

TEST(AssocArrayHash, matchesCrc16CcittWithoutFinalXor) {
    // Worked out by hand from the table: h = T[(h ^ c) & 0xFF] ^ (h >> 8).
    const HashCase cases[] = {
        {"", 0xFFFF},
        {"abc", 0x3C5F},
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(aaHash(c.key, false), c.hash) << c.key;
    EXPECT_EQ(aaHash("ABC", true), aaHash("abc", true));
    EXPECT_EQ(aaHash("abc", true), aaHash("ABC", false));
}

TEST(AssocArray, newTableHas64Buckets) {
    AssocArray* table = aaNew(false);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->bucketCount, 64u);
    EXPECT_EQ(table->entryCount, 0u);
    EXPECT_EQ(table->growThreshold, 128u);
    EXPECT_EQ(aaGet(table, "missing"), nullptr);
    aaFree(table);
}

struct PutCase {
    const char* what;
    int flags;
    int expected;
    const char* message;
};

TEST(AssocArray, putReturnCodesAndMessages) {
    const PutCase cases[] = {
        {"no key specifier", AA_VAL_COPY, -1, "aaPut: No AA_KEY specifier, key = k\n"},
        {"no value specifier", AA_KEY_COPY, -1, "aaPut: No AA_VAL specifier, key = k\n"},
        {"new copied entry", AA_KEY_COPY | AA_VAL_COPY, 0, ""},
        {"existing key replaced", AA_KEY_COPY | AA_VAL_COPY, 1, ""},
        {"existing key kept", AA_KEY_COPY | AA_VAL_COPY | AA_NO_REPLACE, 1, ""},
    };
    AssocArray* table = aaNew(false);
    char value[] = "v";
    for (const PutCase& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(aaPut(table, "k", value, c.flags), c.expected) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    }
    EXPECT_EQ(table->entryCount, 1u);
    aaFree(table);
}

TEST(AssocArray, copiedValueIsPrivateAndStaticValueIsShared) {
    AssocArray* table = aaNew(false);
    char text[] = "first";
    ASSERT_EQ(aaPut(table, "copy", text, AA_KEY_COPY | AA_VAL_COPY), 0);
    ASSERT_EQ(aaPut(table, "static", text, AA_KEY_COPY | AA_VAL_STATIC), 0);
    std::strcpy(text, "later");
    EXPECT_STREQ(static_cast<const char*>(aaGet(table, "copy")), "first");
    EXPECT_EQ(aaGet(table, "static"), text);

    char replacement[] = "second";
    EXPECT_EQ(aaPut(table, "copy", replacement, AA_KEY_COPY | AA_VAL_STATIC | AA_NO_REPLACE), 1);
    EXPECT_STREQ(static_cast<const char*>(aaGet(table, "copy")), "first");
    EXPECT_EQ(aaPut(table, "copy", replacement, AA_KEY_COPY | AA_VAL_STATIC), 1);
    EXPECT_EQ(aaGet(table, "copy"), replacement);
    aaFree(table);
}

TEST(AssocArray, staticKeyIsTheCallersPointer) {
    static const char key[] = "kept";
    AssocArray* table = aaNew(false);
    int value = 7;
    ASSERT_EQ(aaPut(table, key, &value, AA_KEY_STATIC | AA_VAL_STATIC), 0);
    const std::uint16_t h = aaHash(key, false);
    const AssocEntry* e = table->buckets[h & (table->bucketCount - 1)];
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, key);
    EXPECT_FALSE(e->keyOwned);
    EXPECT_EQ(aaGet(table, "kept"), &value);
    aaFree(table);
}

TEST(AssocArray, caseInsensitiveTableMatchesAnyCase) {
    AssocArray* table = aaNew(true);
    int value = 1;
    ASSERT_EQ(aaPut(table, "Flora", &value, AA_KEY_COPY | AA_VAL_STATIC), 0);
    EXPECT_EQ(aaGet(table, "FLORA"), &value);
    EXPECT_EQ(aaGet(table, "flora"), &value);
    EXPECT_EQ(aaPut(table, "fLoRa", &value, AA_KEY_COPY | AA_VAL_STATIC), 1);
    aaFree(table);

    AssocArray* exact = aaNew(false);
    ASSERT_EQ(aaPut(exact, "Flora", &value, AA_KEY_COPY | AA_VAL_STATIC), 0);
    EXPECT_EQ(aaGet(exact, "flora"), nullptr);
    aaFree(exact);
}

TEST(AssocArray, newEntryGoesToTheHeadOfItsChain) {
    // Find two keys that share a bucket of the 64-bucket table.
    AssocArray* table = aaNew(false);
    std::string first = "key0";
    std::string second;
    for (int i = 1; second.empty(); ++i) {
        std::string k = "key" + std::to_string(i);
        if ((aaHash(k.c_str(), false) & 63) == (aaHash(first.c_str(), false) & 63))
            second = k;
    }
    int a = 1;
    int b = 2;
    aaPut(table, first.c_str(), &a, AA_KEY_COPY | AA_VAL_STATIC);
    aaPut(table, second.c_str(), &b, AA_KEY_COPY | AA_VAL_STATIC);
    const AssocEntry* head = table->buckets[aaHash(first.c_str(), false) & 63];
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->next, nullptr);
    EXPECT_EQ(head->key, second);
    EXPECT_EQ(head->next->key, first);
    aaFree(table);
}

TEST(AssocArray, growsByDoublingAndKeepsEveryEntry) {
    AssocArray* table = aaNew(false);
    std::vector<std::string> keys;
    for (int i = 0; i < 200000; ++i)
        keys.push_back("object_" + std::to_string(i));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(aaPut(table, keys[i].c_str(), &keys[i], AA_KEY_COPY | AA_VAL_STATIC), 0);
        if (i + 1 == 127) {
            EXPECT_EQ(table->bucketCount, 64u);
        }
        if (i + 1 == 128) {
            EXPECT_EQ(table->bucketCount, 128u);
            EXPECT_EQ(table->growThreshold, 256u);
        }
    }
    // The hash has 16 bits: growth stops at 65536 buckets.
    EXPECT_EQ(table->bucketCount, 65536u);
    EXPECT_EQ(table->growThreshold, 0u);
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(aaGet(table, keys[i].c_str()), &keys[i]) << keys[i];

    // Every entry sits in the bucket its hash names.
    for (std::size_t b = 0; b < table->bucketCount; ++b) {
        for (const AssocEntry* e = table->buckets[b]; e; e = e->next)
            ASSERT_EQ(e->hash & (table->bucketCount - 1), b);
    }
    aaFree(table);
}

TEST(AssocArray, nullKeyIsAnError) {
    AssocArray* table = aaNew(false);
    EXPECT_EQ(aaPut(table, nullptr, nullptr, AA_KEY_COPY | AA_VAL_STATIC), -1);
    EXPECT_EQ(aaGet(table, nullptr), nullptr);
    EXPECT_EQ(table->entryCount, 0u);
    aaFree(table);
}

} // namespace
