#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The test data of tests/data/. Built with the tests only: a missing file fails the test through QtTest.
namespace TestSupport {

// A file of tests/data/, e.g. "youtube/live_chat_popout_page_2023_zh_tw.html". A file that cannot be read
// fails the calling test (which goes on with an empty array, so it can never pass on it).
QByteArray readTestData(const QString &relativePath);
QJsonObject parseObject(const QByteArray &json);

} // namespace TestSupport
