// A harmless child process for tests: sleeps for the seconds given (60 by default) and ends.
// Copied as "Photoshop.exe", it stands in for a running Photoshop.

#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
