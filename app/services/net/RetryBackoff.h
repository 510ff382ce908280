#pragma once

#include <QString>

#include <chrono>
#include <functional>

// How long a client waits before it tries again to start: the first wait, the longest, and how much of
// each wait is taken off at random.
struct RetryBackoffOptions
{
    std::chrono::milliseconds initialDelay { 2000 };
    std::chrono::milliseconds maxDelay { 60000 };
    // Each wait is shortened by up to this fraction of it, at random, so that clients that failed together
    // (a platform's outage, the network coming back) do not all try again at the same moment.
    double jitter = 0.2;
};

// Exponential backoff with jitter: the nominal wait starts at initialDelay and doubles after every try, up
// to maxDelay; each wait handed out lies between (1 - jitter) times the nominal wait and the nominal wait.
class RetryBackoff
{
public:
    // A number in [0, 1), uniformly distributed; the process's random generator when not given.
    using Random = std::function<double()>;

    explicit RetryBackoff(RetryBackoffOptions options = {}, Random random = {});

    // The wait before the next try; each call moves on to the next, doubled, nominal wait.
    std::chrono::milliseconds next();
    // The nominal wait the next call starts from, without jitter.
    std::chrono::milliseconds nominal() const { return m_nominal; }
    // Tries counted so far (calls of next()).
    int tries() const { return m_tries; }

    // "4s": a wait as the status notes give it, in whole seconds rounded up (at least 1).
    static QString secondsText(std::chrono::milliseconds wait);

private:
    RetryBackoffOptions m_options;
    Random m_random;
    std::chrono::milliseconds m_nominal;
    int m_tries = 0;
};
