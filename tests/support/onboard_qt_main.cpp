// main() of the Qt test programs that run on the simulated board only:
// they read and write the board's /opt.
#include "logicaldpi.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// fontconfig, which Qt's widgets load, keeps caches of its own for the
// life of the process: not leaks of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace {

// True when /opt is the board's own folder.
bool onBoard()
{
    const char *board = std::getenv("SIMBOARD_DIR");
    if (board == nullptr)
        return false;
    struct stat opt {}, boardOpt {};
    return stat("/opt", &opt) == 0 && stat((std::string(board) + "/root/opt").c_str(), &boardOpt) == 0 &&
           opt.st_dev == boardOpt.st_dev && opt.st_ino == boardOpt.st_ino;
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests) && !onBoard()) {
        std::fprintf(stderr, "%s writes /opt: run it on the simulated board (ctest does)\n", argv[0]);
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps its runtime files in a private folder of the board's /run,
    // as on the simulated terminal (scripts/simulate), not in the /tmp it
    // would otherwise choose, saying so at every start.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && onBoard()) {
        const std::string runtime = "/run/user/" + std::to_string(geteuid());
        mkdir("/run/user", 0755);
        if (mkdir(runtime.c_str(), 0700) == 0 || errno == EEXIST)
            qputenv("XDG_RUNTIME_DIR", runtime.c_str());
    }
    // Never destroyed: Qt 5.15's offscreen platform loses its screen objects
    // when the application object goes, which the leak checker would report
    // against every test. Kept alive, they stay reachable.
    // The screen as mzrviewer sets it up: one point is one pixel.
    logicalDpi::fix();
    static int appArgc = argc;
    static QApplication *app = new QApplication(appArgc, argv);
    (void)app;
    return RUN_ALL_TESTS();
}
