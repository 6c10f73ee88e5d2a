// Runs a fuzz target over files and directories of inputs without libFuzzer,
// so that the corpus and the regression cases replay in every test build.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
// Weak, so a target that does not define it still links; its address is then null, which main
// tests before the call.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

// False means only that the file could not be opened: the target's return value is ignored, and
// count goes up once the target has returned.
bool replay_file(const std::string &path, int &count) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(f);
    // An empty file is replayed too, with size 0 and a data pointer that may be null.
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
    return true;
}

bool replay(const std::string &path, int &count) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "no such input: %s\n", path.c_str());
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        return replay_file(path, count);
    }
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool ok = true;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        // The leading-dot test skips hidden entries as well as "." and "..", which would otherwise
        // recurse without end.
        if (name != "." && name != ".." && name[0] != '.') {
            // The call stands before && so that an earlier failure does not keep later entries
            // from being replayed.
            ok = replay(path + "/" + name, count) && ok;
        }
    }
    closedir(dir);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    int count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        ok = replay(argv[i], count) && ok;
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    // Zero replayed inputs count as failure, so an empty directory cannot pass as a successful
    // test.
    return ok && count > 0 ? 0 : 1;
}
