#include "MorphProtocol.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A client that goes away shows as a failed write, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    return morph::morphanMain(argc, argv);
}
