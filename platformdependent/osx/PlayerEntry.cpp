// The player program: hands its arguments to the shell's process entry.
#include "platformdependent/osx/PlayerMain.h"

int main(int argc, char** argv)
{
    return PlayerMain(argc, argv);
}
