// A plug-in's work in a process of its own, watched: the one way the simulator's programs run
// anything that loads a plug-in (a run, the probe of a scene's layers, the model commands, the
// live stand). The child gets its work as a command line and a status file, and as a text file
// beside the status file when the work is more than options say; it answers with a text file
// beside the status file, or its status record says where it crashed or hung.
#ifndef KRTA_SIM_PLUGIN_PROCESS_H
#define KRTA_SIM_PLUGIN_PROCESS_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim/platform/platform.h"
#include "sim/run/run.h"

// Default limit on one command or frame of a plug-in, seconds of wall time (far above what any
// sound plug-in takes: the deliverables' longest is well under a millisecond).
enum { kDefaultWatchdogSeconds = 10 };

// The hidden option that hands a child its status file.
extern const char *const kStatusFileOption;

enum PluginProcessEnd : int32_t {
    PLUGIN_PROCESS_FINISHED = 0,     // its work done; exit_code and answer hold its result
    PLUGIN_PROCESS_CRASHED = 1,      // crashed or hung: crash says where
    PLUGIN_PROCESS_NOT_STARTED = 2,  // it could not be started, or ended before any plug-in
                                     // code ran (its own message went to standard error)
    PLUGIN_PROCESS_INTERRUPTED = 3,  // an interrupting signal ended it
};

struct PluginProcessResult {
    int32_t end = PLUGIN_PROCESS_NOT_STARTED;
    int32_t exit_code = 0;
    std::string answer;              // the child's answer text
    CrashReport crash;
    std::string error;               // why it could not be started
};

// Called on every tick with the child's record (a progress bar's hook); may be null.
typedef void (*StatusWatcher)(const RunStatusRecord &record, void *context);

// Runs this program with args, the status file option put at args[status_at], and waits:
// a child whose beat stays still for watchdog_s seconds is killed (hung), one that ends before
// its status says done crashed. Its standard output (where a plug-in prints) is thrown away.
// work, when not empty, is the text the child reads with ReadParentWork.
PluginProcessResult RunPluginProcess(std::vector<std::string> args, size_t status_at,
                                     int32_t watchdog_s, StatusWatcher watcher, void *context,
                                     const std::string &work = std::string());

// As RunPluginProcess for a child that talks while it works (the live stand's): it reads this
// process's standard input, and its standard output goes to on_output as it comes. The
// watchdog's limit is on its calls into the plug-in only; between them it may wait for its
// input as long as it likes. Its answer is not read.
PluginProcessResult RunTalkingPluginProcess(std::vector<std::string> args, size_t status_at,
                                            int32_t watchdog_s, ChildOutputSink on_output,
                                            void *context);

// The child's side: the work text its parent handed it. False with a message when there is
// none (this process was not started with work) or it cannot be read.
bool ReadParentWork(std::string *text, std::string *error);

// The child's side: its answer written beside its status file, the status then marked done.
// False with a message when the file cannot be written.
bool AnswerParent(const std::string &text, std::string *error);

#endif  // KRTA_SIM_PLUGIN_PROCESS_H
