#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"
#include "ServedLog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>

class PlatformSimulator;

// YouTube's live chat as the browser's chat pop-out sees it: the pop-out page
// (GET /live_chat?is_popout=1&v=ID) carrying the first continuation token in its ytInitialData, and the
// continuation endpoint (POST /youtubei/v1/live_chat/get_live_chat?key=KEY&prettyPrint=false) that checks
// key, headers and body like the real one and answers with chat actions and the next token. Any 11-character
// video id is a live stream.
//
// Deterministic mode (tests): the answer depends only on the token sent, so a token sent twice gets the same
// actions again. Step k holds plain messages, paid message k of a fixed rotation (several currencies and
// stickers), a ticker repeating paid message k-1, and on every third step a replayed copy of it.
// Live mode (the zellmark-sim tool): a new paid message becomes due every few seconds of wall time.
//
// Paid message ids are "sim-<video id>-<n>": unique across streams, the same for the same message whenever
// it is served again. Faults come from the simulator's FaultPlan (endpoints youtube.page and youtube.poll);
// the enum setters below are the older way to put them there.
class YouTubeChatSim : public QObject
{
    Q_OBJECT
public:
    enum class Mode { deterministic, live };
    enum class PageFault {
        none,
        notFound,            // youtube.page:status=404
        noInitialData,       // youtube.page:nodata
        continuationMissing, // youtube.page:nocontinuation
        continuationEmpty,   // youtube.page:emptycontinuation
        initialDataNotJson,  // youtube.page:malformed
    };
    enum class PollFault {
        serverError,         // youtube.poll:status=N, the status given to scriptPollFault
        hang,                // youtube.poll:hang, never answers
        notJson,             // youtube.poll:malformed, a 200 with an HTML body
        drop,                // youtube.poll:drop, closes the connection without an answer
        wrongShapeId,        // youtube.poll:wrongkind=id, a paid renderer whose "id" is a number, between
                             // two good paid messages
        wrongShapeTimestamp, // youtube.poll:wrongkind=timestamp, the same with a numeric "timestampUsec"
    };

    YouTubeChatSim(PlatformSimulator &simulator, Mode mode);

    // Adds the module to the simulator's routes; the module becomes a child of the simulator.
    static YouTubeChatSim *install(PlatformSimulator &simulator, Mode mode = Mode::deterministic);

    // True when the request is one of this module's (it has then been answered, or will be).
    bool handle(const HttpRequest &request, HttpResponder *responder);

    // The key the endpoint accepts; when empty, any 39-character key.
    void setExpectedApiKey(const QString &key) { m_expectedKey = key; }
    // Every pop-out page gets the fault from now on (replacing the page faults in force).
    void setPageFault(PageFault fault);
    // The next `count` well-formed polls get the fault instead of their normal answer.
    void scriptPollFault(PollFault fault, int count = 1, int status = 503);
    // Every poll answer waits this long (to make polls overlap).
    void setResponseDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // Live mode: wall time between two paid messages of a stream, and how many new ones one answer holds
    // at most (the rest follow in the next answers).
    void setPaidInterval(std::chrono::milliseconds interval) { m_paidInterval = interval; }
    void setMaxPaidPerAnswer(int count) { m_maxPaidPerAnswer = qMax(1, count); }
    // The amount texts paid messages carry, in turn, in place of the rotation's ("KD 1.500", "IQD 1,000"),
    // to show the client amounts as YouTube writes them in other regions; empty: the rotation's own.
    void setAmounts(const QStringList &amounts) { m_amounts = amounts; }

    // Well-formed polls received (faulted ones included) and polls refused with 400/403.
    int pollCount() const { return m_polls; }
    int rejectedCount() const { return m_rejected; }
    // Ids of the well-formed paid messages served so far (sent in a complete answer), each once, in order
    // of first appearance.
    const QStringList &servedPaidIds() const { return m_servedIds; }

    // The pop-out page and a poll answer's JSON, as the module serves them (for tools and benchmarks).
    static QByteArray popoutPage(const QString &token, PageFault fault = PageFault::none);
    static QJsonObject pollResponse(const QJsonArray &actions, const QString &nextToken, bool timed);
    // Action builders.
    static QJsonObject textMessageAction(
        const QString &id, const QString &author, const QString &text, qint64 timestampUsec);
    // Paid message or sticker number `index` of the rotation, with the given id.
    static QJsonObject paidRenderer(int index, const QString &id, qint64 timestampUsec);
    static bool isStickerIndex(int index);
    static QJsonObject chatItemAction(const QJsonObject &renderer, bool sticker);
    static QJsonObject tickerAction(const QJsonObject &renderer, bool sticker);
    static QJsonObject replayAction(const QJsonArray &actions);

private:
    struct TokenInfo
    {
        QString videoId;
        int step = 0; // deterministic: step number; live: index of the next paid message
    };
    // A poll answer's body and the paid messages in it.
    struct PollAnswer
    {
        QByteArray body;
        QList<ServedMessage> paid;
    };

    void servePopout(const HttpRequest &request, HttpResponder *responder);
    void servePoll(const HttpRequest &request, HttpResponder *responder);
    // Empty when the request is acceptable, else the status and message of the refusal.
    std::pair<int, QString> checkPoll(const HttpRequest &request, TokenInfo *info) const;
    // `wrongKind`: empty, or the member ("id", "timestamp") of a paid renderer to send with the wrong kind.
    PollAnswer answerFor(const TokenInfo &info, const QString &wrongKind);
    QString issueToken(const QString &videoId, int step);
    QJsonObject paidFor(const QString &videoId, int index, qint64 timestampUsec, QList<ServedMessage> *paid);
    void recordServed(const QList<ServedMessage> &paid);

    PlatformSimulator &m_simulator;
    Mode m_mode;
    QString m_expectedKey;
    std::chrono::milliseconds m_delay { 0 };
    std::chrono::milliseconds m_paidInterval { 3000 };
    int m_maxPaidPerAnswer = 5;
    QStringList m_amounts;
    QElapsedTimer m_clock;
    QHash<QString, TokenInfo> m_tokens;
    int m_serial = 0;
    int m_polls = 0;
    int m_rejected = 0;
    QStringList m_servedIds;
    QSet<QString> m_servedSet;
};
