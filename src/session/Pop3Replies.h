#pragma once

#include "CommandWindow.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// Reading the small replies of POP3, and the checks that replies and commands still
// pair: pure functions, so the session only decides.

// The value of the digits a text begins with, capped at the largest qint32; the
// list's first cell holds the message number this way.
qint32 LeadingDigits(QStringView text);

// The size a listing line gives: the number its last blank-separated field begins
// with, rounded half to even (-1, unknown, when negative or absurdly large); the
// line must have at least one blank.
std::optional<qint64> ListedSize(const QString& line);

// Whether a CAPA reply names a capability: the first word of one of its lines.
bool OffersCapability(const QString& reply, QStringView name);

// One message of a scan listing ("LIST" without a number). A size that does not
// parse is -1: unknown.
struct ListedMessage
{
    qint32 Number = 0;
    qint64 Size = -1;
};

// A scan listing read strictly: the numbers must run 1, 2, 3 ... without a gap or a
// repeat, every line must be "number size", and there must not be more lines than
// the status line announced. Problem names the first fault in German, empty when
// there is none; Messages then holds every line.
struct ScanListing
{
    QList<ListedMessage> Messages;
    QString Problem;
};
ScanListing ReadScanListing(const QString& reply);

// The size a listing field gives: its leading number, rounded half to even, or -1
// when it does not start with a number or is negative.
qint64 ListedSize64(QStringView field);

// The number and size a single-line LIST reply names when it is exactly
// "+OK number size"; the size read as in a scan listing.
std::optional<ListedMessage> ListedPair(const QString& statusLine);

// The message number a single-line LIST reply ("+OK n size") names; nullopt when
// the reply has fewer than three fields and so names no number.
std::optional<qint32> ListedNumber(const QString& statusLine);

// The commands of a fast listing: "TOP n 0" for every listed message (waited for in
// `topStep`) and, after every `interval` headers and after the last one, "LIST n"
// (waited for in `checkpointStep`), which must name the number and size the listing
// gave. A reply taken for the wrong command shifts every later one and shows up there.
QList<CommandWindow::Command> FastListingCommands(const QList<ListedMessage>& messages, int interval,
                                                  qint32 topStep, qint32 checkpointStep);

// Whether the reply to such a "LIST n" names message `number` with `size`.
bool CheckpointConfirms(const QString& reply, qint32 number, qint64 size);

// Before QUIT makes deletions happen: a LIST reply must name exactly the messages of
// `listed` that are not in `deleted`, in rising order. Answers what is wrong, in
// German, or nothing when all is as asked.
QString RemainingMismatch(const QString& listReply, const QList<ListedMessage>& listed, const QList<qint32>& deleted);

// What a status line says beyond "+OK" or "-ERR" (RFC 2449): the response code in
// square brackets right after the indicator, in capitals ("IN-USE", "SYS/TEMP"),
// empty when there is none; and the server's own words after it, first line only,
// as received (one character per byte).
struct StatusWords
{
    QString Code;
    QString Text;
};
StatusWords ReadStatusWords(const QString& reply);
