// The host interface as a table of function addresses, so that the same replayed calls can be
// made against the stand-in host or the null host, each call through one indirection as a
// plug-in calls its imports.
#ifndef KRTA_BENCH_HOST_FUNCTIONS_H
#define KRTA_BENCH_HOST_FUNCTIONS_H

#include <stdint.h>

#include <vector>

#include "host/stand_in.h"

struct HostFunctions {
    intptr_t(KRTA_CALL *move_action)(uint32_t, uint32_t, int32_t, intptr_t, intptr_t, float,
                                     float);
    int32_t(KRTA_CALL *move_layer)(uint32_t, uint32_t, const float *, const float *, int32_t,
                                   int32_t, int32_t);
    int32_t(KRTA_CALL *switch_layer)(uint32_t, uint32_t, int32_t);
    uint32_t(KRTA_CALL *search_layer)(uint32_t, uint32_t, const wchar_t *);
    int32_t(KRTA_CALL *get_move_layer)(uint32_t, uint32_t, float *, float *, int32_t, int32_t,
                                       int32_t);
    intptr_t(KRTA_CALL *ext_function)(uint32_t, uint32_t, int32_t, void *, int32_t, int32_t,
                                      int32_t, int32_t, int32_t);
    int32_t(KRTA_CALL *ext_recall_function)(uint32_t, uint32_t, int32_t, intptr_t, int32_t,
                                            int32_t);
    void *(KRTA_CALL *alloc_memory)(uint32_t, uint32_t);
    void *(KRTA_CALL *resize_memory)(uint32_t, void *, uint32_t);
    void(KRTA_CALL *free_memory)(uint32_t, void *);
    void(KRTA_CALL *set_3d)(float *, float, float, float, float);
    void(KRTA_CALL *copy_3d)(float *, const float *);
    int32_t(KRTA_CALL *set_light)(uint32_t, int32_t, const void *);
};

// The stand-in host's functions (the krta library).
extern const HostFunctions kStandInHostFunctions;

// Number of KrtaFunction values, for tables indexed by them (index 0 unused).
enum { KRTA_FUNCTION_SLOTS = KRTA_FN_SET_LIGHT + 1 };

// The stand-in host's call log from index first on.
std::vector<KrtaCall> CopyCallLog(uint32_t host, uint32_t first);

#endif  // KRTA_BENCH_HOST_FUNCTIONS_H
