#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"

#include <QString>

#include <functional>

// YouTube's cookie-consent interstitial as a visitor from the EU or the UK meets it on youtube.com pages
// when the request carries no consent cookie. It comes in two forms:
//   redirect  302 to the consent host's "/m?continue=<the page asked for>&gl=...", which a client must not
//             follow; the simulator's consent host is a name that never resolves, so one that does goes
//             nowhere
//   page      200 with the "Before you continue to YouTube" page: two forms posting to the consent host's
//             "/save" with hidden inputs, and no ytInitialData
// A request passes when its Cookie header holds SOCS with a value (what readers send: "SOCS=CAI") or a
// CONSENT cookie that starts with "YES+".
namespace ConsentWall {

// The consent host of both forms. The real one is consent.youtube.com; ".invalid" never resolves.
inline constexpr char Host[] = "consent.youtube.invalid";

bool hasConsent(const HttpRequest &request);
// For FaultPlan::take: a consent fault passes over a request that carries consent.
std::function<bool(const FaultSpec &)> appliesTo(const HttpRequest &request);

// Answers with the interstitial in the form named "redirect" or "page", for the page the request asked for.
void answer(const QString &form, const HttpRequest &request, HttpResponder *responder);

QByteArray redirectLocation(const HttpRequest &request);
QByteArray page(const HttpRequest &request);

} // namespace ConsentWall
