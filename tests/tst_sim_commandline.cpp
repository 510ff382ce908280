/*
 * Runs the built program once per table row and checks its exit code and both output streams.
 * commandLine_data fills the table, and Qt Test then calls commandLine for each row, which fetches
 * the columns by name. Every row starts its own process, so nothing carries over from one row to
 * the next.
 */
#include "Version.h"

#include <QProcess>
#include <QTest>

// zellmark-sim's command line, run as a user would: help and version on standard output, bad usage with the
// usage on standard error and exit code 2.
class TestSimCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
};

void TestSimCommandLine::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The first line of each stream; an empty text means the stream stays empty.
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const auto arguments = [](std::initializer_list<const char *> items) {
        QStringList list;
        for (const char *item : items)
            list.append(QString::fromLatin1(item));
        return list;
    };
    // Named as it was started, as GNU programs do.
    const QString usage = QStringLiteral("Usage: " ZELLMARK_SIM_PATH " [options]");
    // Adjacent literals are joined at compile time, so both macros must expand to string literals.
    const QString version = QStringLiteral("zellmark-sim " ZELLMARK_VERSION_TEXT);
    QTest::newRow("help") << arguments({ "--help" }) << 0 << usage << QString();
    QTest::newRow("short help") << arguments({ "-h" }) << 0 << usage << QString();
    QTest::newRow("version") << arguments({ "--version" }) << 0 << version << QString();
    QTest::newRow("short version") << arguments({ "-v" }) << 0 << version << QString();
    QTest::newRow("unknown option") << arguments({ "--frobnicate" }) << 2 << QString()
                                    << QStringLiteral("zellmark-sim: Unknown option 'frobnicate'.");
    QTest::newRow("option without its value") << arguments(
        { "--port" }) << 2 << QString() << QStringLiteral("zellmark-sim: Missing value after '--port'.");
    QTest::newRow("port out of range")
        << arguments({ "--port", "70000" }) << 2 << QString() << QStringLiteral("zellmark-sim: invalid port");
}

void TestSimCommandLine::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QProcess sim;
    sim.start(QStringLiteral(ZELLMARK_SIM_PATH), arguments);
    // False on a timeout and also when the program could not be started; errorString tells which.
    QVERIFY2(sim.waitForFinished(60000), qPrintable(sim.errorString()));
    const QString standardOut = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QString standardErr = QString::fromLocal8Bit(sim.readAllStandardError());
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QVERIFY2(sim.exitCode() == exitCode, qPrintable(standardErr));
    // Section 0 to 0 is the text before the first newline, so the usage lines that follow are not
    // compared.
    QCOMPARE(standardOut.section(QLatin1Char('\n'), 0, 0), out);
    QCOMPARE(standardErr.section(QLatin1Char('\n'), 0, 0), err);
    // A stream holding "\nabc" has an empty first line too, so emptiness is compared on its own.
    QCOMPARE(standardOut.isEmpty(), out.isEmpty());
    QCOMPARE(standardErr.isEmpty(), err.isEmpty());
}

QTEST_GUILESS_MAIN(TestSimCommandLine)
#include "tst_sim_commandline.moc"
