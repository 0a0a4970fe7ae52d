// Hostile models (the shared table tests/support/hostile_models.json, which the report builder's
// and the live stand's tests play too): each is refused with its message, before it can
// overflow the stack, take memory without bound, wait on a pipe or read a file outside the
// model's folder; the sound cases beside them are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "sim/scene/gltf_scene.h"
#include "tests/sim/sim_support.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json HostileTable() {
    std::ifstream in(fs::u8path(std::string(KRTA_SOURCE_DIR) + "/tests/support/hostile_models.json"));
    return json::parse(in);
}

std::string DecodeBase64(const std::string &text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t v = digits.find(c);
        if (v == std::string::npos) continue;
        bits = bits << 6 | uint32_t(v);
        if ((count += 6) >= 8) out += char((bits >> (count -= 8)) & 0xFF);
    }
    return out;
}

// The bytes of one file of a case: a JSON value as JSON, or its pieces joined.
std::string FileText(const json &recipe) {
    if (recipe.is_string()) return recipe.get<std::string>();
    if (!recipe.is_array()) return recipe.dump();
    std::string out;
    for (const json &piece : recipe) {
        if (piece.is_string()) {
            out += piece.get<std::string>();
        } else if (piece.contains("base64")) {
            out += DecodeBase64(piece["base64"].get<std::string>());
        } else {
            const std::string text = piece["repeat"], sep = piece.value("sep", "");
            const int64_t times = piece["times"];
            out.reserve(out.size() + size_t(times) * (text.size() + sep.size()));
            for (int64_t k = 0; k < times; ++k) {
                if (k) out += sep;
                out += text;
            }
        }
    }
    return out;
}

// The JSON text of a model in a .glb container with no binary chunk.
std::string GlbOf(std::string text) {
    while (text.size() % 4) text += ' ';
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    return "glTF" + u32(2) + u32(uint32_t(20 + text.size())) + u32(uint32_t(text.size())) + "JSON" + text;
}

// Makes a case in a fresh folder; returns the model's folder.
fs::path MakeCase(const json &c, const std::string &tag) {
    const fs::path root = fs::u8path(FreshFolder("hostile-" + c["name"].get<std::string>() + tag));
    const fs::path dir = root / "model";
    fs::create_directories(dir);
    for (const auto &[name, recipe] : c["files"].items())
        std::ofstream(dir / fs::u8path(name), std::ios::binary) << FileText(recipe);
    const json links = c.value("links", json::object()), sizes = c.value("sizes", json::object());
    for (const auto &[name, target] : links.items()) {
        const fs::path to = fs::u8path(target.get<std::string>());
        if (fs::is_directory(to.is_absolute() ? to : dir / to)) fs::create_directory_symlink(to, dir / fs::u8path(name));
        else fs::create_symlink(to, dir / fs::u8path(name));
    }
    for (const auto &name : c.value("folders", json::array())) fs::create_directories(dir / fs::u8path(name.get<std::string>()));
    for (const auto &[name, size] : sizes.items()) {
        std::ofstream(dir / fs::u8path(name), std::ios::binary).put('\0');
        fs::resize_file(dir / fs::u8path(name), size.get<uintmax_t>());
    }
#ifndef _WIN32
    for (const auto &name : c.value("fifos", json::array()))
        EXPECT_EQ(mkfifo((dir / name.get<std::string>()).c_str(), 0600), 0);
#endif
    return dir;
}

TEST(HostileModels, EachIsRefusedWithItsMessageAndTheSoundOnesAreRead) {
    const json table = HostileTable();
    for (const json &c : table["cases"]) {
#ifdef _WIN32
        // This program makes no symlinks or pipes on Windows; krta-sim.exe gets them from the
        // build machine's side (sim_hostile_models_program).
        if (c.value("posix", false)) continue;
#endif
        for (const bool glb : {false, true}) {
            if (glb && !c.value("glb", false)) continue;
            SCOPED_TRACE(c["name"].get<std::string>() + (glb ? " (.glb)" : "") + ": " + c["intent"].get<std::string>());
            const fs::path dir = MakeCase(c, glb ? "-glb" : "");
            std::string model = c["model"];
            if (glb) {
                model = fs::u8path(model).replace_extension(".glb").u8string();
                std::ofstream(dir / fs::u8path(model), std::ios::binary) << GlbOf(FileText(c["files"][c["model"].get<std::string>()]));
            }
            const std::string path = (dir / fs::u8path(model)).u8string();
            ScenePlan plan;
            std::string error;
            const bool ok = LoadGltfScene(path, GltfOptions(), &plan, &error);
            if (c["message"].is_null()) {
                EXPECT_TRUE(ok) << error;
                continue;
            }
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c["message"].get<std::string>()), std::string::npos) << error;
            fs::remove_all(dir.parent_path());
        }
    }
}

}  // namespace
