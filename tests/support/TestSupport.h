#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Helpers shared by the test executables.
namespace TestSupport {

// A file from tests/data/ (fails the calling test when missing).
QByteArray readTestData(const QString &relativePath);
// A real capture from the shared fixtures folder, e.g.
// "youtube/pytchat_get_live_chat_2019_superchat_jpy_ticker.json".
QByteArray readSharedFixture(const QString &relativePath);
QJsonObject parseObject(const QByteArray &json);

} // namespace TestSupport
