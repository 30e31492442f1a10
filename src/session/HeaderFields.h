#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// What the header of one message (the reply to "TOP n 0") gives its row in the list.
struct HeaderFields
{
    // The cells as the list shows them as received: the first line of the field, the
    // sender and recipient reduced to the address. Empty when the field is missing.
    QString CellFrom;
    QString CellTo;
    QString CellSubject;
    QString CellDate;
    // The whole values with folded lines joined, exactly as received (one character
    // per byte), for a readable display that decodes them.
    QString From;
    QString To;
    QString Subject;
    QString Date;
    // The values of the further fields the caller asked for, in the order of its
    // names, unfolded and trimmed like the four above. A field the header does not
    // hold is a null string; one that is there but empty is an empty, non-null one,
    // so that "missing" and "empty" stay apart.
    QStringList Extra;
};

// Reads the four fields out of a header reply. The reply may still carry its status
// line and final dot; neither looks like a header field. `extraNames` asks for more
// fields by name (in any letter case); only those are kept, so a caller that asks
// for none pays nothing and a row never holds the whole header.
HeaderFields ParseHeaderFields(QStringView reply, const QStringList& extraNames = {});

// The first word (between single blanks) holding an "@", without angle brackets; the
// whole value when there is none.
QString ExtractAddress(QStringView value);
