// zt-account-lockholder DIRECTORY FILE: takes the account lock file FILE in DIRECTORY (once, no
// wait), prints "locked" or "busy", and holds it until its standard input closes.

#include "account/accountlock.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    ztaccount::AccountLock lock(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    const bool locked = lock.tryLock();
    std::printf("%s\n", locked ? "locked" : "busy");
    std::fflush(stdout);
    if (!locked)
        return 1;
    char buffer[256];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}
