#pragma once

#include "HttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>

#include <variant>

class PlatformSimulator;

// How the simulated Rumble chat behaves; the defaults suit the zellmark-sim tool, tests shorten them.
struct RumbleSimOptions
{
    int eventIntervalMs = 1000;                  // between two messages events
    int chatPerEvent = 3;                        // plain chat messages in each messages event
    int rantEvery = 4;                           // every n-th messages event carries a rant (0: never)
    int eventsPerConnection = 60;                // the stream closes after so many messages events (0: never)
    int recentMessages = 10;                     // chat repeated by the init event of a new connection
    int viewerRedirects = 1;                     // watching-now hops before the answer
    bool viewerCountAsReal = false;              // 1234.0 rather than 1234
    bool viewerCountUnderViewerCountKey = false; // "viewer_count" rather than "num_watching_now"
};

// Rumble as the chat client sees it: stream pages (any "/v<slug>-title.html" address and "/chat/popup/<n>"),
// the chat's event stream ("/chat/api/chat/<fid>/stream") and the watching-now service ("/service.php").
// The stream sends an init event (users, rant tiers, the recent chat), then messages events mixing chat
// and rants, and closes now and then so that clients reconnect; a new connection's init repeats the recent
// rants. Faults are queued per stream connection.
class RumbleSim : public QObject
{
    Q_OBJECT
public:
    using Options = RumbleSimOptions;

    enum class StreamFault {
        Status503,       // the stream answers 503
        CloseAtOnce,     // 200, then the connection closes before any event
        MalformedJson,   // an event whose data is not JSON, then the normal stream
        SplitLine,       // an event cut inside its data line and inside its CRLF, then the normal stream
        NeverEndingLine, // a data line that never ends
    };

    // A connection answered exactly as written: status, then each chunk in its own write.
    struct StreamScript
    {
        int status = 200;
        QList<QByteArray> chunks;
        int chunkDelayMs = 30;
        bool closeAtEnd = true; // otherwise the connection stays open
    };

    explicit RumbleSim(const Options &options = {}, QObject *parent = nullptr);

    // Adds the module to the simulator; the module lives as long as the simulator.
    static RumbleSim *install(PlatformSimulator &simulator, const Options &options = {});

    // The video id the page of a slug gives (the same for the same slug).
    static QString fidForSlug(const QString &slug);

    Options &options() { return m_options; }
    // For the next stream connections, one each, in order; then the normal stream again.
    void queueStreamFault(StreamFault fault);
    void queueStreamScript(const StreamScript &script);
    int streamConnections() const { return m_streamConnections; }

    // Answers the request when it is one of Rumble's; false otherwise.
    bool handle(const HttpRequest &request, HttpResponder *responder);

private:
    struct Chat
    {
        int nextMessage = 1;
        int eventsSent = 0;
        QList<QJsonObject> recent;
    };

    void servePage(
        const HttpRequest &request, HttpResponder *responder, const QString &fid, const QString &title);
    void serveStream(const QString &fid, HttpResponder *responder);
    void serveScript(const StreamScript &script, HttpResponder *responder);
    void serveEndlessLine(const QString &fid, HttpResponder *responder);
    void serveWatchingNow(const HttpRequest &request, HttpResponder *responder);

    QByteArray initEvent(const QString &fid);
    QByteArray messagesEvent(const QString &fid);
    QJsonObject nextMessage(Chat &chat, bool rant);
    static QJsonArray users();

    Options m_options;
    QHash<QString, Chat> m_chats;
    QQueue<std::variant<StreamFault, StreamScript>> m_queued;
    int m_streamConnections = 0;
    int m_viewerCount = 1180;
};
