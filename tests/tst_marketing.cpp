/*
 * Checks the promoted-app table, the link opener and the clipboard copy without starting a
 * browser. A launcher that records addresses takes the browser's place and a log capture collects
 * the marketing lines; init empties both before each test row. The opener is judged by the two
 * records together: a refused address leaves one log line and no launch, an accepted one leaves a
 * launch and an empty log.
 */
#include "MarketingActions.h"
#include "PromotedApp.h"

#include "LogCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QTest>

#include <memory>

class TestMarketing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void appsAreThreeInDeclaredOrder();
    void landingPages_data();
    void landingPages();
    void openUrl_data();
    void openUrl();
    void copyToClipboardReplacesTheText();

private:
    QList<QUrl> m_opened;
    // What the recording launcher reports back. openUrl turns it to false halfway through a row,
    // and init sets it to true again for the next one.
    bool m_launcherAnswer = true;
    // The marketing area's lines, which are the only trace of a refused launch.
    std::unique_ptr<TestSupport::LogCapture> m_log;
};

void TestMarketing::initTestCase()
{
    m_log = std::make_unique<TestSupport::LogCapture>(QByteArrayList { "zellmark.marketing" });
    // Never a real browser from a test.
    MarketingActions::setLauncher([this](const QUrl &url) {
        m_opened.append(url);
        return m_launcherAnswer;
    });
}

void TestMarketing::cleanupTestCase()
{
    // The lambda from initTestCase captures this, so an empty launcher replaces it before the test
    // object goes.
    MarketingActions::setLauncher({});
    m_log.reset();
}

void TestMarketing::init()
{
    m_opened.clear();
    m_launcherAnswer = true;
    m_log->clear();
}

void TestMarketing::appsAreThreeInDeclaredOrder()
{
    const QList<PromotedAppInfo> &apps = PromotedApps::all();
    QCOMPARE(apps.size(), 3);
    QCOMPARE(apps.at(0).app, PromotedApp::cuecard);
    QCOMPARE(apps.at(1).app, PromotedApp::pollwick);
    QCOMPARE(apps.at(2).app, PromotedApp::clipwren);
    // Addresses are compared, not contents: info must return the entry of this very list, so a
    // second table with equal text would fail.
    for (const PromotedAppInfo &app : apps)
        QCOMPARE(&PromotedApps::info(app.app), &app);
    QVERIFY(MarketingUrls::tipJar().startsWith(QLatin1String("https://")));
    QVERIFY(QUrl(MarketingUrls::tipJar()).isValid());
}

void TestMarketing::landingPages_data()
{
    QTest::addColumn<PromotedApp>("app");
    for (const PromotedAppInfo &info : PromotedApps::all())
        QTest::newRow(qPrintable(info.displayName)) << info.app;
}

void TestMarketing::landingPages()
{
    QFETCH(PromotedApp, app);
    const PromotedAppInfo &info = PromotedApps::info(app);

    // The web site is an origin: the referral path follows it directly, without a doubled slash.
    const QUrl site(info.webSite);
    QCOMPARE(site.scheme(), QStringLiteral("https"));
    QVERIFY(site.path().isEmpty());
    QCOMPARE(MarketingUrls::forApp(app), info.webSite + QStringLiteral("/ZM"));
    QCOMPARE(QUrl(MarketingUrls::forApp(app)).path(), QStringLiteral("/ZM"));

    const QString shoutOutPrefix
        = QStringLiteral("Quick shout-out to ") + site.host() + QStringLiteral("/ZM - ");
    QVERIFY2(info.shoutOut.startsWith(shoutOutPrefix), qPrintable(info.shoutOut));
    QVERIFY(info.shoutOut.size() > shoutOutPrefix.size());
    QVERIFY(!info.displayName.isEmpty());
    QVERIFY(!info.description.isEmpty());

    // Distinct apps: each row must copy its own line and open its own page.
    QSet<QString> pages;
    QSet<QString> lines;
    for (const PromotedAppInfo &other : PromotedApps::all()) {
        pages.insert(MarketingUrls::forApp(other.app));
        lines.insert(other.shoutOut);
    }
    // A set drops duplicates, so two apps with the same address would leave 2 entries here instead
    // of 3.
    QCOMPARE(pages.size(), 3);
    QCOMPARE(lines.size(), 3);
}

void TestMarketing::openUrl_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("handedOn");

    QTest::newRow("https landing page") << MarketingUrls::forApp(PromotedApp::pollwick) << true;
    QTest::newRow("http download") << "http://127.0.0.1:8080/download/Zellmark-1.1.0-setup.exe" << true;
    QTest::newRow("upper-case scheme") << "HTTPS://example.com/x" << true;
    QTest::newRow("surrounding blanks") << "  https://example.com/x \n" << true;
    QTest::newRow("file") << "file:///C:/Windows/System32/calc.exe" << false;
    QTest::newRow("UNC path") << "\\\\server\\share\\setup.exe" << false;
    QTest::newRow("custom scheme") << "ms-settings:privacy" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("mailto") << "mailto:someone@example.com" << false;
    QTest::newRow("ftp") << "ftp://example.com/setup.exe" << false;
    QTest::newRow("relative") << "download/setup.exe" << false;
    QTest::newRow("scheme-relative") << "//example.com/setup.exe" << false;
    // A web scheme alone is not enough: QUrl reads "setup.exe" as the path here and the host stays
    // empty.
    QTest::newRow("http without host") << "http:setup.exe" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
}

void TestMarketing::openUrl()
{
    QFETCH(QString, address);
    QFETCH(bool, handedOn);

    const bool opened = MarketingActions::openUrl(address);
    if (!handedOn) {
        QVERIFY(!opened);
        QVERIFY(m_opened.isEmpty());
        // A launcher that answers false also makes openUrl return false, so the single log line is
        // what tells a refusal apart.
        QCOMPARE(m_log->lines().size(), 1);
        QVERIFY2(m_log->lines().constFirst().startsWith(QLatin1String("[Marketing] refused to open")),
            qPrintable(m_log->lines().constFirst()));
        return;
    }
    QVERIFY(opened);
    QCOMPARE(m_opened.size(), 1);
    // QUrl lower-cases the scheme on both sides, so the "HTTPS" row compares equal; trimmed covers
    // the row with blanks around the address.
    QCOMPARE(m_opened.constFirst(), QUrl(address.trimmed()));
    QVERIFY(m_log->lines().isEmpty());

    // The launcher's answer is the result.
    m_launcherAnswer = false;
    QVERIFY(!MarketingActions::openUrl(address));
    // The second entry shows that the address was handed on again, so the false came from the
    // launcher and not from a refusal.
    QCOMPARE(m_opened.size(), 2);
}

void TestMarketing::copyToClipboardReplacesTheText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString first = PromotedApps::info(PromotedApp::pollwick).shoutOut;
    const QString second = PromotedApps::info(PromotedApp::clipwren).shoutOut;

    QVERIFY(MarketingActions::copyToClipboard(first));
    QCOMPARE(clipboard->text(), first);
    // A different text is needed here: copying the first line twice could not show that the old
    // content is replaced.
    QVERIFY(MarketingActions::copyToClipboard(second));
    QCOMPARE(clipboard->text(), second);
    // Plain text only: nothing that a chat box could paste as markup.
    QVERIFY(!clipboard->mimeData()->hasHtml());
    QVERIFY(clipboard->mimeData()->hasText());
}

// The clipboard belongs to QGuiApplication, so this test needs the main function that creates one.
QTEST_MAIN(TestMarketing)
#include "tst_marketing.moc"
