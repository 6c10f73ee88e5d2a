/*
 * Runs voxen_main on the arguments and hands its exit status to host_exit.
 */
#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    host_exit(voxen_main(argc, argv));
}
