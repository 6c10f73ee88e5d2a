// Fuzz target: the whole run on an arbitrary image, in every listing layout
// and both extraction modes (the prompt answered "y"), with and without long
// names (/n). After each extraction
// nothing may exist outside the private output directory, nothing inside it
// may be a symlink, and every run must end normally or by a guarded exit.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "fuzz_exit.h"
#include "guarded/exit_codes.h"
#include "platform/platform.h"

namespace {

std::string root;
std::string out_dir;
int root_fd = -1;
int start_fd = -1;

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    chmod(path, 0700);
    return remove(path);
}

void remove_tree(const std::string &path) {
    nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Anything but the image and the output tree, or a symlink anywhere, is a
// byte written where the user did not ask for it.
int check_entry(const char *path, const struct stat *st, int type, struct FTW *) {
    std::string p = path;
    bool inside = p == root || p == root + "/img.dsk" || p == out_dir ||
                  p.compare(0, out_dir.size() + 1, out_dir + "/") == 0;
    if (!inside || type == FTW_SL || type == FTW_SLN || S_ISLNK(st->st_mode)) {
        std::fprintf(stderr, "written outside the output directory: %s\n", path);
        std::abort();
    }
    return 0;
}

void feed_yes() {
    int fds[2];
    if (pipe(fds) != 0) {
        std::abort();
    }
    // More answers than any image has directories to create.
    static const std::string yes(8192, 'y');
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    ssize_t ignored = write(fds[1], yes.data(), yes.size());
    (void)ignored;
    close(fds[1]);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
}

bool is_known_exit(int code) {
    return std::find(std::begin(EXIT_CODES), std::end(EXIT_CODES), code) != std::end(EXIT_CODES);
}

void run_once(std::initializer_list<const char *> words) {
    char storage[4][16];
    char *argv[6];
    int argc = 0;
    argv[argc++] = const_cast<char *>("voxen");
    for (const char *w : words) {
        std::snprintf(storage[argc - 1], sizeof storage[0], "%s", w);
        argv[argc] = storage[argc - 1];
        ++argc;
    }
    argv[argc] = nullptr;
    int code;
    try {
        code = voxen_main(argc, argv);
        con_close();
        release_run_resources();
    } catch (const FuzzExit &e) {
        code = e.code;
    }
    if (!is_known_exit(code)) {
        std::fprintf(stderr, "unknown exit code %d\n", code);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("LC_ALL", "C", 1);
    char pattern[] = "/tmp/voxen-fuzz-XXXXXX";
    const char *tmp = mkdtemp(pattern);
    if (tmp == nullptr) {
        std::abort();
    }
    root = tmp;
    out_dir = root + "/out";
    // Each input runs inside the private directory; libFuzzer's own paths
    // stay relative to where it was started.
    root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    start_fd = open(".", O_RDONLY | O_DIRECTORY);
    if (root_fd < 0 || start_fd < 0) {
        std::abort();
    }
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    std::atexit([] { remove_tree(root); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (fchdir(root_fd) != 0) {
        std::abort();
    }
    FILE *image = std::fopen("img.dsk", "wb");
    if (image == nullptr) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, image) != size) {
        std::abort();
    }
    std::fclose(image);

    run_once({"l", "img.dsk"});
    run_once({"l", "img.dsk", "/x"});
    run_once({"l", "img.dsk", "/w"});
    run_once({"l", "img.dsk", "/e"});
    // With long names: the slots are read, and names from them may become
    // files and directories.
    run_once({"l", "img.dsk", "/n"});
    run_once({"l", "img.dsk", "/x", "/n"});
    run_once({"l", "img.dsk", "/w", "/n"});
    for (bool long_names : {false, true}) {
        for (const char *command : {"e", "x"}) {
            feed_yes();
            if (long_names) {
                run_once({command, "img.dsk", "out/", "/n"});
            } else {
                run_once({command, "img.dsk", "out/"});
            }
            nftw(root.c_str(), check_entry, 16, FTW_PHYS);
            remove_tree(out_dir);
        }
    }
    if (fchdir(start_fd) != 0) {
        std::abort();
    }
    return 0;
}
