#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"
#include "ServedLog.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>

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
// rants. A message id is the stream's fid followed by the message's eight-digit number in its chat, so ids
// are unique across streams and the same when the init event repeats a message.
//
// Faults come from the simulator's FaultPlan (endpoints rumble.page, rumble.events, rumble.viewers); a
// fault for one stream may name it by page slug, chat number or fid. queueStreamFault() is the older way
// to put one there; scripted connections (queueStreamScript) come before any fault.
class RumbleSim : public QObject
{
    Q_OBJECT
public:
    using Options = RumbleSimOptions;

    enum class StreamFault {
        Status503,       // rumble.events:status=503, the stream answers 503
        CloseAtOnce,     // rumble.events:truncated=0, 200, then the connection closes before any event
        MalformedJson,   // rumble.events:malformed, an event whose data is not JSON, then the normal stream
        SplitLine,       // rumble.events:split, an event cut inside its data line and inside its CRLF
        NeverEndingLine, // rumble.events:endless, a data line that never ends
    };

    // A connection answered exactly as written: status, then each chunk in its own write.
    struct StreamScript
    {
        int status = 200;
        QList<QByteArray> chunks;
        int chunkDelayMs = 30;
        bool closeAtEnd = true; // otherwise the connection stays open
    };

    RumbleSim(PlatformSimulator &simulator, const Options &options);

    // Adds the module to the simulator; the module lives as long as the simulator.
    static RumbleSim *install(PlatformSimulator &simulator, const Options &options = {});

    // The video id the page of a slug gives (the same for the same slug).
    static QString fidForSlug(const QString &slug);

    Options &options() { return m_options; }
    // For the next stream connections, one each, in order; then the normal stream again.
    void queueStreamFault(StreamFault fault);
    // Scripts go first, before any fault.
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
    // One event as written on the stream and the rants in it.
    struct Event
    {
        QByteArray bytes;
        QList<ServedMessage> rants;
    };

    void servePage(const HttpRequest &request, HttpResponder *responder, const QString &streamId,
        const QString &fid, const QString &title);
    void serveStream(const HttpRequest &request, const QString &fid, HttpResponder *responder);
    void serveScript(const StreamScript &script, HttpResponder *responder);
    void serveEndlessLine(const QString &fid, HttpResponder *responder);
    void serveSplitEvent(const QString &fid, HttpResponder *responder);
    void serveWatchingNow(const HttpRequest &request, HttpResponder *responder);
    // The init event, then a messages event every interval; after `eventsBeforeStall` of them (when not
    // negative) the stream goes silent and stays open.
    void runStream(const QString &fid, HttpResponder *responder, int eventsBeforeStall = -1);
    void startMessages(const QString &fid, HttpResponder *responder, int eventsBeforeStall = -1);
    // Writes the event when the stream is still open; its rants have then been served.
    bool writeEvent(HttpResponder *responder, const Event &event);

    // The names of a stream in fault specs: its fid, and the page slug or chat number it was opened by.
    QStringList streamNames(const QString &fid) const;
    Event initEvent(const QString &fid);
    Event messagesEvent(const QString &fid);
    QByteArray oversizedEvent(const QString &fid, int bytes);
    QJsonObject nextMessage(const QString &fid, Chat &chat, bool rant);
    ServedMessage servedRant(const QString &fid, const QJsonObject &message) const;
    static QJsonArray users();

    PlatformSimulator &m_simulator;
    Options m_options;
    QHash<QString, Chat> m_chats;
    QHash<QString, QString> m_streamIds; // fid -> the stream id the application knows it by
    QQueue<StreamScript> m_scripts;
    int m_streamConnections = 0;
    int m_viewerCount = 1180;
};
