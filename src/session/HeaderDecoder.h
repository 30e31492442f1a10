#pragma once

#include <QString>

// What a readable display makes of a row's header: the texts the list shows in place
// of the raw cells, and the moment the Date field names.
struct ReadableHeader
{
    QString From;
    QString To;
    QString Subject;
    QString Date;
    qint64 Time = 0;      // seconds since the epoch, valid when HasTime
    bool HasTime = false; // false when the date cannot be read
};

// Turns the whole raw values of a header (one character per byte) into a readable
// display. The engine knows only this interface; the window installs a decoder into
// the list model, so the engine itself never depends on how mail is decoded.
class HeaderDecoder
{
public:
    virtual ~HeaderDecoder() = default;
    virtual ReadableHeader Decode(const QString& from, const QString& to, const QString& subject,
                                  const QString& date) const = 0;
    // The whole decoded value of one field, for a tooltip. `cell` is one of the
    // model's header cells (sender, recipient, subject, date).
    virtual QString FullText(int cell, const QString& raw) const = 0;
};
