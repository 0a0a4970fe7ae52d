// Who listens to a run: each listener is a record of functions over a context, handed what
// happens in the order it happens (opened on a scene, the host calls of a command, a command
// with its answer, a sampled frame, the report). The run calls nothing else of its listeners:
// the trace files, the checks, the live stand and the layer-use learner are all listeners.
#ifndef KRTA_SIM_RUN_OBSERVER_H
#define KRTA_SIM_RUN_OBSERVER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/stand_in.h"
#include "sim/run/frame_source.h"

struct AircraftFacts;
struct RunOptions;
struct RunReport;
struct Scenario;
struct SceneHandles;
struct SceneInfo;
struct SentCommand;

// What a listener asks of the run, as bits of RunObserver::listens.
enum RunListens : uint32_t {
    RUN_HEARS_EVERY_CALL = 1u << 0,     // call is given every host call of the run
    RUN_HEARS_COMMAND_CALLS = 1u << 1,  // call is given the calls of CMD_INIT and of the
                                        // scenario's commands (not those of the frames)
    RUN_READS_EVERY_LAYER = 1u << 2,    // the frames are read by a whole-scene reader (the
                                        // source's all_layers, all_layers_before, candidates
                                        // and lights_changed are there)
    RUN_READS_WORLD = 1u << 3,          // and it reads every layer's world position each frame
};

// The run as it opens: its scene built and the plug-in loaded, before CMD_INIT. Valid while
// the run is open.
struct RunOpening {
    uint32_t host = 0;                        // the run's stand-in host
    uint32_t aircraft = 0;                    // the aircraft object the plug-in drives
    const SceneInfo *scene = nullptr;         // the scene's layers by index
    const SceneHandles *handles = nullptr;    // the scene's objects by role
    const RunOptions *options = nullptr;      // what the run is
    const Scenario *scenario = nullptr;       // the scenario it plays; null: none (live stand)
    const FrameSource *source = nullptr;      // what every frame is read through
    uintptr_t geometry = 0;                   // address of the run's GeometryRecord (slot 38)
    uintptr_t path = 0;                       // address of the run's PathState (@path)
    // The simulator's own CMD_REMAINING of a slot, answered as a host hears it (its calls stay
    // out of every listener and the count): -1 endless, 0 none left, else ms.
    int32_t (*ask_remaining)(void *run, int32_t slot) = nullptr;
    void *run = nullptr;
};

// One sampled frame: its clock, the scene read through source and the host's memory.
struct FrameView {
    int64_t frame = 0;
    int64_t time_ms = 0;
    int32_t step_ms = 0;                      // the advance's step, ms (-1: finish at once);
                                              // meaningful when advanced
    int32_t advanced = 0;                     // 1: the frame had a clock step; 0: frame 0 or a
                                              // closing frame after commands
    const FrameSource *source = nullptr;
    KrtaMemoryStats memory = {};
};

// A listener. Any function may be null (nothing to hear of that kind).
struct RunObserver {
    void *context = nullptr;
    uint32_t listens = 0;                     // RunListens bits
    // The run opened on its scene. False with a message: the run cannot start.
    bool (*opened)(void *context, const RunOpening &run, std::string *error) = nullptr;
    // A command is about to go to the plug-in: its code and the frame its calls belong to
    // (every command the host sends; not the simulator's own CMD_REMAINING questions).
    void (*sending)(void *context, int64_t frame, int32_t code) = nullptr;
    // One host call the plug-in made in frame while the host command during was served (which
    // calls: listens).
    void (*call)(void *context, int64_t frame, int32_t during, const KrtaCall &call) = nullptr;
    // A command the report lists (CMD_INIT, the scenario's, CMD_TERMINATE) was answered.
    void (*answered)(void *context, const SentCommand &sent) = nullptr;
    // A frame was sampled.
    void (*frame)(void *context, const FrameView &view) = nullptr;
    // Why the listener can take no more (the run then plays nothing more, warns and fails), or
    // null while it can. Asked between steps and frames.
    const char *(*full)(void *context) = nullptr;
    // CMD_TERMINATE was answered: what the listener found goes into the report (the checks).
    void (*report)(void *context, RunReport *report) = nullptr;
    // The report is whole (the run's result decided). False with a message when what the
    // listener writes could not be written.
    bool (*closed)(void *context, const RunReport &report, std::string *error) = nullptr;
};

typedef std::vector<RunObserver> RunObservers;

#endif  // KRTA_SIM_RUN_OBSERVER_H
