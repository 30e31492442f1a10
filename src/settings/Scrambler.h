#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The stored form of the password: one group of four upper-case hex digits per
// character (the middle two carry the character, the outer two are noise),
// followed by the 16-bit key. Settings written by earlier runs must stay
// readable, so this format never changes.
//
// encode true: the stored form of text, with a fresh key and fresh noise.
// encode false: the password back from a stored form.
QString ScramblePassword(const QString& text, bool encode);

// Hands out noise digits 0..15, two per character (upper digit first).
using NoiseSource = std::function<int()>;

// The encoder with its random parts supplied from outside, so a stored value can
// be built by hand and compared.
QString EncodePassword(const QString& text, quint16 key, const NoiseSource& noise);
QString DecodePassword(const QString& stored);

// The byte that the character at 1-based position hides behind: the key divided by
// 2^(position mod 8), rounded with halves to the even neighbour, low eight bits.
quint8 ScrambleByte(quint16 key, qsizetype position);
