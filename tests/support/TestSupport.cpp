#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

namespace TestSupport {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(path));
        return {};
    }
    return file.readAll();
}

} // namespace

QByteArray readTestData(const QString &relativePath)
{
    return readFile(QStringLiteral(ZELLMARK_TEST_DATA_DIR "/") + relativePath);
}

QByteArray readSharedFixture(const QString &relativePath)
{
    return readFile(QStringLiteral(ZELLMARK_SHARED_FIXTURES_DIR "/") + relativePath);
}

QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace TestSupport
