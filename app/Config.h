#pragma once

#include <QString>

// The fixed configuration of the application: the platforms' addresses and host names, the YouTube web
// client's API key and the maker's web site. The defaults are the real values. For development and the
// tests, each origin, the key and the consent cookie can be overridden by an environment variable
// (ZELLMARK_YOUTUBE_ORIGIN, ZELLMARK_YOUTUBE_API_KEY, ZELLMARK_YOUTUBE_CONSENT_COOKIE,
// ZELLMARK_RUMBLE_ORIGIN, ZELLMARK_RUMBLE_CHAT_ORIGIN, ZELLMARK_RUMBLE_WN_ORIGIN, ZELLMARK_UPDATE_ORIGIN);
// overridden origins may be plain http://127.0.0.1:PORT.
struct Config
{
    // Origins are scheme and host (and port), never a trailing slash.
    QString youtubeOrigin = QStringLiteral("https://www.youtube.com");
    // The public key YouTube's own web client sends to the live-chat endpoint; a setting, not a secret.
    QString youtubeApiKey = QStringLiteral("AIzaSyAO_FJ2SlqU8Q4STEHLGCilw_Y9_11qcW8");
    // The Cookie header of YouTube's page requests (the chat pop-out page, the watch page): the answer
    // "reject all" gives to YouTube's cookie-consent question, which visitors from the EU and the UK are
    // asked before any page. Without it those visitors get the consent interstitial instead of the page.
    // Empty: no Cookie header.
    QString youtubeConsentCookie = QStringLiteral("SOCS=CAI");
    // Pasted stream addresses are accepted on these hosts and their subdomains only.
    QString youtubeMainDomain = QStringLiteral("youtube.com");
    QString youtubeShortHost = QStringLiteral("youtu.be");

    QString rumbleDomain = QStringLiteral("rumble.com");
    QString rumbleOrigin = QStringLiteral("https://rumble.com");
    QString rumbleChatOrigin = QStringLiteral("https://web7.rumble.com");
    QString rumbleWatchingNowOrigin = QStringLiteral("https://wn0.rumble.com");
    // Host of any of Rumble's numbered watching-now servers, as a regular-expression fragment.
    QString rumbleWatchingNowHostPattern = QStringLiteral("wn[0-9]\\.rumble\\.com");
    // Set when ZELLMARK_RUMBLE_ORIGIN overrides the web origin: pasted rumble.com pages are then fetched
    // from the override, path and query kept.
    bool rumbleOriginOverridden = false;

    QString updateOrigin = QStringLiteral("https://zellmark.ardenvale.com");

    // The defaults with the environment's overrides applied.
    static Config fromEnvironment();
    // The process's configuration, read from the environment once; each override is logged once then.
    static const Config &current();
    // For tests: replaces the process's configuration.
    static void setCurrent(const Config &config);
};
