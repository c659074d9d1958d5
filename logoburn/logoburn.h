// logoburn: replaces the boot logo of the terminal.
//
// The image is converted to the boot loader's raw logo format at the size
// of the display ("/tmp/bl.raw": no header, rows from the top, pixels from
// the left, 3 bytes each: red, green, blue) and written to the NAND
// partition named "nand.bootlogo" with the system's flash utilities.
#pragma once

#include <QImage>

#include <cstdio>

// The raw logo file.
#define RAW_IMAGE_FILE "/tmp/bl.raw"

// One instance, owned by main for the run.
struct app_data_t {
    int force;          // -f: an image of another size is accepted
    int keep;           // -k: the raw file stays after flashing
    char mtd_part[10];  // MTD device of the logo partition, for example "mtd3"
    unsigned mtd_size;  // size of the logo partition in bytes
    unsigned fb_width;  // visible resolution of the display
    unsigned fb_height;
    char *image_name;   // path of the image file
    QImage image_data;  // the loaded image
    // Bytes nandwrite programs at a time, the flash page. Where the kernel
    // gives no page, the erase block of a partition of whole erase blocks
    // (which is whole pages whatever the page); 0 when it is not known.
    unsigned mtd_page;
};

// Each returns 0 on success and -1 on failure, after printing its line.
int scan_parameters(int argc, char **argv, app_data_t *app);
int get_mtd_partition(app_data_t *app);
// The partition table's lines from an opened file: the step of
// get_mtd_partition after it has opened "/proc/mtd".
int read_mtd_partition(FILE *table, app_data_t *app);
int get_fb_parameters(app_data_t *app);
int load_image(app_data_t *app);
int store_image(app_data_t *app);
