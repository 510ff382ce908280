#include "AlertSound.h"

#include "AlertLogging.h"

#include <QAudio>
#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QtEndian>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAlerts, "zellmark.alerts")

namespace {

QString localPath(const QUrl &source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    return source.toLocalFile();
}

} // namespace

AlertSound::AlertSound(QUrl source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    QFile file(localPath(m_source));
    if (file.open(QIODevice::ReadOnly))
        m_length = wavLength(file.readAll()).value_or(std::chrono::milliseconds(0));
}

AlertSound::~AlertSound() = default;

std::optional<std::chrono::milliseconds> AlertSound::wavLength(const QByteArray &contents)
{
    if (contents.size() < 12 || !contents.startsWith("RIFF") || contents.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto u32
        = [&contents](qsizetype at) { return qFromLittleEndian<quint32>(contents.constData() + at); };
    const auto u16
        = [&contents](qsizetype at) { return qFromLittleEndian<quint16>(contents.constData() + at); };
    quint32 byteRate = 0;
    qsizetype at = 12;
    while (at + 8 <= contents.size()) {
        const QByteArray id = contents.mid(at, 4);
        const quint32 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= contents.size()) {
            if (u16(body) != 1) // PCM only
                return std::nullopt;
            byteRate = u32(body + 8);
        } else if (id == "data") {
            if (byteRate == 0)
                return std::nullopt;
            const qint64 bytes = std::min<qint64>(size, contents.size() - body);
            return std::chrono::milliseconds(bytes * 1000 / byteRate);
        }
        // Chunks are padded to an even size.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

bool AlertSound::play(double volume)
{
    // Without an output device the audio backend has nowhere to play and may wait on a server that is not
    // there; asking first keeps the alert from depending on it.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        reportFailure(QStringLiteral("no audio output device"));
        return false;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
            if (m_effect->status() == QSoundEffect::Error)
                reportFailure(QStringLiteral("cannot play ") + m_source.toDisplayString());
        });
        m_effect->setSource(m_source);
    }
    if (m_effect->status() == QSoundEffect::Error) {
        reportFailure(QStringLiteral("cannot play ") + m_source.toDisplayString());
        return false;
    }
    m_effect->setVolume(float(QAudio::convertVolume(
        std::clamp(volume, 0.0, 1.0), QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale)));
    // Still loading the first time: it plays once loaded.
    m_effect->play();
    m_failureLogged = false;
    return true;
}

void AlertSound::reportFailure(const QString &reason)
{
    if (m_failureLogged)
        return;
    m_failureLogged = true;
    qCWarning(lcAlerts).noquote() << QStringLiteral("[alerts] alert sound unavailable: ") + reason;
}
