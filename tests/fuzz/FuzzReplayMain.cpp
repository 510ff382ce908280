// The test command's stand-in for libFuzzer: feeds every file named on the command line, and every file
// of every folder named there, to the target once. A crash fails the test as it would fail the fuzzer;
// a path that does not exist, or no input at all, fails it too, so a lost corpus cannot pass unseen.
#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool collect(const fs::path &path, std::vector<fs::path> &files)
{
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return true;
    }
    if (!fs::is_directory(path, error)) {
        std::fprintf(stderr, "no such file or folder: %s\n", path.string().c_str());
        return false;
    }
    std::vector<fs::path> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(path, error)) {
        // Hidden files keep otherwise empty folders in version control.
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            entries.push_back(entry.path());
    }
    if (error) {
        std::fprintf(stderr, "cannot list %s: %s\n", path.string().c_str(), error.message().c_str());
        return false;
    }
    std::sort(entries.begin(), entries.end());
    files.insert(files.end(), entries.begin(), entries.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);

    std::vector<fs::path> files;
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = collect(argv[i], files) && ok;
    if (!ok)
        return 1;
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }

    for (const fs::path &file : files) {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
            return 1;
        }
        // Exactly as long as the input: reading one byte past it is caught by the address sanitizer.
        const std::vector<std::uint8_t> input { std::istreambuf_iterator<char>(stream),
            std::istreambuf_iterator<char>() };
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
