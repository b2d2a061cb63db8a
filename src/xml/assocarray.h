#pragma once

#include "base/logsink.h"

#include <cstddef>
#include <cstdint>

/// Flags of aaPut: one key specifier, one value specifier, optionally
/// AA_NO_REPLACE.
enum : int {
    AA_KEY_COPY = 1,    // store a private copy of the key, freed with the entry
    AA_VAL_COPY = 2,    // store a private copy of the value string, freed with the entry
    AA_KEY_STATIC = 4,  // store the caller's key pointer; the caller keeps it alive
    AA_VAL_STATIC = 8,  // store the value pointer as it is
    AA_NO_REPLACE = 16, // keep the value of an existing key
};

/// One entry of a chain.
struct AssocEntry {
    AssocEntry* next = nullptr;
    char* key = nullptr;
    void* value = nullptr;
    std::uint16_t hash = 0;
    bool keyOwned = false; // the table's copy, stored right after the entry
    bool valueOwned = false;
};

/// A chained hash table from C strings to pointers. The bucket count is a
/// power of two (64 at first) and doubles, chain by chain in place, when the
/// table holds twice as many entries as buckets, up to 65536 buckets (the hash
/// is 16 bits wide, so more buckets would stay empty).
struct AssocArray {
    AssocEntry** buckets = nullptr;
    std::size_t bucketCount = 0;
    std::size_t entryCount = 0;
    std::size_t growThreshold = 0; // 0: never grow
    bool caseInsensitive = false;  // keys compared and hashed upper-cased
};

/// An empty table with 64 buckets, or null when memory runs out.
AssocArray* aaNew(bool caseInsensitive);

/// Stores value under key. Returns 0 when a new entry was made, 1 when the key
/// already existed (value replaced, or kept with AA_NO_REPLACE), -1 on error
/// (missing specifier, null key, no memory); on error the table is unchanged.
int aaPut(AssocArray* table, const char* key, void* value, int flags,
          LogSink& log = consoleLogSink());

/// The value stored under key, or null.
void* aaGet(const AssocArray* table, const char* key);

/// Frees every entry, the owned keys and values, and the table.
void aaFree(AssocArray* table);

/// The 16-bit key hash: CRC-16-CCITT table, start value 0xFFFF, no final XOR.
std::uint16_t aaHash(const char* key, bool caseInsensitive);
