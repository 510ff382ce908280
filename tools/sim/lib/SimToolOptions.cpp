/*
 * Turns the command line into settings and then into a simulator with its modules installed. The
 * calls go in a fixed order: addTo() before the parser runs, read() on the parsed result, then
 * apply() on the simulator. read() checks the values and keeps them in members without touching a
 * simulator. apply() opens the served log, installs the modules with those values and adds the
 * faults last.
 */
#include "SimToolOptions.h"

#include "PlatformSimulator.h"
#include "UpdateSim.h"
#include "YouTubeChatSim.h"
#include "YouTubeWatchSim.h"

#include <QCommandLineParser>

namespace {

// Naming a value makes the parser expect one after the option; --consent-wall and --fast are built
// without a value name and are therefore plain switches.
QCommandLineOption valueOption(const char *name, const char *description, const char *valueName)
{
    return QCommandLineOption(QLatin1String(name), QLatin1String(description), QLatin1String(valueName));
}

// The option's value as a whole number within [min, max]; false with a message otherwise.
bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int min, int max,
    int *out, QString *error)
{
    // An absent option leaves *out alone, so whatever the caller put there, a default or a --fast
    // preset, stays in force.
    if (!parser.isSet(option))
        return true;
    const QString text = parser.value(option);
    bool ok = false;
    // Parsing into 64 bits lets the range be tested before the value is narrowed to int. For
    // --port 70000 the parse succeeds, 70000 is above 65535 and the message names both limits; a
    // number too large even for 64 bits fails through ok.
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max) {
        *error = QStringLiteral("--%1: expected a whole number from %2 to %3, got '%4'")
                     .arg(option.names().constFirst())
                     .arg(min)
                     .arg(max)
                     .arg(text);
        return false;
    }
    *out = int(value);
    return true;
}

} // namespace

// The options are members because the same objects are needed twice: addTo() registers them and
// read() looks their values up.
SimToolOptions::SimToolOptions()
    : m_portOption(valueOption("port", "Port to listen on (0 or absent: a free port).", "N"))
    , m_youtubeKeyOption(valueOption("youtube-key",
          "The only API key the YouTube chat endpoint accepts (default: any 39-character key).", "KEY"))
    , m_updateVersionOption(valueOption(
          "update-version", "Version the update manifest /version.json announces (default 1.0.1).", "V"))
    , m_faultOption(valueOption("fault",
          "A fault from the start, e.g. youtube.page:status=503x1 or rumble.events:stall@10s (repeatable; "
          "grammar in docs/simulator.md). Faults can also be added and cleared at run time under "
          "/_sim/faults.",
          "SPEC"))
    , m_servedLogOption(valueOption("served-log",
          "Write every paid message served to a client to FILE as JSON lines (also at GET /_sim/served).",
          "FILE"))
    , m_consentWallOption(QStringList { QStringLiteral("consent-wall") },
          QStringLiteral("Play a visitor from Europe: the YouTube pop-out and watch pages answer with the "
                         "cookie-consent interstitial unless the request carries the cookie SOCS=CAI."))
    , m_consentFormOption(valueOption("consent-form",
          "The interstitial's form with --consent-wall: redirect (to the consent host, default) or page "
          "(\"Before you continue to YouTube\").",
          "FORM"))
    , m_fastOption(QStringList { QStringLiteral("fast") },
          QStringLiteral("Paid messages several times a second on every stream (YouTube every 200 ms, a rant "
                         "in every Rumble event every 200 ms); the options below override it."))
    , m_youtubePaidIntervalOption(valueOption("youtube-paid-interval",
          "Milliseconds between two paid messages of a YouTube stream (default 3000).", "MS"))
    , m_youtubePaidPerPollOption(valueOption(
          "youtube-paid-per-poll", "New paid messages in one chat poll answer at most (default 5).", "N"))
    , m_youtubeAmountOption(valueOption("youtube-amount",
          "An amount text YouTube paid messages carry, e.g. \"KD 1.500\" (repeatable: used in turn; default: "
          "a rotation of currencies).",
          "TEXT"))
    , m_rumbleEventIntervalOption(valueOption(
          "rumble-event-interval", "Milliseconds between two Rumble messages events (default 1000).", "MS"))
    , m_rumbleRantEveryOption(valueOption(
          "rumble-rant-every", "Every N-th Rumble messages event carries a rant (default 4; 0: none).", "N"))
    , m_rumbleChatPerEventOption(valueOption(
          "rumble-chat-per-event", "Plain chat messages in each Rumble messages event (default 3).", "N"))
    , m_rumbleEventsPerConnectionOption(valueOption("rumble-events-per-connection",
          "A Rumble event stream closes after N messages events (default 60; 0: never).", "N"))
    , m_rumbleRecentOption(valueOption(
          "rumble-recent", "Chat messages the init event of a new connection repeats (default 10).", "N"))
{ }

void SimToolOptions::addTo(QCommandLineParser &parser) const
{
    // An option missing from this list would be unknown to the parser, so a new member has to be
    // added here as well as in the constructor and in read().
    parser.addOptions({ m_portOption, m_youtubeKeyOption, m_updateVersionOption, m_faultOption,
        m_servedLogOption, m_consentWallOption, m_consentFormOption, m_fastOption,
        m_youtubePaidIntervalOption, m_youtubePaidPerPollOption, m_youtubeAmountOption,
        m_rumbleEventIntervalOption, m_rumbleRantEveryOption, m_rumbleChatPerEventOption,
        m_rumbleEventsPerConnectionOption, m_rumbleRecentOption });
}

// Members are filled in as the checks proceed, so after false some may already hold new values,
// such as the port when a later --fault cannot be parsed. The result is fit for apply() only after
// true. The error pointer is written without a test and must not be null.
bool SimToolOptions::read(const QCommandLineParser &parser, QString *error)
{
    int port = 0;
    if (!readNumber(parser, m_portOption, 0, 65535, &port, error))
        return false;
    m_port = quint16(port);
    m_youtubeKey = parser.value(m_youtubeKeyOption);
    // Kept as an optional so that an absent option leaves the version UpdateSim starts with.
    if (parser.isSet(m_updateVersionOption))
        m_updateVersion = parser.value(m_updateVersionOption);
    m_servedLogPath = parser.value(m_servedLogOption);

    // Starting from an empty list keeps a second read() from adding to the faults of the first.
    m_faults.clear();
    const QStringList specs = parser.values(m_faultOption);
    for (const QString &text : specs) {
        QString reason;
        const std::optional<FaultSpec> spec = FaultSpec::parse(text, &reason);
        if (!spec) {
            *error = QStringLiteral("--fault '%1': %2").arg(text, reason);
            return false;
        }
        m_faults.append(*spec);
    }

    // Without the wall the form would have no effect, so the pair is refused rather than silently
    // ignored.
    if (parser.isSet(m_consentFormOption) && !parser.isSet(m_consentWallOption)) {
        *error = QStringLiteral("--consent-form needs --consent-wall");
        return false;
    }
    if (parser.isSet(m_consentWallOption)) {
        const QString form = parser.isSet(m_consentFormOption) ? parser.value(m_consentFormOption)
                                                               : QStringLiteral("redirect");
        // The wall is two faults without limit, in front of any other fault of those pages.
        for (const char *endpoint : { "youtube.page", "youtube.watch" }) {
            // The form becomes the word of the fault text, for example
            // youtube.page:consent=redirect, so the fault parser decides which forms are valid.
            // Its own reason is replaced by a message naming the option the user typed.
            QString reason;
            const std::optional<FaultSpec> spec
                = FaultSpec::parse(QLatin1String(endpoint) + QStringLiteral(":consent=") + form, &reason);
            if (!spec) {
                *error = QStringLiteral("--consent-form: expected redirect or page, got '%1'").arg(form);
                return false;
            }
            // Each prepend goes before the last, so with one --fault the list ends as the watch
            // page's wall, the pop-out's wall, then the user's fault.
            m_faults.prepend(*spec);
        }
    }

    // The order here is defaults, then the --fast presets, then single options. With --fast
    // --rumble-rant-every 3, the interval stays at 200 ms while a rant comes in every third event.
    RumbleSimOptions rumble;
    int paidInterval = 3000;
    int paidPerPoll = 5;
    if (parser.isSet(m_fastOption)) {
        paidInterval = 200;
        // At one paid message every 200 ms, 50 per answer covers ten seconds between polls; the
        // usual 5 would cover one second and leave a growing backlog.
        paidPerPoll = 50;
        rumble.eventIntervalMs = 200;
        rumble.rantEvery = 1;
        rumble.chatPerEvent = 1;
    }
    // The chain stops at the first bad value, so the error describes that one. Intervals start at
    // 1, while the Rumble counts accept 0.
    if (!readNumber(parser, m_youtubePaidIntervalOption, 1, 3600000, &paidInterval, error)
        || !readNumber(parser, m_youtubePaidPerPollOption, 1, 10000, &paidPerPoll, error)
        || !readNumber(parser, m_rumbleEventIntervalOption, 1, 3600000, &rumble.eventIntervalMs, error)
        || !readNumber(parser, m_rumbleRantEveryOption, 0, 1000000, &rumble.rantEvery, error)
        || !readNumber(parser, m_rumbleChatPerEventOption, 0, 1000, &rumble.chatPerEvent, error)
        || !readNumber(
            parser, m_rumbleEventsPerConnectionOption, 0, 100000000, &rumble.eventsPerConnection, error)
        || !readNumber(parser, m_rumbleRecentOption, 0, 1000, &rumble.recentMessages, error))
        return false;
    m_youtubePaidInterval = std::chrono::milliseconds(paidInterval);
    m_youtubePaidPerPoll = paidPerPoll;
    m_youtubeAmounts = parser.values(m_youtubeAmountOption);
    // An empty list keeps the built-in rotation. A blank entry is refused because it would go out
    // as the amount of a paid message.
    for (const QString &amount : std::as_const(m_youtubeAmounts)) {
        if (amount.trimmed().isEmpty()) {
            *error = QStringLiteral("--youtube-amount: expected an amount text, got an empty one");
            return false;
        }
    }
    m_rumble = rumble;
    return true;
}

// Meant for one call per simulator, since each call installs another set of modules. It needs a
// successful read() first.
bool SimToolOptions::apply(PlatformSimulator &simulator, QString *error) const
{
    // Opening the file comes first, so a failure returns before any module is installed and no
    // message can be served ahead of the log.
    if (!m_servedLogPath.isEmpty() && !simulator.servedLog().writeTo(m_servedLogPath, error))
        return false;
    // A server that runs for hours keeps no list of its requests.
    simulator.server().setKeepRequests(false);

    YouTubeChatSim *youtube = YouTubeChatSim::install(simulator, YouTubeChatSim::Mode::live);
    youtube->setExpectedApiKey(m_youtubeKey);
    youtube->setPaidInterval(m_youtubePaidInterval);
    youtube->setMaxPaidPerAnswer(m_youtubePaidPerPoll);
    youtube->setAmounts(m_youtubeAmounts);
    YouTubeWatchSim::install(simulator);
    RumbleSim::install(simulator, m_rumble);
    // The simulator is the parent and deletes the module with itself.
    auto *update = new UpdateSim(&simulator);
    update->install(simulator);
    if (m_updateVersion)
        update->setVersion(*m_updateVersion);

    // The faults must follow the modules: UpdateSim::install() ends in setFault(), which clears
    // the plan for the update manifest and would wipe a fault added earlier. Adding them in list
    // order keeps the consent wall ahead of the user's faults.
    for (const FaultSpec &spec : m_faults)
        simulator.faults().add(spec);
    return true;
}
