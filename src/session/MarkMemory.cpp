#include "MarkMemory.h"

#include "HeaderCache.h"
#include "MessageListModel.h"
#include <QCryptographicHash>
#include <QSet>

QByteArray MarkMemory::HeaderPrint(const MessageRow& row)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString* field : {&row.From, &row.To, &row.Subject, &row.Date}) {
        hash.addData(field->toUtf8());
        hash.addData(QByteArrayView("\n", 1));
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
