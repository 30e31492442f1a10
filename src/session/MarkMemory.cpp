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
    Changed = false;
}

void MarkMemory::Harvest(const MessageListModel& list)
{
    for (int pos = 1; pos <= list.RowCount(); ++pos) {
        const MessageRow& row = *list.Row(pos);
        if (row.Id.isEmpty())
            continue;
        if (row.Checked) {
            const QByteArray print = HeaderPrint(row);
            auto it = Marked.find(row.Id);
            if (it == Marked.end() || *it != print) {
                Marked.insert(row.Id, print);
                Changed = true;
            }
        } else if (Marked.remove(row.Id)) {
            Changed = true;
        }
    }
}

void MarkMemory::KeepOnly(const QList<QString>& listed)
{
    if (Marked.isEmpty())
        return;
    const QSet<QString> still(listed.begin(), listed.end());
    if (Marked.removeIf([&](const auto& entry) { return !still.contains(entry.key()); }) > 0)
        Changed = true;
}

void MarkMemory::Clear()
{
    Changed = Changed || !Marked.isEmpty();
    Marked.clear();
}

bool MarkMemory::Write(HeaderCache* cache)
{
    // Harvested at every listing, a second after every change and at the end: most
    // of those times nothing changed, and the file of a big mailbox is megabytes.
    if (!cache || OpenAccount.isEmpty() || !Changed)
        return true;
    Changed = !cache->WriteMarks(OpenAccount, Marked);
    return !Changed;
}
