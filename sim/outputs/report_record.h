// The run's report as the process that played it answers the call that started it: what the
// call's terminal text and index.json's entry are made of (names, counts, memory, checks,
// warnings, host errors, the layers the model lacks with the commands that would have moved
// them), in a versioned encoding that the call reads back with the one reader, which checks the
// format first.
#ifndef KRTA_SIM_REPORT_RECORD_H
#define KRTA_SIM_REPORT_RECORD_H

#include <stdint.h>

#include <string>

#include "sim/run/run.h"

// The version of the report's record.
enum { kReportRecordFormat = 1 };

// The report's record as text (one line of JSON). Of the commands it keeps those the missing
// layers name (their frame, clock, line, text, code and answer; the layers' indexes point into
// what is kept); the scene, its final state and the touchdown notices are not in it.
std::string ReportRecordText(const RunReport &report);

// The report of that text (named in messages); false with a message when it is not a report's
// record of this format. What the record does not hold is left as a fresh report has it.
bool ReadReportRecord(const std::string &text, const std::string &name, RunReport *report,
                      std::string *error);

#endif  // KRTA_SIM_REPORT_RECORD_H
