#include "MarkMemory.h"

#include "HeaderCache.h"
#include "MessageListModel.h"
#include <QCryptographicHash>
#include <QSet>

QByteArray MarkMemory::HeaderPrint(const MessageRow& row)
{
    // The texts as they are held, without converting them: the print only has to
    // come out the same for the same header on this machine.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    for (const QString* field : {&row.From, &row.To, &row.Subject, &row.Date}) {
        const qsizetype length = field->size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(field->utf16()), length * 2));
    }
    return hash.result().left(16);
}

void MarkMemory::Open(const QString& account, HeaderCache* cache)
{
    if (account == OpenAccount)
        return;
    OpenAccount = account;
    Marked = cache ? cache->LoadMarks(account) : QHash<QString, QByteArray>();
}

void MarkMemory::Harvest(const MessageListModel& list)
{
    for (int pos = 1; pos <= list.RowCount(); ++pos) {
        const MessageRow& row = *list.Row(pos);
        if (row.Id.isEmpty())
            continue;
        if (row.Checked)
            Marked.insert(row.Id, HeaderPrint(row));
        else
            Marked.remove(row.Id);
    }
}

void MarkMemory::KeepOnly(const QList<QString>& listed)
{
    if (Marked.isEmpty())
        return;
    const QSet<QString> still(listed.begin(), listed.end());
    Marked.removeIf([&](const auto& entry) { return !still.contains(entry.key()); });
}

bool MarkMemory::Write(HeaderCache* cache) const
{
    if (!cache || OpenAccount.isEmpty())
        return true;
    return cache->WriteMarks(OpenAccount, Marked);
}
