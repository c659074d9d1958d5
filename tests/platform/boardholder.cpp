// A harness program that makes boards outside a GoogleTest test, as a
// benchmark does: it lays a board, writes a file of its own on it and
// prints the board's folder; when a line (or the end) comes on its input
// it says whether its file is still there ("kept" or "lost") and ends.
#include "board.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main()
{
    const std::string mine = "board of process " + std::to_string(getpid()) + "\n";
    simboard::Board board;
    board.write_file("/opt/holder", mine);
    std::printf("%s\n", board.dir().c_str());
    std::fflush(stdout);
    std::getchar();
    const bool kept = board.read_file("/opt/holder") == mine;
    std::printf("%s\n", kept ? "kept" : "lost");
    return kept ? 0 : 1;
}
