// The teardown check: one short host per command code.
#include "sim/run/teardown_check.h"

#include <vector>

#include "core/commands.h"
#include "host/stand_in.h"
#include "sim/run/run_status.h"
#include "sim/text/text.h"

const char *const kTeardownCheckName = "teardown-after-every-command";

namespace {

// The codes a host may send: the lifecycle and query codes, the reset and every slot code.
std::vector<int32_t> CodesToTry() {
    std::vector<int32_t> codes = {CMD_LIGHTING, CMD_REMAINING, CMD_GET_RECORD, CMD_ADVANCE,
                                  CMD_RESET};
    // With the five codes above, this makes 68 tries. CMD_INIT and CMD_TERMINATE are not in the
    // list because TryCode sends them around each code.
    for (int32_t slot = 1; slot <= 63; ++slot) codes.push_back(slot);
    return codes;
}

// Plays CMD_INIT, code, CMD_TERMINATE on a fresh host; empty when nothing was left behind,
// otherwise what was.
std::string TryCode(const std::string &plugin_path, const ScenePlan &scene, int32_t code) {
    // Each code gets a host of its own, so nothing one command leaves behind can be counted
    // against the next.
    const uint32_t host = krta_host_create();
    krta_set_logging(host, 0);
    SceneHandles handles;
    std::string problem;
    if (!BuildScene(host, scene, &handles, &problem)) {
        krta_host_destroy(host);
        return "the scene cannot be built: " + problem;
    }
    NoteStatusHost(host);
    // Enter and Leave bracket each call that can run plug-in code, so the status tells what was in
    // progress. The second argument is the command being sent, 0 while loading.
    NoteStatusEnter(RUN_PHASE_TEARDOWN, 0, 0, 0, 0);
    const int32_t loaded = krta_load_plugin(host, handles.aircraft, plugin_path.c_str());
    NoteStatusLeave(host);
    // Only a result of exactly 1 counts as loaded. A failed load skips the commands and the memory
    // count but still reaches the error check below.
    if (loaded != 1) {
        problem = "the plug-in cannot be loaded";
    } else {
        for (const int32_t sent : {int32_t(CMD_INIT), code, int32_t(CMD_TERMINATE)}) {
            NoteStatusEnter(RUN_PHASE_TEARDOWN, sent, 0, 0, 0);
            krta_send(host, handles.aircraft, sent, 0, 0, 0.0f, 0.0f);
            NoteStatusLeave(host);
        }
        // Must be read after CMD_TERMINATE and before the host is destroyed, since the counts
        // belong to this host.
        KrtaMemoryStats memory = {};
        krta_memory_stats(host, &memory);
        if (memory.blocks_in_use != 0)
            problem = CountText(memory.blocks_in_use, "block") + " (" +
                      std::to_string(memory.bytes_in_use) + " bytes) still in use after CMD_TERMINATE";
    }
    // Host errors are added to a problem already found, separated by "; ". Only the first error's
    // text is quoted.
    if (krta_error_count(host)) {
        const std::string error = MaskAddresses(krta_error_text(host, 0));
        problem += (problem.empty() ? "" : "; ") + std::string("host error: ") + error;
    }
    // The problem text is already a string of its own here, so it outlives the host.
    krta_host_destroy(host);
    return problem;
}

}  // namespace

CheckResult CheckTeardownAfterEveryCode(const std::string &plugin_path, const ScenePlan &scene) {
    CheckResult result;
    result.name = kTeardownCheckName;
    result.status = CHECK_PASSED;
    for (const int32_t code : CodesToTry()) {
        const std::string problem = TryCode(plugin_path, scene, code);
        if (problem.empty()) continue;
        result.status = CHECK_FAILED;
        result.message = "command " + std::to_string(code) + " between CMD_INIT and CMD_TERMINATE: " +
                         problem;
        // The result has room for one message, so the first failing code ends the check and later
        // codes are not tried.
        break;
    }
    return result;
}
