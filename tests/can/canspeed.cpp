// canspeed IFACE KBIT: sets an interface's bit rate with the CAN bus
// library and prints the result.
#include "libcan_daemons.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: canspeed IFACE KBIT\n");
        return 2;
    }
    std::printf("libcand_set_speed: %d\n", libcand_set_speed(std::atoi(argv[1]), std::atoi(argv[2])));
    return 0;
}
