// This program on its platform: its process id, the folder it runs from, the file name of a plug-in module
// built beside it, its terminal, its standard input in binary mode, and the local time.
#ifndef KRTA_SIM_THIS_PROGRAM_H
#define KRTA_SIM_THIS_PROGRAM_H

#include <stdint.h>
#include <time.h>

#include <string>
#include <thread>

// This process's id.
uint32_t ThisProcessId();
// Folder of the running program (in the platform's narrow encoding).
std::string ProgramFolder();
// The deliverable's built file in dir: DELIVERABLE.dll on Windows, DELIVERABLE.so elsewhere.
std::string PluginFile(const std::string &dir, const std::string &deliverable);
// Whether standard output is a terminal (progress bar, colours).
bool OnTerminal();
// Standard input read as bytes (no text-mode translation of line ends on Windows).
void ReadStandardInputAsBytes();
// Standard output written as bytes (no CR added before each line end on Windows).
void WriteStandardOutputAsBytes();
// The local date and time of a moment.
struct tm LocalTimeOf(time_t moment);
// The file name of the module (program or shared library) an address lies in, and the
// address's offset from the module's start; false when it lies in none.
bool ModuleOffset(uintptr_t address, std::string *module, uintptr_t *offset);
// Whether a console's interrupt (Ctrl-C) reaches a child as well as this process: true on
// Windows, where every process of the console gets it; elsewhere a child has a process group
// of its own.
bool InterruptsReachChildren();
// Starts a thread that runs work(context) and that the fatal signals and the watchdog's SIGTERM
// never reach (they are blocked in it from its start), so that a crash handler runs on the
// thread that crashed or on the thread that calls the plug-in. Windows has no such signals.
std::thread StartThreadApart(void (*work)(void *), void *context);

#endif  // KRTA_SIM_THIS_PROGRAM_H
