#pragma once

#include <QString>
#include <QStringView>

// The end of every line on the wire, in replies and in commands.
extern const QString CrLf;

// True when a reply says "+OK" (blanks before it are allowed).
bool IsOkReply(QStringView reply);
QString StripTrailingCrLf(const QString& text);

// Turns the byte blocks that arrive from the server into complete replies. TCP may
// cut a reply anywhere and may join it with the next one, so nothing but this class
// looks at where a reply ends; the step machine only ever sees whole replies.
//
// A reply is kept exactly as received (one character per byte, line ends, dot
// stuffing and the final dot line included), since the log and the raw preview show
// it that way. Limits that no honest server comes near keep a server that never ends
// its reply from taking all memory.
class ReplyReader
{
public:
    enum class Shape {
        Line,      // one status line
        MultiLine, // a status line; after "+OK" further lines up to a line holding only "."
    };
    enum class Result { NeedMore, Complete, TooLong };

    // Longest status line, and the longest header ("TOP n 0") and preview replies.
    static constexpr qsizetype LineLimit = 64 * 1024;
    static constexpr qsizetype HeaderLimit = 16 * 1024 * 1024;
    static constexpr qsizetype PreviewLimit = 32 * 1024 * 1024;
    // The whole scan listing (LIST without a number): about a million messages.
    static constexpr qsizetype ListingLimit = 32 * 1024 * 1024;

    // Waits for the next reply. Bytes left over from before belong to no command that
    // is still waiting, and are dropped unless `keepPending` says they may already be
    // (part of) this reply.
    void Expect(Shape shape, qsizetype limit, bool keepPending = false);
    // Forgets everything: no reply is awaited, nothing is pending.
    void Clear();

    // Adds a block as received.
    Result Feed(QStringView block);
    // After Complete: the reply; what followed it stays pending.
    QString TakeReply();

    // Whether the reply awaited now has a complete status line yet, and whether it
    // says "+OK". A multi-line reply that does not is complete after that line.
    bool HasStatusLine() const { return StatusEnd >= 0; }
    bool StatusOk() const { return StatusIsOk; }
    bool Waiting() const { return Awaiting; }
    qsizetype PendingSize() const { return Data.size(); }
    // The limit a reply passed when Feed() said TooLong.
    qsizetype PassedLimit() const { return Passed; }

    // The lines of a multi-line reply without its status line and final dot, with the
    // stuffed dots taken away: the message text as the server holds it.
    static QString MessageText(QStringView reply);

private:
    Result Scan();
    Result TooLong(qsizetype limit);

    QString Data;
    Shape Kind = Shape::Line;
    qsizetype MaxSize = LineLimit;
    // Where scanning for the end goes on, so that each byte is looked at about once.
    qsizetype ScanFrom = 0;
    qsizetype StatusEnd = -1; // end of the status line (after its CR LF), -1 while incomplete
    qsizetype ReplyEnd = -1;  // end of the complete reply, -1 while incomplete
    bool StatusIsOk = false;
    bool Awaiting = false;
    qsizetype Passed = 0;
};
