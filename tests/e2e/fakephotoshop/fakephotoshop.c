/* Stands in for Photoshop.exe: a real Windows program whose version resource tells which
   Photoshop it is. Given a number of seconds it stays that long, to be seen running. */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv)
{
    if (argc > 1)
        Sleep((DWORD)atoi(argv[1]) * 1000);
    return 0;
}
