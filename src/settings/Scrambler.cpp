#include "Scrambler.h"

#include "TextUtil.h"

#include <QAtomicInteger>
#include <QTime>

#include <random>

namespace {

constexpr int GroupLength = 4;

int HexDigitValue(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// The value of the hex digits a text begins with, 0 when it begins with none.
// Stored values were never checked on the way in, so anything has to read.
quint32 LeadingHex(QStringView text)
{
    quint32 value = 0;
    for (const QChar ch : text) {
        const int digit = HexDigitValue(ch);
        if (digit < 0)
            break;
        value = value * 16 + quint32(digit);
    }
    return value;
}

} // namespace

quint8 ScrambleByte(quint16 key, qsizetype position)
{
    const int shift = int(position % 8);
    // key / 2^shift is exact in a double, so the half test inside the rounding is too.
    // The even neighbour is part of the stored format: rounding halves up would hide
    // the characters behind other bytes for odd keys.
    return quint8(RoundHalfEven(double(key) / double(1 << shift)) & 0xFF);
}

QString EncodePassword(const QString& text, quint16 key, const NoiseSource& noise)
{
    // One byte per character: anything outside Latin-1 has no place in the format
    // and becomes "?", as a single-byte code page would make it.
    const QByteArray bytes = text.toLatin1();
    QString stored;
    stored.reserve((bytes.size() + 1) * GroupLength);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 c = quint8(bytes.at(i));
        qint32 v = qint32(c ^ ScrambleByte(key, i + 1)) * 16;
        const int high = noise() & 0xF;
        const int low = noise() & 0xF;
        v |= high * 4096 | low;
        stored += HexPadded(v, GroupLength);
    }
    stored += HexPadded(key, GroupLength);
    return stored;
}

QString DecodePassword(const QString& stored)
{
    const quint16 key = quint16(LeadingHex(QStringView(stored).right(GroupLength)));
    QByteArray bytes;
    // Groups start at every fourth character as long as four characters follow. A text whose
    // length is not a multiple of four lets the last group run into the key; it then
    // decodes to whatever it decodes to, as any text not made by the encoder does.
    for (qsizetype start = 0; start < stored.size() - GroupLength; start += GroupLength) {
        const quint32 v = LeadingHex(QStringView(stored).mid(start, GroupLength));
        const quint8 d = quint8((v & 0xFF0) / 16);
        bytes += char(d ^ ScrambleByte(key, bytes.size() + 1));
    }
    return QString::fromLatin1(bytes);
}

QString ScramblePassword(const QString& text, bool encode)
{
    if (!encode)
        return DecodePassword(text);

    // Seeded from the time of day as the format's first users did; the call count
    // goes in as well so that two saves within the same instant still differ.
    static QAtomicInteger<quint32> calls;
    const QTime now = QTime::currentTime();
    std::seed_seq seed{quint32(now.msecsSinceStartOfDay() / 1000), quint32(now.msec()),
                       quint32(calls.fetchAndAddRelaxed(1))};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> keyDistribution(0, 0xFFFF);
    std::uniform_int_distribution<int> noiseDistribution(0, 0xF);

    const quint16 key = quint16(keyDistribution(generator));
    return EncodePassword(text, key, [&] { return noiseDistribution(generator); });
}
