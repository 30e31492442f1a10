#pragma once

#include "Pop3Replies.h"

#include <QList>
#include <QString>

// The unique ids a UIDL reply gives (RFC 1939), read strictly against the scan
// listing of the same session: one line "number id" for every listed message, in
// the order of the listing, each id 1 to 70 characters from 0x21 to 0x7E and none
// twice. Anything else is not trusted at all, since a header remembered under the
// wrong id would be shown for another message.
struct UidListing
{
    // Ids[i] belongs to listed.at(i); empty when Problem is set.
    QList<QString> Ids;
    // The first fault in German; empty when the reply can be used.
    QString Problem;
};
UidListing ReadUidListing(const QString& reply, const QList<ListedMessage>& listed);

// Longest id RFC 1939 allows.
inline constexpr qsizetype UidMaxLength = 70;
