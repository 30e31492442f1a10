#pragma once

#include <QHash>
#include <QList>
#include <QString>

class HeaderCache;
class MessageListModel;
struct MessageRow;

// The marks of one account by unique id, so that they belong to messages rather
// than to rows: a new listing (F5, a new login, after a dropped session or a failed
// pass, after a restart) checks again every row whose id was marked, as long as its
// header (sender, recipient, subject, date) is the one the marked row showed: a
// server that gave the id to another message must not have that one checked. Not the
// size: servers that keep mbox files (GNU Mailutils) add header lines to every
// message when another client's deletions are written back. Kept in the account's
// cache folder; only ids the server still lists are kept.
class MarkMemory
{
public:
    // Starts remembering for `account`, reading what the cache kept for it when the
    // memory belonged to another account (or none) until now.
    void Open(const QString& account, HeaderCache* cache);
    const QString& Account() const { return OpenAccount; }
    // Takes over the marks of the list's rows that have ids: a checked row's id is
    // kept, an unchecked one's dropped. Ids without a row (not listed this time) stay.
    void Harvest(const MessageListModel& list);
    bool IsMarked(const QString& id, const QByteArray& header) const
    {
        const auto it = Marked.constFind(id);
        return it != Marked.constEnd() && *it == header;
    }
    // What the row's header says, condensed: what a mark is restored by.
    static QByteArray HeaderPrint(const MessageRow& row);
    // Keeps only the ids of a complete listing.
    void KeepOnly(const QList<QString>& listed);
    // Writes the marks to the cache folder when they changed since they were read or
    // last written; false when that failed.
    bool Write(HeaderCache* cache);
    // Forgets every mark of the account (the list on screen keeps its own).
    void Clear();

private:
    QString OpenAccount;
    // The header print of each marked id's row.
    QHash<QString, QByteArray> Marked;
    // Marked differs from the file.
    bool Changed = false;
};
