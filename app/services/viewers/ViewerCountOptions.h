#pragma once

#include "Config.h"

#include <QString>

#include <chrono>

// How the viewer-count pollers reach YouTube and how often. Tests shorten the times to milliseconds and
// point the origin at a local server.
struct ViewerCountOptions
{
    QString youtubeOrigin = Config::current().youtubeOrigin;
    // The Cookie header of the watch page requests (see Config); empty: none.
    QString consentCookie = Config::current().youtubeConsentCookie;
    std::chrono::milliseconds interval { std::chrono::seconds(60) };
    // For the whole exchange, body included.
    std::chrono::milliseconds requestTimeout { std::chrono::seconds(10) };
};
