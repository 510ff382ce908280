#include "RetryBackoff.h"

#include <QSet>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::vector<qint64>)

class TestRetryBackoff : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waits_data();
    void waits();
    void jitterStaysWithinItsBounds();
    void secondsText_data();
    void secondsText();
};

void TestRetryBackoff::waits_data()
{
    QTest::addColumn<double>("random");
    QTest::addColumn<std::vector<qint64>>("waits"); // milliseconds

    // The random number decides how much of the nominal wait (2 s doubling up to 60 s) is taken off: none at
    // 0, up to a fifth towards 1.
    QTest::newRow("no jitter drawn") << 0.0
                                     << std::vector<qint64> { 2000, 4000, 8000, 16000, 32000, 60000, 60000 };
    QTest::newRow("half the jitter") << 0.5
                                     << std::vector<qint64> { 1800, 3600, 7200, 14400, 28800, 54000, 54000 };
    QTest::newRow("nearly all the jitter")
        << 0.999999 << std::vector<qint64> { 1600, 3200, 6400, 12800, 25600, 48000, 48000 };
}

void TestRetryBackoff::waits()
{
    QFETCH(double, random);
    QFETCH(std::vector<qint64>, waits);

    RetryBackoff backoff({}, [random] { return random; });
    for (std::size_t index = 0; index < waits.size(); ++index) {
        QCOMPARE(backoff.tries(), int(index));
        QCOMPARE(backoff.next().count(), waits.at(index));
    }
    // It stays at the maximum for as long as it is asked.
    for (int more = 0; more < 100; ++more)
        QCOMPARE(backoff.next().count(), waits.back());
}

void TestRetryBackoff::jitterStaysWithinItsBounds()
{
    // The process's own random numbers: every wait lies within a fifth below its nominal wait, and they
    // are not all the same.
    RetryBackoff backoff;
    QSet<qint64> firstWaits;
    for (int client = 0; client < 200; ++client) {
        RetryBackoff fresh;
        const qint64 wait = fresh.next().count();
        QVERIFY2(wait >= 1600 && wait <= 2000, qPrintable(QString::number(wait)));
        firstWaits.insert(wait);
    }
    QVERIFY(firstWaits.size() > 10);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const qint64 nominal = backoff.nominal().count();
        const qint64 wait = backoff.next().count();
        QVERIFY(wait >= nominal * 4 / 5 && wait <= nominal);
        QVERIFY(wait <= 60000);
    }

    // Test-sized intervals keep their shape; a wait is never zero.
    RetryBackoff small({ .initialDelay = 10ms, .maxDelay = 50ms, .jitter = 1.0 }, [] { return 0.999999; });
    QCOMPARE(small.next(), 1ms);
    QCOMPARE(small.nominal(), 20ms);
    RetryBackoff steady({ .initialDelay = 10ms, .maxDelay = 50ms, .jitter = 0.0 });
    QList<qint64> waits;
    for (int attempt = 0; attempt < 5; ++attempt)
        waits.append(steady.next().count());
    QCOMPARE(waits, (QList<qint64> { 10, 20, 40, 50, 50 }));
}

void TestRetryBackoff::secondsText_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("below a second") << qint64(20) << "1s";
    QTest::newRow("a second") << qint64(1000) << "1s";
    QTest::newRow("rounded up") << qint64(1001) << "2s";
    QTest::newRow("jittered four seconds") << qint64(3700) << "4s";
    QTest::newRow("the maximum") << qint64(60000) << "60s";
}

void TestRetryBackoff::secondsText()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(RetryBackoff::secondsText(std::chrono::milliseconds(milliseconds)), text);
}

QTEST_GUILESS_MAIN(TestRetryBackoff)
#include "tst_retrybackoff.moc"
