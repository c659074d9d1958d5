// camctlprobe: switches the camera control output of the camera input and
// waits for its change events, from a menu of single-key commands.
//
//   camctlprobe DEVICE      e.g. camctlprobe /dev/cco0
//
// A command is the first character of a word; the rest of the word is
// dropped. The end of the input ends the program as 'q' does.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// What is written to and read from the output's device.
struct kv_cco_state {
    unsigned char state;  // 0 off, 1 on
};

// What the wait-for-event request returns.
struct kv_cco_event {
    unsigned char event;  // bit 0: the output changed
    unsigned char state;  // the state after the change
};

const unsigned char KV_CCO_EVENT_CHANGED = 0x01;
const unsigned long KV_CCO_IOC_WAIT_EVENT = _IOR(0xE0, 0x21, struct kv_cco_event);
static_assert(sizeof(kv_cco_state) == 1 && sizeof(kv_cco_event) == 2, "the driver's records");
static_assert(_IOR(0xE0, 0x21, struct kv_cco_event) == 0x8002E021UL, "the driver's wait request");

const int kEvents = 10;

int dev = -1;

void usage()
{
    puts("Please specify device to test.");
    puts("e.g. camctlprobe /dev/cco0\n");
}

// The next command, or EOF at the end of the input: the first character of
// a line, white space skipped. The rest of that line is dropped, never run
// as more commands.
int read_command()
{
    int c;
    do {
        c = getchar();
    } while (c != EOF && isspace(c));
    if (c == EOF)
        return EOF;
    int rest;
    do {
        rest = getchar();
    } while (rest != EOF && rest != '\n');
    return c;
}

bool write_state(int p_Fd, unsigned char p_State)
{
    kv_cco_state s = {p_State};
    if (write(p_Fd, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) {
        puts("write operation returned error!");
        return false;
    }
    return true;
}

void print_state()
{
    kv_cco_state s;
    if (read(dev, &s, sizeof s) != static_cast<ssize_t>(sizeof s)) {
        puts("read operation returned error!");
        return;
    }
    if (s.state == 0)
        puts("current state: off");
    else if (s.state == 1)
        puts("current state: on");
    else
        puts("current state: unknown (error)");
}

// Switches the output once per second, ten times: on, off, on, ...
void *eventThread(void *p_Fd)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(p_Fd));
    unsigned char state = 1;
    for (int i = 0; i < kEvents; ++i) {
        sleep(1);
        write_state(fd, state);
        state ^= 1;
    }
    return nullptr;
}

void test_events()
{
    puts("Wait for 10 signals to receive");
    puts("<Ctrl>+<C> to kill");
    if (!write_state(dev, 0))
        return;
    pthread_t writer;
    if (pthread_create(&writer, nullptr, eventThread, reinterpret_cast<void *>(static_cast<intptr_t>(dev))) != 0) {
        puts("pthread_create() failed");
        return;
    }
    pthread_detach(writer);
    for (int n = 1; n <= kEvents; ++n) {
        kv_cco_event ev;
        if (ioctl(dev, KV_CCO_IOC_WAIT_EVENT, &ev) < 0) {
            puts("ioctl operation returned error!");
        } else {
            printf("event %d received: event=%s, state=%s\n", n,
                   (ev.event & KV_CCO_EVENT_CHANGED) ? "change" : "unknown (error)", ev.state != 0 ? "on" : "off");
        }
        fflush(stdout);
    }
}

void help()
{
    puts("h  - print help screen");
    puts("g  - get current output state");
    puts("1  - switch output on");
    puts("0  - switch output off");
    puts("e  - test event signaling");
    puts("q  - quit this program");
}

[[noreturn]] void quit()
{
    printf("Terminating!\n\n");
    close(dev);
    exit(0);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        usage();
        return 255;
    }
    dev = open(argv[1], O_RDWR);
    if (dev < 0) {
        usage();
        return 255;
    }

    for (;;) {
        printf("\nYou're in the main menu.\nType 'h' for available commands.\n> ");
        fflush(stdout);
        int c = read_command();
        putchar('\n');
        switch (c) {
        case '0':
            write_state(dev, 0);
            break;
        case '1':
            write_state(dev, 1);
            break;
        case 'g':
            print_state();
            break;
        case 'e':
            test_events();
            break;
        case 'h':
            help();
            break;
        case 'q':
        case EOF:
            quit();
        default:
            puts("invalid command");
            break;
        }
        fflush(stdout);
    }
}
