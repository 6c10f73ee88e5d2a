#include "cli/cli.h"

int main(int argc, char **argv) {
    host_exit(voxen_main(argc, argv));
}
