#pragma once

#include <QByteArrayList>
#include <QStringList>
#include <QtGlobal>

namespace TestSupport {

// Keeps the messages logged under the given categories for as long as it lives. It installs its own message
// handler and restores the previous one when it goes, so captures nest but must end in reverse order.
class LogCapture
{
public:
    // What becomes of a kept line besides: passed on to the previous handler too, or kept only.
    enum class Forward { yes, no };

    // No categories: every message is kept.
    explicit LogCapture(QByteArrayList categories = {}, Forward forward = Forward::yes);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    bool containsStartingWith(const QString &prefix) const;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void deliver(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QByteArrayList m_categories;
    Forward m_forward;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
    LogCapture *m_outer = nullptr;
};

} // namespace TestSupport
