#include "FileLimit.h"

#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <climits>

class TestFileLimit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void softLimitIsRaisedToTheHardLimit();
};

void TestFileLimit::softLimitIsRaisedToTheHardLimit()
{
    rlimit before {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    // Lowered first (a process may always lower its soft limit), so that there is something to raise.
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    QVERIFY(raiseOpenFileLimit());
    rlimit after {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &after), 0);
    QCOMPARE(after.rlim_max, before.rlim_max);
#ifdef Q_OS_DARWIN
    QVERIFY(after.rlim_cur >= std::min<rlim_t>(before.rlim_max, OPEN_MAX));
#else
    QCOMPARE(after.rlim_cur, after.rlim_max);
#endif
    // Once raised, a second call has nothing to do.
    QVERIFY(raiseOpenFileLimit());
    rlimit again {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &again), 0);
    QCOMPARE(again.rlim_cur, after.rlim_cur);
}

QTEST_GUILESS_MAIN(TestFileLimit)
#include "tst_filelimit.moc"
