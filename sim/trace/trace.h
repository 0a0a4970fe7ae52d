// The simulator's trace room: the run's line files, calls.jsonl and frames.jsonl
// (docs/trace-format.md): the open files, the block numbering and the address tokens that name
// what a call passed or returned, and the lines' fields for a listener that shows them (the
// live stand).
//
// May use: text, scene and the stand-in host. This header is the room's face.
#ifndef KRTA_SIM_TRACE_H
#define KRTA_SIM_TRACE_H

#include <stdint.h>
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "host/stand_in.h"
#include "sim/text/text.h"
#include "sim/scene/scene.h"
#include "sim/trace/frame_fields.h"

// A host memory block the trace names by its number.
struct TraceBlock {
    int32_t id;
    uint32_t size;
};

// Who writes the trace's text to its files in place of the run's thread (a writer thread):
// a record of function addresses over a context. Without one the text is written at once.
struct TraceHandOff {
    void *context = nullptr;
    // Takes the first n bytes of *text to write them to file after all taken before; *text
    // comes back as another buffer to fill (its size its capacity, its contents unspecified).
    void (*hand)(void *context, FILE *file, std::vector<char> *text, size_t n) = nullptr;
    // Returns once everything taken is written to its file (the writer then holds no file), or
    // false after about timeout_ms without that (a negative timeout waits as long as it takes).
    // Takes no lock, so that a crash handler may call it.
    bool (*drain)(void *context, int32_t timeout_ms) = nullptr;
};

// Open trace files and what is needed to name addresses.
struct TraceFiles {
    FILE *calls = nullptr;
    FILE *frames = nullptr;
    int32_t owns_files = 0;                               // 1: CloseTrace closes them
    int32_t write_errno = 0;                              // errno of the first write, flush or
                                                          // close that failed; 0: none did
    const SceneInfo *scene = nullptr;
    std::map<uintptr_t, TraceBlock> blocks;               // live blocks by address
    int32_t next_block = 1;
    std::vector<std::pair<uintptr_t, std::string>> records;  // record address -> object id
    uintptr_t geometry = 0;                               // the simulator's GeometryRecord
    uintptr_t path = 0;                                   // the simulator's PathState (@path)
    int32_t with_world = 0;                               // 1: world positions in frames.jsonl
    int32_t with_sizes = 0;                               // 1: write byte sizes (they follow the
                                                          // address width of the build)
    // Text of each file not yet handed to it, and what names layers in the lines.
    LineText calls_text, frames_text;
    std::vector<std::string> quoted_ids;                  // by scene index: the id as a string
    std::vector<int32_t> index_by_handle;                 // scene index by handle - first_handle
    uint32_t first_handle = 0;
    std::string token;                                    // reused address token
    uint64_t id_text_bound = 0;                           // most bytes a layer's id takes in a
                                                          // line, quoted or within a token
    // The frame and host command of the last command line of calls.jsonl.
    int32_t any_call = 0;                                 // 1 once a command line is written
    int64_t line_frame = 0;
    int32_t line_during = 0;
    // What the records being written said last: the frame and host command of the calls, the
    // layers written in the frame line being made.
    int64_t record_frame = 0;
    int32_t record_during = 0;
    int32_t layers_in_line = 0;
    // Limit on the bytes written to calls.jsonl and frames.jsonl together, bytes so far, and
    // whether the limit was reached (nothing more is then written).
    uint64_t limit = UINT64_MAX;
    uint64_t written = 0;
    int32_t full = 0;
    TraceHandOff hand_off;                                // no hand: written at once
};

// The version of the run's files (summary.json and index.json carry it).
enum { kTraceFormat = 2 };

// Opens calls.jsonl and frames.jsonl in dir (made if missing). False with a message on failure.
bool OpenTrace(const std::string &dir, uint32_t host, const SceneInfo *scene,
               uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error);
// Readies dir (made if missing) for a run that writes its summary but no trace: removes any
// calls.jsonl and frames.jsonl an earlier run left there, and prepares the names the summary
// gives addresses (trace then writes no lines). False with a message on failure.
bool OpenSummaryOnly(const std::string &dir, uint32_t host, const SceneInfo *scene,
                     uintptr_t geometry, int32_t with_sizes, TraceFiles *trace, std::string *error);
// Writes the lines to files the caller holds open (either may be null: those lines are dropped);
// CloseTrace then flushes them but leaves them open.
void OpenTraceSinks(FILE *calls, FILE *frames, uint32_t host, const SceneInfo *scene,
                    uintptr_t geometry, int32_t with_sizes, TraceFiles *trace);
// Hands every line written so far to its file at once (a crash handler may call it: with a
// hand-off, once the writer has written what it took; if it cannot catch up within a few
// seconds, the lines not taken yet are dropped rather than written out of order).
void FlushTrace(TraceFiles *trace);
// Hands the rest to the files and closes them (flushes sinks). A write, flush or close that
// failed on the way (a full disk) leaves its errno in write_errno.
void CloseTrace(TraceFiles *trace);
// Whether an integer may be an address: one that lies beyond the first 64 KiB either way (no
// host hands out memory below that, and no count, handle or setting reaches it).
inline bool MayBeAddress(intptr_t value) { return value >= 65536 || value <= -65536; }
// Names an integer that may be an address, as every output names it (calls.jsonl, summary.json,
// the live stand's events): the host block it lies in ("@block:3", "@block:3+8"), an object's
// record ("@record:ID"), the simulator's GeometryRecord or PathState ("@geometry", "@path"), or
// "@address" for any other that MayBeAddress; empty when it is a plain number.
std::string AddressToken(const TraceFiles *trace, intptr_t value);
// The same into token; false (token empty) for a plain number.
bool AddressTokenInto(const TraceFiles *trace, intptr_t value, std::string *token);

// Appends one call to calls.jsonl and keeps the block numbering up to date.
void WriteCall(TraceFiles *trace, int64_t frame, int32_t during, const KrtaCall &call);
// Appends the fields of a call's line without its braces ("MoveLayer":"flap_L","t":[...], ...)
// to t, as WriteCall writes them, and keeps the block numbering up to date.
void AppendCallFields(LineText *t, TraceFiles *trace, const KrtaCall &call);
// Whether frames.jsonl would list nothing of a layer that went from state b to a: the fields it
// writes are the same bit for bit (the world position among them only with with_world; with it,
// the whole state).
bool SameWrittenState(const KrtaLayerState &a, const KrtaLayerState &b, int32_t with_world);
// Appends one frame: the layers whose state differs from before, with only the fields that
// differ (every layer and field when before is null), and the lights that changed (lights[i]
// for each i with light_changed[i]). candidates, when not null, lists the only layers (scene
// indexes, ascending, candidate_count of them) that may differ from before.
void WriteFrame(TraceFiles *trace, int64_t frame, int64_t time_ms, int32_t has_step,
                int32_t step_ms, const KrtaLayerState *layers, const KrtaLayerState *before,
                size_t layer_count, const int32_t *candidates, size_t candidate_count,
                const KrtaLightState *lights, const uint8_t *light_changed);
// The fields of that frame's line without its braces ("frame":F,"time_ms":T,...) appended to t.
void AppendFrameFields(LineText *t, const TraceFiles *trace, int64_t frame, int64_t time_ms,
                       int32_t has_step, int32_t step_ms, const KrtaLayerState *layers,
                       const KrtaLayerState *before, size_t layer_count, const int32_t *candidates,
                       size_t candidate_count, const KrtaLightState *lights,
                       const uint8_t *light_changed);

// --- The lines made in two halves --------------------------------------------------------------
// The run's thread copies what each line says into raw records (PutCall, PutFrame): packed,
// self-contained copies of the call and of the layers and lights that changed, with nothing
// pointing into the host's log or the frame, and only the fields that are not 0. Another thread
// then writes the lines from them in the order they were made (WriteTraceRecord), with the
// block numbering and the address tokens, byte for byte what WriteCall and WriteFrame write.

// The most bytes a record takes.
enum : size_t { kTraceRecordMaxBytes = 1024 };

// Where records go (the caller's store of records between the two threads), and what the
// records made so far last said.
struct TraceRecordSink {
    void *context = nullptr;
    // Room for a record of at most n bytes (n <= kTraceRecordMaxBytes).
    unsigned char *(*room)(void *context, size_t n) = nullptr;
    // The record in that room is made, n bytes of it, and adds at most text_bound bytes of
    // text to the lines; whole: with it, the records made so far make whole lines (another
    // thread may write them now).
    void (*made)(void *context, size_t n, uint64_t text_bound, int32_t whole) = nullptr;
    // The frame and host command of the last call put (any_call 0: none yet).
    int32_t any_call = 0;
    int32_t during = 0;
    int64_t frame = 0;
};

// Copies one host call, heard in frame while the host command during was served: every field
// a line may name (the host handle is not among them).
void PutCall(const TraceFiles *trace, TraceRecordSink *sink, int64_t frame, int32_t during,
             const KrtaCall &call);
// Copies what WriteFrame with the same arguments writes: the frame, the layers it lists with
// the fields to write of each, and the lights that changed.
void PutFrame(const TraceFiles *trace, TraceRecordSink *sink, int64_t frame, int64_t time_ms,
              int32_t has_step, int32_t step_ms, const KrtaLayerState *layers,
              const KrtaLayerState *before, size_t layer_count, const int32_t *candidates,
              size_t candidate_count, const KrtaLightState *lights, const uint8_t *light_changed);
// Writes the lines of the record at record (records in the order they were made), as WriteCall
// and WriteFrame write them; returns the record's size in bytes.
size_t WriteTraceRecord(TraceFiles *trace, const unsigned char *record);
// Bytes of text made so far for both files: what was handed to the files and what waits.
uint64_t TraceTextSoFar(const TraceFiles *trace);
#endif  // KRTA_SIM_TRACE_H
