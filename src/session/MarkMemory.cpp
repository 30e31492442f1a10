#include "MarkMemory.h"

#include "HeaderCache.h"
#include "MessageListModel.h"

void MarkMemory::Open(const QString& account, HeaderCache* cache)
{
    if (account == OpenAccount)
        return;
    OpenAccount = account;
    Marked = cache ? cache->LoadMarks(account) : QSet<QString>();
}

void MarkMemory::Harvest(const MessageListModel& list)
{
    for (int pos = 1; pos <= list.RowCount(); ++pos) {
        const MessageRow& row = *list.Row(pos);
        if (row.Id.isEmpty())
            continue;
        if (row.Checked)
            Marked.insert(row.Id);
        else
            Marked.remove(row.Id);
    }
}

void MarkMemory::KeepOnly(const QList<QString>& listed)
{
    if (Marked.isEmpty())
        return;
    const QSet<QString> still(listed.begin(), listed.end());
    Marked.intersect(still);
}

bool MarkMemory::Write(HeaderCache* cache) const
{
    if (!cache || OpenAccount.isEmpty())
        return true;
    return cache->WriteMarks(OpenAccount, Marked);
}
