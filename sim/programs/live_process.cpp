// The live stand's parent: the stand's events passed on line by line, its crash told.
#include "sim/programs/live_process.h"

#include <errno.h>
#include <string.h>

#include "sim/platform/platform.h"
#include "sim/programs/plugin_process.h"
#include "sim/run/run.h"
#include "sim/text/text.h"

namespace {

// The event lines on their way from the stand's process to the server.
struct Relay {
    FILE *out = nullptr;
    std::string partial;      // the start of a line not yet whole
    bool dropping = false;    // the line being read is beyond the limit: dropped up to its end
    bool failed = false;      // out could not be written: nothing more is tried
};

// Writes text to the relay's output at once; notes a failure.
void WriteOut(Relay *r, const char *text, size_t size) {
    if (r->failed || size == 0) return;
    r->failed = fwrite(text, 1, size, r->out) != size || fflush(r->out) != 0;
}

// What the stand's process wrote: every whole line passed on as it is, the rest kept.
void PassLines(const char *data, size_t size, void *context) {
    Relay *r = static_cast<Relay *>(context);
    while (size > 0) {
        const char *end = static_cast<const char *>(memchr(data, '\n', size));
        const size_t piece = end ? size_t(end - data) + 1 : size;
        if (!r->dropping && r->partial.size() + piece > LIVE_MAX_EVENT_BYTES) {
            r->partial.clear();
            r->dropping = true;
        }
        if (r->dropping) {
            r->dropping = end == nullptr;
        } else if (end && r->partial.empty()) {
            WriteOut(r, data, piece);
        } else {
            r->partial.append(data, piece);
            if (end) {
                WriteOut(r, r->partial.data(), r->partial.size());
                r->partial.clear();
            }
        }
        data += piece;
        size -= piece;
    }
}

// text with each byte that starts no UTF-8 sequence made '?', for an event's JSON.
std::string Utf8Only(std::string text) {
    for (size_t at = 0, bad; (bad = FindBadUtf8(text.substr(at))) != std::string::npos; at += bad + 1)
        text[at + bad] = '?';
    return text;
}

// The "crash" event: what became of the stand's process, where and why.
std::string CrashEvent(const CrashReport &c) {
    JsonOut json;
    BeginObject(&json);
    WriteStringField(&json, "event", "crash");
    WriteStringField(&json, "result", c.state);
    WriteStringField(&json, "cause", c.cause);
    WriteStringField(&json, "where", Utf8Only(c.where));
    WriteIntField(&json, "frame", c.frame);
    if (!c.command.empty()) {
        WriteIntField(&json, "code", c.code);
        WriteStringField(&json, "command", c.command);
    }
    if (!c.at.empty()) WriteStringField(&json, "at", Utf8Only(c.at));
    WriteKey(&json, "last_calls");
    BeginArray(&json);
    for (const std::string &call : c.last_calls) WriteString(&json, Utf8Only(call));
    EndArray(&json);
    WriteStringField(&json, "message", Utf8Only(c.message));
    EndObject(&json);
    return json.text + "\n";
}

}  // namespace

std::string LiveFatalEvent(const std::string &message) {
    JsonOut json;
    BeginObject(&json);
    WriteStringField(&json, "event", "fatal");
    WriteStringField(&json, "message", Utf8Only(message));
    EndObject(&json);
    return json.text + "\n";
}

int RelayLiveStand(const std::vector<std::string> &args, int32_t watchdog_s, FILE *out) {
    Relay relay;
    relay.out = out;
    const PluginProcessResult r = RunTalkingPluginProcess(args, 0, watchdog_s, PassLines, &relay);
    // What the stand's process left of an unfinished line is no event: it is dropped.
    int status = r.exit_code;
    if (r.end == PLUGIN_PROCESS_CRASHED) {
        const std::string event = CrashEvent(r.crash);
        WriteOut(&relay, event.data(), event.size());
        fprintf(stderr, "krta-sim: the live stand's plug-in %s\n", r.crash.message.c_str());
        status = 1;
    } else if (r.end == PLUGIN_PROCESS_INTERRUPTED) {
        status = InterruptedStatus();
    } else if (r.end == PLUGIN_PROCESS_NOT_STARTED && !r.error.empty()) {
        const std::string event = LiveFatalEvent(r.error);
        WriteOut(&relay, event.data(), event.size());
        fprintf(stderr, "krta-sim: %s\n", r.error.c_str());
        status = 1;
    }
    if (!relay.failed) return status;
    fprintf(stderr, "krta-sim: cannot write to standard output: %s\n", strerror(errno));
    return status ? status : 1;
}
