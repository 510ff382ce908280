#include "LogCapture.h"

#include <algorithm>

namespace TestSupport {

namespace {

// The innermost live capture; the handler has no other way to find it.
LogCapture *g_current = nullptr;

} // namespace

LogCapture::LogCapture(QByteArrayList categories, Forward forward)
    : m_categories(std::move(categories))
    , m_forward(forward)
    , m_outer(g_current)
{
    g_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    g_current = m_outer;
}

bool LogCapture::containsStartingWith(const QString &prefix) const
{
    return std::any_of(
        m_lines.cbegin(), m_lines.cend(), [&](const QString &line) { return line.startsWith(prefix); });
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_current)
        g_current->deliver(type, context, message);
}

void LogCapture::deliver(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool kept
        = m_categories.isEmpty() || (context.category && m_categories.contains(QByteArray(context.category)));
    if (kept)
        m_lines.append(message);
    if (kept && m_forward == Forward::no)
        return;
    // An outer capture's handler is this same function, so the outer capture is called directly.
    if (m_outer)
        m_outer->deliver(type, context, message);
    else if (m_previous)
        m_previous(type, context, message);
}

} // namespace TestSupport
