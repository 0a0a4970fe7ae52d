// Replays the kept corpus of one fuzz target as tests: every file of the corpus folder
// (KRTA_FUZZ_CORPUS) is one test that hands the file to the target's LLVMFuzzerTestOneInput,
// exactly as the fuzzer does. An input that makes the target abort fails its test; an empty
// folder fails GoogleTest's check that the suite has tests.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// The corpus files, sorted by name.
std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(KRTA_FUZZ_CORPUS, error))
        if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// A test name for a file name: the target's name, then the file name with letters and digits
// kept and anything else '_'.
std::string TestName(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = std::string(KRTA_FUZZ_TARGET) + "_" + info.param;
    for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class CorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, RunsCleanly) {
    const std::string path = std::string(KRTA_FUZZ_CORPUS) + "/" + GetParam();
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot open " << path;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusReplay, ::testing::ValuesIn(CorpusFiles()), TestName);

}  // namespace
