// Fixture of the lamp tests: an initialised aircraft, and the lamp calls of a stretch of the
// host's call log in a readable form.
#ifndef KRTA_TESTS_LIGHTS_SUPPORT_H
#define KRTA_TESTS_LIGHTS_SUPPORT_H

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/aircraft_fixture.h"

// Every lamp layer the light slots drive.
inline bool IsLampName(const std::wstring &name) {
    static const wchar_t *const kLamps[] = {
        L"atlightu",  L"atlightd",  L"wglightl",  L"wglightr",  L"ldlightb",  L"rolight",
        L"lglight",   L"ldlightl1", L"ldlightl2", L"ldlightl3", L"ldlightr1", L"ldlightr2",
        L"ldlightr3", L"ldlightml", L"ldlightmr", L"frlight",
    };
    for (const wchar_t *lamp : kLamps)
        if (name == lamp) return true;
    return false;
}

// Narrow copy of an ASCII layer name.
inline std::string Narrow(const std::wstring &name) { return std::string(name.begin(), name.end()); }

class LightsTest : public AircraftTest {
  protected:
    void SetUp() override {
        AircraftTest::SetUp();
        ASSERT_EQ(Init(), 1u);
    }

    std::wstring NameOf(uint32_t layer) const {
        wchar_t buffer[KRTA_LOG_NAME_CHARS] = {};
        if (!krta_layer_name(host_, layer, buffer, KRTA_LOG_NAME_CHARS)) return L"?";
        return buffer;
    }

    // One call as text: "record" (the record fetch), "show L" / "hide L", "level L" (a property-41
    // write), "transparency L T", "read L" (property 41), "placement L" (property 203),
    // "light N" / "no light N", "command C", or "function F".
    std::string Describe(const KrtaCall &call) const {
        const std::string layer = Narrow(NameOf(call.handle));
        switch (call.function) {
            case KRTA_FN_MOVE_ACTION:
                return call.code == CMD_GET_RECORD ? "record" : "command " + std::to_string(call.code);
            case KRTA_FN_SWITCH_LAYER: return (call.code ? "show " : "hide ") + layer;
            case KRTA_FN_EXT_RECALL_FUNCTION:
                if (call.code == KRTA_PROP_LIGHT_LEVEL) return "level " + layer;
                return "transparency " + layer + " " + std::to_string(call.int_args[0]);
            case KRTA_FN_EXT_FUNCTION:
                return (call.code == KRTA_PROP_PLACEMENT ? "placement " : "read ") + layer;
            case KRTA_FN_SET_LIGHT:
                return (call.has_a ? "light " : "no light ") + std::to_string(call.code);
            default: return "function " + std::to_string(call.function);
        }
    }

    // Every call since the mark, as text.
    std::vector<std::string> AllCalls() const {
        std::vector<std::string> out;
        for (const KrtaCall &call : CallsSinceMark()) out.push_back(Describe(call));
        return out;
    }

    // The calls since the mark that touch a lamp layer or a host light, as text; other slots
    // that run on the clock meanwhile are left out.
    std::vector<std::string> LampCalls() const {
        std::vector<std::string> out;
        for (const KrtaCall &call : CallsSinceMark()) {
            const bool layer_call = call.function == KRTA_FN_SWITCH_LAYER ||
                                    call.function == KRTA_FN_EXT_RECALL_FUNCTION ||
                                    call.function == KRTA_FN_EXT_FUNCTION;
            if ((layer_call && IsLampName(NameOf(call.handle))) || call.function == KRTA_FN_SET_LIGHT)
                out.push_back(Describe(call));
        }
        return out;
    }

    // The light levels written into layer since the mark, in order.
    std::vector<float> LevelsWritten(const wchar_t *name) const {
        const uint32_t layer = Layer(name);
        std::vector<float> out;
        for (const KrtaCall &call : CallsSinceMark())
            if (call.function == KRTA_FN_EXT_RECALL_FUNCTION && call.handle == layer &&
                call.code == KRTA_PROP_LIGHT_LEVEL)
                out.push_back(call.real_args[0]);
        return out;
    }

    float Level(const wchar_t *name) const { return State(name).level; }
    int32_t Visible(const wchar_t *name) const { return State(name).visible; }
    int32_t Transparency(const wchar_t *name) const { return State(name).transparency; }

    KrtaLightState Light() const {
        KrtaLightState light = {};
        krta_light_state(host_, KRTA_FLASH_LIGHT, &light);
        return light;
    }
};

#endif  // KRTA_TESTS_LIGHTS_SUPPORT_H
