// The simulator's platform room: what differs between POSIX and Windows. Child processes and
// their watchdog, the output folder's lock and whole-file renames, the interrupt watch, the
// shared file of the status channel and the fatal handlers of a run's process.
//
// May use: text.
#ifndef KRTA_SIM_PLATFORM_PLATFORM_H
#define KRTA_SIM_PLATFORM_PLATFORM_H

#include "sim/platform/child_process.h"
#include "sim/platform/fatal_end.h"
#include "sim/platform/file_paths.h"
#include "sim/platform/output_folder.h"
#include "sim/platform/shared_file.h"
#include "sim/platform/this_program.h"

#endif  // KRTA_SIM_PLATFORM_PLATFORM_H
