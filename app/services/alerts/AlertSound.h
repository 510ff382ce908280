#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <optional>

class QSoundEffect;

// The alert's sound: a short WAV of our own (assets/sounds/alert.wav, made by scripts/make-alert-sound),
// played through Qt Multimedia. Nothing of the audio system is touched before the first alert.
//
// When no sound can be played (no audio output device, a file that does not load, an audio error), that
// is logged once, "[alerts] alert sound unavailable: <reason>", play() answers false and the alert goes on
// without it; once a sound plays again, a later failure is logged again.
class AlertSound : public QObject
{
    Q_OBJECT

public:
    static QUrl defaultSource() { return QUrl(QStringLiteral("qrc:/zellmark/assets/sounds/alert.wav")); }

    explicit AlertSound(QUrl source = defaultSource(), QObject *parent = nullptr);
    ~AlertSound() override;

    // Starts the sound at a volume from 0 to 1 (as a slider sets it: perceived loudness, not amplitude);
    // false, and nothing plays, when no sound can be played.
    bool play(double volume);

    // How long the sound plays; zero when the file cannot be read.
    std::chrono::milliseconds length() const { return m_length; }

    // The playing time of a PCM WAV file's contents; none when they are no such file.
    static std::optional<std::chrono::milliseconds> wavLength(const QByteArray &contents);

private:
    void reportFailure(const QString &reason);

    QUrl m_source;
    std::chrono::milliseconds m_length { 0 };
    QSoundEffect *m_effect = nullptr;
    bool m_failureLogged = false;
};
