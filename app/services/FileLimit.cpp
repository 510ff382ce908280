#include "FileLimit.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#ifdef Q_OS_DARWIN
#include <climits>
#endif
#endif

bool raiseOpenFileLimit()
{
#ifdef Q_OS_UNIX
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    rlim_t wanted = limit.rlim_max;
#ifdef Q_OS_DARWIN
    // macOS reports an unlimited hard limit but refuses a soft one above OPEN_MAX.
    if (wanted == RLIM_INFINITY || wanted > rlim_t(OPEN_MAX))
        wanted = OPEN_MAX;
#endif
    if (limit.rlim_cur >= wanted)
        return true;
    limit.rlim_cur = wanted;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
    return true;
#endif
}
