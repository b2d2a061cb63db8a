/*
 * Implements a chained hash table from C strings to pointers. Keys hash to 16 bits through a
 * table-driven CRC, and a bucket is chosen by the low bits of the hash, which needs a power-of-two
 * bucket count. aaPut either updates an existing entry or inserts a new one at the head of its
 * chain, then doubles the bucket array once the entry count reaches the threshold. aaGet only
 * reads. aaFree releases entries, owned values and the arrays. A copied key shares its entry's
 * allocation, so freeing the entry frees the key.
 */
#include "xml/assocarray.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Both counts are powers of two, which the index hash & (count − 1) depends on.
constexpr std::size_t kInitialBuckets = 64;
constexpr std::size_t kMaxBuckets = 65536;

// CRC-16-CCITT (polynomial 0x1021), most significant bit first.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        table[i] = static_cast<std::uint16_t>(crc & 0xFFFF);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042);

// ASCII upper case, independent of the process locale.
unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The loop stops at the end of either key, and the keys match only if both ended together: "abc"
// and "ABCD" differ.
bool keysEqual(const char* a, const char* b, bool caseInsensitive) {
    if (!caseInsensitive)
        return std::strcmp(a, b) == 0;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x && *y; ++x, ++y) {
        if (upper(*x) != upper(*y))
            return false;
    }
    return *x == *y;
}

// Copies the string including its terminator. Returns null when memory runs out.
char* copyString(const char* s) {
    const std::size_t n = std::strlen(s) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy)
        std::memcpy(copy, s, n);
    return copy;
}

void setThreshold(AssocArray* table) {
    // The table grows once entries reach twice the bucket count: 64 buckets grow at the 128th
    // entry. At 65536 buckets the threshold is 0 and the table stops growing.
    table->growThreshold = table->bucketCount < kMaxBuckets ? table->bucketCount * 2 : 0;
}

// Doubles the bucket count, splitting every chain in place: entries whose
// hash has the bit of the old bucket count set move to (index + old count).
// Order within each chain is kept. Without memory the table stays as it is.
void grow(AssocArray* table) {
    const std::size_t oldCount = table->bucketCount;
    // realloc keeps the first oldCount pointers. The new upper half is filled by the loop, one
    // slot per old bucket, before any lookup reads it. If realloc fails the threshold stays
    // reached, so the next new entry tries again.
    auto* buckets =
        static_cast<AssocEntry**>(std::realloc(table->buckets, oldCount * 2 * sizeof(AssocEntry*)));
    if (!buckets)
        return;
    table->buckets = buckets;
    for (std::size_t i = 0; i < oldCount; ++i) {
        AssocEntry* stay = nullptr;
        AssocEntry** stayTail = &stay;
        AssocEntry* move = nullptr;
        AssocEntry** moveTail = &move;
        for (AssocEntry* e = buckets[i]; e;) {
            AssocEntry* next = e->next;
            e->next = nullptr;
            // Doubling adds one bit to the index mask, and that bit of the hash decides where an
            // entry goes. Example: hash 0x0041 with 64 buckets sits in bucket 1; 0x41 & 64 is set,
            // so it moves to bucket 65.
            if (e->hash & oldCount) {
                *moveTail = e;
                moveTail = &e->next;
            } else {
                *stayTail = e;
                stayTail = &e->next;
            }
            e = next;
        }
        buckets[i] = stay;
        buckets[i + oldCount] = move;
    }
    table->bucketCount = oldCount * 2;
    setThreshold(table);
}

AssocEntry* findEntry(const AssocArray* table, const char* key, std::uint16_t hash) {
    // The stored hash is compared first, so most non-matching entries skip the string comparison.
    for (AssocEntry* e = table->buckets[hash & (table->bucketCount - 1)]; e; e = e->next) {
        if (e->hash == hash && keysEqual(e->key, key, table->caseInsensitive))
            return e;
    }
    return nullptr;
}

} // namespace

std::uint16_t aaHash(const char* key, bool caseInsensitive) {
    unsigned h = 0xFFFF;
    for (const auto* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        const unsigned char c = caseInsensitive ? upper(*p) : *p;
        // Each byte is xored into the low byte of the running value to pick a table entry, and
        // that entry is xored with the value shifted down by 8. The result stays within 16 bits.
        // Case-insensitive hashing upper-cases each byte, so keys that keysEqual calls equal hash
        // alike.
        h = kCrcTable[(h ^ c) & 0xFF] ^ (h >> 8);
    }
    return static_cast<std::uint16_t>(h);
}

AssocArray* aaNew(bool caseInsensitive) {
    auto* table = static_cast<AssocArray*>(std::malloc(sizeof(AssocArray)));
    if (!table)
        return nullptr;
    // calloc leaves every chain empty. If it fails, the half-built table is freed.
    table->buckets = static_cast<AssocEntry**>(std::calloc(kInitialBuckets, sizeof(AssocEntry*)));
    if (!table->buckets) {
        std::free(table);
        return nullptr;
    }
    table->bucketCount = kInitialBuckets;
    table->entryCount = 0;
    table->caseInsensitive = caseInsensitive;
    setThreshold(table);
    return table;
}

int aaPut(AssocArray* table, const char* key, void* value, int flags, LogSink& log) {
    // Specifiers are checked before the null checks, so a missing specifier is logged even for a
    // null table or key.
    if (!(flags & (AA_KEY_COPY | AA_KEY_STATIC))) {
        log.errorf("aaPut: No AA_KEY specifier, key = %s", key ? key : "(null)");
        return -1;
    }
    if (!(flags & (AA_VAL_COPY | AA_VAL_STATIC))) {
        log.errorf("aaPut: No AA_VAL specifier, key = %s", key ? key : "(null)");
        return -1;
    }
    if (!table || !key)
        return -1;

    // A null value is stored as it is, even with AA_VAL_COPY, and is not owned.
    const bool copyValue = (flags & AA_VAL_COPY) && value;
    const std::uint16_t hash = aaHash(key, table->caseInsensitive);
    // For an existing key only the value changes; the key and its key flag stay as the first put
    // set them.
    if (AssocEntry* e = findEntry(table, key, hash)) {
        if (flags & AA_NO_REPLACE)
            return 1;
        void* newValue = value;
        // The new copy is made before the old value is freed, so a failed copy leaves the entry as
        // it was.
        if (copyValue) {
            newValue = copyString(static_cast<const char*>(value));
            if (!newValue)
                return -1;
        }
        if (e->valueOwned)
            std::free(e->value);
        e->value = newValue;
        e->valueOwned = copyValue;
        return 1;
    }

    // A copied key lives in the same block as its entry, so that walking a
    // chain and comparing keys touches one allocation per entry.
    const bool copyKey = (flags & AA_KEY_COPY) != 0;
    // When both AA_KEY_COPY and AA_KEY_STATIC are given, the key is copied. The value flags
    // resolve the same way.
    const std::size_t keyBytes = copyKey ? std::strlen(key) + 1 : 0;
    auto* e = static_cast<AssocEntry*>(std::malloc(sizeof(AssocEntry) + keyBytes));
    if (!e)
        return -1;
    e->keyOwned = copyKey;
    if (copyKey) {
        // e + 1 is the first byte after the entry, where the extra keyBytes were allocated.
        e->key = reinterpret_cast<char*>(e + 1);
        std::memcpy(e->key, key, keyBytes);
    } else {
        e->key = const_cast<char*>(key);
    }
    e->valueOwned = copyValue;
    e->value = copyValue ? copyString(static_cast<const char*>(value)) : value;
    if (copyValue && !e->value) {
        std::free(e);
        return -1;
    }
    e->hash = hash;
    // New entries go to the head of their chain, so a chain lists its newest entries first until a
    // split.
    AssocEntry*& head = table->buckets[hash & (table->bucketCount - 1)];
    e->next = head;
    head = e;
    ++table->entryCount;
    // The entry is placed before growing, so the split moves it like any other.
    if (table->growThreshold != 0 && table->entryCount >= table->growThreshold)
        grow(table);
    return 0;
}

void* aaGet(const AssocArray* table, const char* key) {
    if (!table || !key)
        return nullptr;
    AssocEntry* e = findEntry(table, key, aaHash(key, table->caseInsensitive));
    // A stored null value and a missing key both give null.
    return e ? e->value : nullptr;
}

void aaFree(AssocArray* table) {
    if (!table)
        return;
    for (std::size_t i = 0; i < table->bucketCount; ++i) {
        for (AssocEntry* e = table->buckets[i]; e;) {
            AssocEntry* next = e->next;
            // A copied key is freed with its entry's block; a static key stays the caller's.
            if (e->valueOwned)
                std::free(e->value);
            std::free(e);
            e = next;
        }
    }
    std::free(table->buckets);
    std::free(table);
}
