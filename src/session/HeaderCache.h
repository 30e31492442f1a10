#pragma once

#include "HeaderFields.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The headers of messages read with a unique id, remembered per account (server,
// port and mailbox) so that the next listing asks the server only for messages it
// has not seen. One file per account in `folder` (the user's cache folder), the
// folder 0700 and the file 0600, written whole through QSaveFile: a program killed
// while writing leaves the old file. A file that is missing, unreadable, of another
// version, another account's or corrupt is ignored as a whole and written anew;
// nothing in it is trusted in part. The password is never in it.
//
// The engine holds headers in memory for the account it reads; the file follows
// each completed listing and deletion pass.
class HeaderCache
{
public:
    struct Entry
    {
        QString Id;
        qint64 Size = -1;
        HeaderFields Header;
    };

    // Bumped whenever the file's layout changes; an older file is then read anew.
    static constexpr quint32 FormatVersion = 1;

    explicit HeaderCache(QString folder);

    // Reads the account's file, unless it is loaded already. `extraNames` are the
    // further header fields the list wants per row: a file that lacks one of them
    // gives no headers (they are read again), but its ids still count as seen.
    void Open(const QString& accountKey, const QStringList& extraNames);
    // Whether an earlier listing of this account was remembered.
    bool HasEarlierLook() const { return EarlierLook; }
    // The header remembered under this id, when the listed size is the remembered one.
    const HeaderFields* Find(const QString& id, qint64 size) const;
    // Whether the id was listed at the last remembered look.
    bool Seen(const QString& id) const { return Index.contains(id); }
    // How many ids the last look listed.
    qsizetype Size() const { return Entries.size(); }

    // The headers of a completed listing, exactly the ids the server lists now (ids it
    // no longer lists are forgotten), and writes the file. False when it could not be
    // written; the headers are then kept in memory for this run.
    bool Replace(const QList<Entry>& entries);
    // Forgets these ids (deleted on the server) and writes the file.
    bool Remove(const QList<QString>& ids);
    // Forgets the account entirely, its files included.
    void Forget(const QString& accountKey);

    // The ids the user had marked in the account, kept in a small file of their own
    // beside the headers (written far more often than they are): a file that cannot
    // be read gives none.
    // Each marked id with the print of its row's header.
    QHash<QString, QByteArray> LoadMarks(const QString& accountKey);
    bool WriteMarks(const QString& accountKey, const QHash<QString, QByteArray>& ids);
    QString MarksFileOf(const QString& accountKey) const;

    // Why the last write failed, in German; empty after a successful one.
    QString WriteError() const { return LastError; }
    QString FileOf(const QString& accountKey) const;
    const QString& Folder() const { return Dir; }

private:
    QString NameOf(const QString& kind, const QString& accountKey) const;
    bool Load(const QString& file);
    bool Write();
    std::optional<QByteArray> ReadSealed(const QString& fileName, const QByteArray& magic);
    bool WriteSealed(const QString& fileName, const QByteArray& magic, const QByteArray& payload);

    QString Dir;
    QString Account;
    QStringList ExtraNames;
    bool Loaded = false;
    bool EarlierLook = false;
    // The entries of the last look in listing order, and their places by id.
    QList<Entry> Entries;
    QHash<QString, qsizetype> Index;
    // False when the file lacks a header field the list now wants.
    bool HeadersUsable = true;
    QString LastError;
};
