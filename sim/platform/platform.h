// The simulator's platform room: what differs between POSIX and Windows. Child processes and
// their watchdog, the interrupt watch, lock files and files written whole by rename, the shared
// file of the status channel and the fatal handlers of a run's process, this program's id,
// folder and terminal, paths resolved through links. No other room asks which platform it is
// built for (the rooms check refuses _WIN32 elsewhere).
//
// May use: text.
#ifndef KRTA_SIM_PLATFORM_PLATFORM_H
#define KRTA_SIM_PLATFORM_PLATFORM_H

#include "sim/platform/child_process.h"
#include "sim/platform/fatal_end.h"
#include "sim/platform/file_paths.h"
#include "sim/platform/interrupts.h"
#include "sim/platform/lock_file.h"
#include "sim/platform/shared_file.h"
#include "sim/platform/this_program.h"
#include "sim/platform/whole_file.h"

#endif  // KRTA_SIM_PLATFORM_PLATFORM_H
