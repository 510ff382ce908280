#include "RetryBackoff.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

RetryBackoff::RetryBackoff(RetryBackoffOptions options, Random random)
    : m_options(options)
    , m_random(
          random ? std::move(random) : Random([] { return QRandomGenerator::global()->generateDouble(); }))
    , m_nominal(std::max(std::chrono::milliseconds(1), std::min(options.initialDelay, options.maxDelay)))
{ }

std::chrono::milliseconds RetryBackoff::next()
{
    const std::chrono::milliseconds nominal = m_nominal;
    const double jitter = std::clamp(m_options.jitter, 0.0, 1.0);
    const double random = std::clamp(m_random(), 0.0, 1.0);
    const auto wait = std::chrono::milliseconds(
        std::llround(static_cast<double>(nominal.count()) * (1.0 - jitter * random)));
    ++m_tries;
    // Doubled without overflow: once at the maximum it stays there.
    m_nominal = nominal >= m_options.maxDelay / 2 ? std::max(m_options.maxDelay, std::chrono::milliseconds(1))
                                                  : nominal * 2;
    return std::max(wait, std::chrono::milliseconds(1));
}

QString RetryBackoff::secondsText(std::chrono::milliseconds wait)
{
    const qint64 seconds = std::max<qint64>(1, (wait.count() + 999) / 1000);
    return QString::number(seconds) + QLatin1Char('s');
}
