/*
 * Reads files below the test data folder, whose path is compiled in, and turns JSON bytes into
 * objects.
 */
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace TestSupport {

QByteArray readTestData(const QString &relativePath)
{
    const QString path = QStringLiteral(ZELLMARK_TEST_DATA_DIR "/") + relativePath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // qFail() only records the failure, so the return below is needed.
        QTest::qFail(
            qPrintable(QStringLiteral("cannot read the test data file ") + path), __FILE__, __LINE__);
        return {};
    }
    return file.readAll();
}

QJsonObject parseObject(const QByteArray &json)
{
    // Malformed JSON or a top-level array gives an empty object.
    return QJsonDocument::fromJson(json).object();
}

} // namespace TestSupport
