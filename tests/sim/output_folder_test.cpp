// The output folder of a call: safe and distinct run folder names, the lock that refuses a
// second call, the clearing of what an earlier call left, runs moved into place whole, and
// files written whole or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sim/outputs/outputs.h"
#include "tests/sim/sim_support.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a test can name a nested file such as
// pellan/gear/summary.json in one call. Binary mode keeps the bytes as given on Windows too, and
// the temporary stream closes as the statement ends.
void WriteText(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutputFolder, NamesFromFileNamesBecomeSafeFolderNames) {
    struct Row {
        const char *intent;
        const char *name;
        const char *folder;
    };
    // Each refused byte turns into one underscore, so the length shows what was replaced: seven
    // refused characters give seven underscores, and the two bytes of a cut sequence give two. In
    // these rows dots are replaced only at the start or end of a name. A reserved device name is
    // kept whole behind an added underscore.
    const Row rows[] = {
        {"an ordinary name stays as it is", "full-flight", "full-flight"},
        {"a name with dots inside stays", "v1.2_final", "v1.2_final"},
        {"UTF-8 stays", "caf\xc3\xa9-\xe2\x9c\x88", "caf\xc3\xa9-\xe2\x9c\x88"},
        {"the stem of ...scn", "..", "__"},
        {"the stem of ..scn", ".", "_"},
        {"empty", "", "_"},
        {"a hidden name", ".hidden", "_hidden"},
        {"separators of both platforms", "a/b\\c", "a_b_c"},
        {"characters Windows refuses", "what?<*>|:\"", "what_______"},
        {"control characters", "tab\there\x1b", "tab_here_"},
        {"a reserved device name", "CON", "_CON"},
        {"a reserved name in lower case with an extension", "nul.txt", "_nul.txt"},
        {"a numbered port", "com1", "_com1"},
        {"a port number 0 is no device", "com0", "com0"},
        {"a printer port", "LPT9", "_LPT9"},
        {"a longer name that starts like a device", "console", "console"},
        {"trailing dots and spaces", "name. .", "name___"},
        {"a byte that is not UTF-8", "x\xffy", "x_y"},
        {"a cut sequence at the end", "x\xe2\x82", "x__"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        EXPECT_EQ(SafeFolderName(row.name), row.folder);
    }
    const std::string long_name(300, 'a');
    EXPECT_EQ(SafeFolderName(long_name).size(), 100u) << "a long name is cut";
    // The limit counts bytes, not characters: 60 characters are fewer than 100, but their 120
    // bytes are not. 100 bytes have room for exactly 50 whole two-byte characters.
    std::string long_utf8;
    for (int i = 0; i < 60; ++i) long_utf8 += "\xc3\xa9";  // 120 bytes of two-byte characters
    EXPECT_EQ(SafeFolderName(long_utf8).size(), 100u) << "cut at a character boundary";
}

TEST(OutputFolder, RunFoldersStayDistinctAndInsideTheFolder) {
    struct Row {
        const char *intent;
        const char *deliverable, *name, *folder;
    };
    // One call's runs, in order: each row's folder depends on the rows before it.
    const Row rows[] = {
        {"the first run of a name", "pellan", "gear", "pellan/gear"},
        {"a second file of the same name", "pellan", "gear", "pellan/gear-2"},
        {"a name that differs only in case is the same folder on Windows", "pellan", "GEAR", "pellan/GEAR-3"},
        {"a file whose name is the suffixed one", "pellan", "gear-2", "pellan/gear-2-2"},
        {"..", "pellan", "..", "pellan/__"},
        {"a second ..", "pellan", "..", "pellan/__-2"},
        {"a name that is a path", "pellan", "../../etc", "pellan/___.._etc"},
        {"a plug-in named like the index", "index.json", "gear", "index.json-2/gear"},
        {"a plug-in named like the report's assets", "_Report", "gear", "_Report-2/gear"},
        {"a plug-in named ..", "..", "gear", "__/gear"},
    };
    // The set carries the folders already given from one call to the next. It starts empty, yet
    // index.json still gets a suffix, so MakeRunFolder counts the output folder's own names as
    // taken. Case is ignored, and the number goes up until the name is free: GEAR meets gear and
    // gear-2 and becomes GEAR-3.
    std::set<std::string> used;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.intent);
        const std::string folder = MakeRunFolder(&used, row.deliverable, row.name);
        EXPECT_EQ(folder, row.folder);
        const fs::path path = fs::path("out") / fs::u8path(folder);
        // Folding the dots away as text needs no folder on disk. A folder that climbed out, such
        // as ../x, would fold out/../x to x, and the first part would no longer be out.
        EXPECT_EQ(path.lexically_normal().begin()->string(), "out") << "leaves the output folder";
    }
}

TEST(OutputFolder, ASecondCallIntoTheFolderIsRefusedNamingTheFirst) {
    const std::string dir = FreshFolder("lock");
    // Both folders live in one process, so the lock has to refuse a second holder even when the
    // pid is the same.
    OutputFolder first, second;
    std::string error;
    ASSERT_TRUE(OpenOutputFolder(dir, "krta-sim --out first", {}, &first, &error)) << error;
    EXPECT_FALSE(OpenOutputFolder(dir, "krta-sim --out second", {}, &second, &error));
    EXPECT_THAT(error, testing::HasSubstr("is being written by another call (pid "));
    EXPECT_THAT(error, testing::HasSubstr(": krta-sim --out first)"));
    CloseOutputFolder(&first);
    EXPECT_FALSE(fs::exists(fs::u8path(dir) / kOutputLockName)) << "the lock file goes with its call";
    ASSERT_TRUE(OpenOutputFolder(dir, "krta-sim --out second", {}, &second, &error))
        << "free again once the first call ended: " << error;
    CloseOutputFolder(&second);
}

TEST(OutputFolder, WhatAnEarlierCallLeftIsClearedAndNothingElse) {
    const fs::path dir = fs::u8path(FreshFolder("clear"));
    const fs::path outside = fs::u8path(FreshFolder("clear-outside"));
    WriteText(outside / "keep.txt", "not the simulator's");
    // Two entries are ordinary and two climb out: ../clear-outside directly, and pellan/../../x,
    // which folds to ../x although it starts with a plug-in's folder.
    WriteText(dir / "index.json",
              "{\"runs\": [{\"folder\": \"pellan/gear\"}, {\"folder\": \"durro/flaps\"},"
              " {\"folder\": \"../clear-outside\"}, {\"folder\": \"pellan/../../x\"}]}");
    // The first two lie in runs the index names. pellan/flaps is not in the index: it goes because
    // this call announces it to OpenOutputFolder as a run of its own. The others are known by
    // their names alone, without an index entry.
    const char *const earlier[] = {"pellan/gear/summary.json", "durro/flaps/calls.jsonl",
                                   "pellan/flaps/summary.json", "index.html", "_report/report.js",
                                   "layers-pellan.html", ".partial/pellan/fans/calls.jsonl",
                                   ".index.json.tmp"};
    for (const char *file : earlier) WriteText(dir / file, "earlier");
    // These sit close to what is cleared: layers.txt starts like layers-pellan.html, and
    // pellan/notes.txt lies in the folder that loses both its runs, so pellan itself has to stay.
    const char *const kept[] = {"notes.txt", "pellan/notes.txt", "layers.txt"};
    for (const char *file : kept) WriteText(dir / file, "the user's");

    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(OpenOutputFolder(dir.u8string(), "krta-sim", {"pellan/flaps"}, &folder, &error)) << error;
    for (const char *file : earlier) EXPECT_FALSE(fs::exists(dir / file)) << file << " of the earlier call";
    EXPECT_FALSE(fs::exists(dir / "durro")) << "a folder left empty goes";
    for (const char *file : kept) EXPECT_TRUE(fs::exists(dir / file)) << file << " is not the simulator's";
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "an index never leads outside the folder";
    CloseOutputFolder(&folder);
}

TEST(OutputFolder, ARunIsMovedIntoPlaceWholeOrDropped) {
    const std::string dir = FreshFolder("commit");
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(OpenOutputFolder(dir, "krta-sim", {"pellan/gear", "pellan/flaps"}, &folder, &error)) << error;
    // Three steps up from the staged run, past gear, pellan and the staging root, is the output
    // folder itself, so the move to the final place stays inside one folder tree.
    const fs::path gear = fs::u8path(StagingRunDir(dir, "pellan/gear"));
    const fs::path flaps = fs::u8path(StagingRunDir(dir, "pellan/flaps"));
    EXPECT_EQ(gear.parent_path().parent_path().parent_path(), fs::u8path(dir)) << "beside its final place";
    WriteText(gear / "summary.json", "{}");
    WriteText(flaps / "calls.jsonl", "cut");
    ASSERT_TRUE(CommitRun(folder, "pellan/gear", &error)) << error;
    DiscardRun(folder, "pellan/flaps");
    EXPECT_EQ(ReadFile((fs::u8path(dir) / "pellan/gear/summary.json").u8string()), "{}");
    // Gone from staging means the run was moved, not copied; the dropped run is gone from both
    // places.
    EXPECT_FALSE(fs::exists(gear));
    EXPECT_FALSE(fs::exists(flaps));
    EXPECT_FALSE(fs::exists(fs::u8path(dir) / "pellan/flaps"));
    ASSERT_TRUE(WriteFolderFile(folder, "index.json", "{\"runs\": []}\n", &error)) << error;
    EXPECT_EQ(ReadFile((fs::u8path(dir) / "index.json").u8string()), "{\"runs\": []}\n");
    CloseOutputFolder(&folder);
    EXPECT_FALSE(fs::exists(fs::u8path(dir) / ".partial"));
}

TEST(OutputFolder, AnIndexThatCannotBeWrittenWholeLeavesNothing) {
#ifndef _WIN32
    std::error_code ec;
    if (!fs::exists("/dev/full", ec)) GTEST_SKIP() << "no /dev/full here";
    const std::string dir = FreshFolder("full");
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(OpenOutputFolder(dir, "krta-sim", {}, &folder, &error)) << error;
    // The earlier index and the link are put in place only after the folder is open, since opening
    // clears index.json and .index.json.tmp as leavings of an earlier call.
    WriteText(fs::u8path(dir) / "index.json", "the earlier index, kept");
    // The file the index is written into first fails every write, as a full disk does.
    fs::create_symlink("/dev/full", fs::u8path(dir) / ".index.json.tmp");
    EXPECT_FALSE(WriteFolderFile(folder, "index.json", std::string(100000, 'x'), &error));
    EXPECT_THAT(error, testing::HasSubstr("nothing of it was left"));
    EXPECT_EQ(ReadFile((fs::u8path(dir) / "index.json").u8string()), "the earlier index, kept");
    // symlink_status asks about the link itself; exists on the plain path would follow it and
    // answer for /dev/full.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::u8path(dir) / ".index.json.tmp")));
    CloseOutputFolder(&folder);
#else
    GTEST_SKIP() << "no full device to write to";
#endif
}

}  // namespace
