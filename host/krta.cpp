// Placeholder stand-in host: every function does nothing.
#include "core/host_api.h"
extern "C" {
intptr_t KRTA_CALL KRTAL_MoveAction(uint32_t, uint32_t, int32_t, intptr_t, intptr_t, float, float) { return 0; }
int32_t KRTA_CALL KRTAL_MoveLayer(uint32_t, uint32_t, const float *, const float *, int32_t, int32_t, int32_t) { return 0; }
int32_t KRTA_CALL KRTAL_SwitchLayer(uint32_t, uint32_t, int32_t) { return 0; }
uint32_t KRTA_CALL KRTAL_SearchLayer(uint32_t, uint32_t, const wchar_t *) { return 0; }
int32_t KRTA_CALL KRTAL_GetMoveLayer(uint32_t, uint32_t, float *, float *, int32_t, int32_t, int32_t) { return 0; }
intptr_t KRTA_CALL KRTAL_EXT_Function(uint32_t, uint32_t, int32_t, void *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t KRTA_CALL KRTAL_EXT_RecallFunction(uint32_t, uint32_t, int32_t, intptr_t, int32_t, int32_t) { return 0; }
void *KRTA_CALL KRTA_AllocMemory(uint32_t, uint32_t) { return nullptr; }
void *KRTA_CALL KRTA_ResizeMemory(uint32_t, void *, uint32_t) { return nullptr; }
void KRTA_CALL KRTA_FreeMemory(uint32_t, void *) {}
void KRTA_CALL KRTA_Set3D(float *, float, float, float, float) {}
void KRTA_CALL KRTA_Copy3D(float *, const float *) {}
int32_t KRTA_CALL KRTA_SetLight(uint32_t, int32_t, const void *) { return 0; }
}
