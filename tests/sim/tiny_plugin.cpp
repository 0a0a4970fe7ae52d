// A plug-in of this host made only for the tests of --plugin: it looks up "nosegear" when it
// starts and turns it about x by param3 degrees on command 27; command 99 takes a block of host
// memory it never gives back; command 97 asks for a 4 GiB block and to grow a small block to
// 4 GiB; command 98 gives a block back twice; command 96 takes param1 ms of wall time (a slow
// run for the tests of interrupted and concurrent calls). Every other command is answered 0. Built with
// KRTA_TINY_LEAK_CODE, it also takes a block on that command and keeps it past CMD_TERMINATE;
// built with KRTA_TINY_DOUBLE_FREE_CODE, it gives a block back twice on that command.
#include <chrono>
#include <thread>

#include "core/host_api.h"

static uint32_t g_strut;  // the nose strut's handle, 0 before CMD_INIT or when the scene lacks it

extern "C" KRTA_EXPORT uint32_t KRTA_CALL KRTAACTIONINTERFACE(uint32_t host, uint32_t object,
                                                              tagKRTAFILE *record) {
    switch (record->command) {
    case CMD_INIT:
        g_strut = KRTAL_SearchLayer(host, object, L"nosegear");
        return 1;
    case 27: {
        const float rotation[4] = {record->param3, 0.0f, 0.0f, 0.0f};
        if (g_strut) KRTAL_MoveLayer(host, g_strut, nullptr, rotation, 0, 0, 0);
        return 0;
    }
#ifdef KRTA_TINY_LEAK_CODE
    case KRTA_TINY_LEAK_CODE:
        return KRTA_AllocMemory(host, 32) ? 1u : 0u;
#endif
#ifdef KRTA_TINY_DOUBLE_FREE_CODE
    case KRTA_TINY_DOUBLE_FREE_CODE:
#endif
    case 98: {
        void *block = KRTA_AllocMemory(host, 16);
        KRTA_FreeMemory(host, block);
        KRTA_FreeMemory(host, block);
        return 0;
    }
    case 97: {
        void *huge = KRTA_AllocMemory(host, 0xFFFFFFFFu);
        void *small = KRTA_AllocMemory(host, 8);
        void *grown = KRTA_ResizeMemory(host, small, 0xFFFFFFFFu);
        KRTA_FreeMemory(host, grown ? grown : small);
        KRTA_FreeMemory(host, huge);
        return huge || grown ? 1u : 0u;
    }
    case 96:
        std::this_thread::sleep_for(std::chrono::milliseconds(record->param1));
        return 0;
    case 99:
        return KRTA_AllocMemory(host, 64) ? 1u : 0u;
    default:
        return 0;
    }
}
