// romsweep: writes a counting pattern to every block of the EEPROM's user
// area, reads it back and compares it, then erases the whole area to 0xFF.
//
// The device stream is unbuffered, so that every block's write or read
// reaches the device at once and its failure is reported for that block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const char kDevice[] = "/dev/eeprom0";
const int kBlockSize = 56;
const int kBlocks = 512;  // 28672 bytes

unsigned char block[kBlockSize];

long offset_of(int p_Block) { return static_cast<long>(p_Block) * kBlockSize; }

void *address_of(int p_Block) { return reinterpret_cast<void *>(static_cast<uintptr_t>(offset_of(p_Block))); }

[[noreturn]] void fail_block(FILE *p_Dev, const char *p_What, int p_Block)
{
    fclose(p_Dev);
    printf("romsweep failed: cannot %s block %d at address %p\n", p_What, p_Block, address_of(p_Block));
    exit(1);
}

void seek_block(FILE *p_Dev, int p_Block)
{
    if (fseek(p_Dev, offset_of(p_Block), SEEK_SET) != 0)
        fail_block(p_Dev, "seek", p_Block);
}

void dot()
{
    putchar('.');
    fflush(stdout);
}

// Writes the buffer to every block.
void write_blocks(FILE *p_Dev)
{
    for (int b = 0; b < kBlocks; ++b) {
        seek_block(p_Dev, b);
        if (fwrite(block, 1, kBlockSize, p_Dev) != static_cast<size_t>(kBlockSize))
            fail_block(p_Dev, "write", b);
        dot();
    }
    putchar('\n');
}

// Reads every block back and compares it with the pattern 0, 1, 2 ...
void verify_blocks(FILE *p_Dev)
{
    for (int b = 0; b < kBlocks; ++b) {
        seek_block(p_Dev, b);
        if (fread(block, 1, kBlockSize, p_Dev) != static_cast<size_t>(kBlockSize))
            fail_block(p_Dev, "read", b);
        for (int k = 0; k < kBlockSize; ++k) {
            if (block[k] != k) {
                fclose(p_Dev);
                printf("romsweep failed: data differs from written data: w:%X r:%X\n", static_cast<unsigned>(k),
                       static_cast<unsigned>(block[k]));
                exit(1);
            }
        }
        dot();
    }
    putchar('\n');
}

void announce(const char *p_Step)
{
    fputs(p_Step, stdout);
    fflush(stdout);
}

}  // namespace

int main()
{
    puts("romsweep started");
    printf("processing eeprom device %s ...\n", kDevice);

    FILE *dev = fopen(kDevice, "r+");
    if (dev == nullptr) {
        puts("romsweep failed: cannot open eeprom device file");
        return 1;
    }
    setvbuf(dev, nullptr, _IONBF, 0);

    for (int k = 0; k < kBlockSize; ++k)
        block[k] = static_cast<unsigned char>(k);
    announce("writing data");
    write_blocks(dev);

    announce("reading data");
    verify_blocks(dev);

    for (int k = 0; k < kBlockSize; ++k)
        block[k] = 0xFF;
    announce("formating EEPROM");
    write_blocks(dev);

    if (fclose(dev) != 0) {
        puts("romsweep failed: cannot close eeprom device file");
        return 1;
    }
    puts("romsweep successful");
    return 0;
}
