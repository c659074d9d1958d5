// logoburn [-f] [-k] <image>: writes a new boot logo.
#include "logoburn.h"

#include <cstdio>
#include <unistd.h>

namespace {

void print_syntax()
{
    std::printf("logoburn syntax:\n");
    std::printf("  logoburn [-f] [-k] <image>\n");
    std::printf("        -f      force image to be used as bootlogo, even if image\n");
    std::printf("                dimension does not fit Framebuffer dimension.\n");
    std::printf("        -k      keep the converted raw image instead of deleting it\n");
    std::printf("                after flashing. The raw image will be stored as\n");
    std::printf("                %s.\n", RAW_IMAGE_FILE);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Value-initialised, so sizes start at 0 and pointers at null.
    app_data_t app{};
    if (scan_parameters(argc, argv, &app) != 0) {
        print_syntax();
        return 1;
    }
    // The order matters: load_image compares the image with the display size read before it, and
    // store_image needs the results of all three. The chain stops at the first failure, so the
    // partition is not erased unless the earlier steps succeeded.
    if (get_mtd_partition(&app) != 0 || get_fb_parameters(&app) != 0 || load_image(&app) != 0 ||
        store_image(&app) != 0)
        return 1;
    sync();
    std::printf("bootlogo changed successfully\n");
    return 0;
}
