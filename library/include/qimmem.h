/* QIMMEM, the record list manager.
 *
 * A record list (LMLIST) is an ordered sequence of fixed-size records. The list holds only
 * pointers to its records (its slot array); the records live in a pool (LMPOOL) that may be shared
 * by several lists, so records move between such lists without being copied. Records never move
 * while their list lives. All list memory belongs to the library; a program owns only its list
 * pointers and destroys every list it creates.
 *
 * Callers read the record count and the slot array of a list directly, so the order and widths of
 * the fields below are part of the interface. Pointers take the host's width.
 *
 * Indexes, counts and record sizes are 16-bit. Results are 0 for success and -1 for failure, or a
 * pointer that is null on failure. A failure has been reported to the user already (out of memory:
 * the user chose Cancel), so callers only back out.
 */
#ifndef QIMMEM_H
#define QIMMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LMPOOL LMPOOL;

typedef struct LMLIST {
    /* Bytes per record. While the header is free, the index of the next free header or -1. */
    int16_t recordSize;
    /* Number of records. */
    uint16_t recordCount;
    /* recordCount pointers; slotArray[i] addresses record i. Null while recordCount is 0.
       (Not named "slots", which Qt defines as a macro.) */
    void** slotArray;
    /* The pool that holds the records; null for a bare header from _LMCREATE. */
    LMPOOL* pool;
    /* This header's index in the library's header list; -1 for the library's own two lists. */
    int16_t headerIndex;
} LMLIST;

/* Run once by the library's start: builds the header list and the array list. 1 ready, 0 failed. */
int16_t LMINIT(void);
/* Releases a header whose records and slot array are already gone. */
void LMWFREE(LMLIST* list);
/* A new bare header (no pool, no records), or null. */
LMLIST* _LMCREATE(int16_t recordSize);
/* A new empty list of records of recordSize bytes with a pool of its own, or null. */
LMLIST* LMCREATE(int16_t recordSize);
/* A new empty list sharing the pool of list, or null. */
LMLIST* LMDERIVECREATE(LMLIST* list);
/* Gives every record of the list back to its pool and releases the list. Null does nothing. */
void LMDESTROY(LMLIST* list);
/* Inserts count records before position index: copies of count consecutive records at source,
 * or zero-filled records when source is null. */
int16_t LMINSERT(LMLIST* list, uint16_t index, uint16_t count, const void* source);
/* Moves records first to last (either order) into a new list sharing the pool, stored in
 * *result. A list stored there on failure is the caller's to destroy. */
int16_t LMCUT(LMLIST* list, int16_t first, int16_t last, LMLIST** result);
/* Copies records first to last (first <= last + 1) into a new list sharing the pool, stored in
 * *result. A list stored there on failure is the caller's to destroy. */
int16_t LMCOPY(LMLIST* list, int16_t first, int16_t last, LMLIST** result);
/* Inserts copies of all records of source before position index of destination. */
int16_t LMPASTE(LMLIST* destination, LMLIST* source, uint16_t index);
/* The library's end, run when it is unloaded. Returns 1. */
int16_t WEP(int16_t exitFlag);

#ifdef __cplusplus
}
#endif

#endif /* QIMMEM_H */
