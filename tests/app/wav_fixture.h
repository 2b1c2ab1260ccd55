#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>

// A mono 16-bit PCM WAV file around little-endian samples at `rate` frames a second.
inline QByteArray mono_wav_bytes(quint32 rate, const QByteArray &samples)
{
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    return "RIFF" + u32(36 + samples.size()) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) +
           u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(samples.size()) + samples;
}

// A mono 16-bit PCM WAV file of a tone with a slow swell, `seconds` long.
inline bool write_wav(const QString &path, double seconds)
{
    const int rate = 16000;
    const auto frames = static_cast<quint32>(seconds * rate);
    QByteArray data;
    data.reserve(static_cast<int>(frames * 2));
    for (quint32 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double envelope = 0.3 + 0.6 * std::abs(std::sin(t * 1.7));
        const auto sample = static_cast<qint16>(envelope * 20000 * std::sin(2 * M_PI * 440 * t));
        char le[2];
        qToLittleEndian(sample, le);
        data.append(le, 2);
    }
    const QByteArray wav = mono_wav_bytes(rate, data);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
}
