#include "HeaderCache.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace {
const QByteArray Magic = QByteArrayLiteral("MVHC");
const QByteArray MarksMagic = QByteArrayLiteral("MVMK");
constexpr auto HashKind = QCryptographicHash::Blake2b_256;
constexpr qsizetype HashSize = 32;
// No mailbox comes near this; a count beyond it can only be a damaged file.
constexpr quint32 EntryLimit = 50'000'000;

// Header texts hold one character per byte as received, so Latin-1 keeps them whole
// at half the size; anything else (never seen, but not ruled out) goes as UTF-8.
void WriteText(QDataStream& out, const QString& text)
{
    bool latin1 = true;
    for (QChar c : text) {
        if (c.unicode() > 0xFF) {
            latin1 = false;
            break;
        }
    }
    out << quint8(text.isNull() ? 2 : latin1 ? 0 : 1) << (latin1 ? text.toLatin1() : text.toUtf8());
}

QString ReadText(QDataStream& in)
{
    quint8 kind = 0;
    QByteArray bytes;
    in >> kind >> bytes;
    if (kind == 2)
        return {};
    if (kind > 2)
        in.setStatus(QDataStream::ReadCorruptData);
    return kind == 0 ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
}

void WriteHeader(QDataStream& out, const HeaderFields& h)
{
    for (const QString* text : {&h.CellFrom, &h.CellTo, &h.CellSubject, &h.CellDate, &h.From, &h.To, &h.Subject,
                                &h.Date})
        WriteText(out, *text);
    out << quint32(h.Extra.size());
    for (const QString& extra : h.Extra)
        WriteText(out, extra);
}

void ReadHeader(QDataStream& in, HeaderFields& h, quint32 extraLimit)
{
    for (QString* text : {&h.CellFrom, &h.CellTo, &h.CellSubject, &h.CellDate, &h.From, &h.To, &h.Subject, &h.Date})
        *text = ReadText(in);
    quint32 extras = 0;
    in >> extras;
    if (extras != extraLimit) {
        in.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < extras; ++i)
        h.Extra.append(ReadText(in));
}

// Rows keep the further fields in the order the list names them now.
QStringList Remapped(const QStringList& values, const QList<qsizetype>& from)
{
    QStringList out;
    out.reserve(from.size());
    for (qsizetype i : from)
        out.append(values.value(i));
    return out;
}
} // namespace

HeaderCache::HeaderCache(QString folder)
    : Dir(std::move(folder))
{
}

QString HeaderCache::FileOf(const QString& accountKey) const
{
    return NameOf(QStringLiteral("/headers-"), accountKey);
}

QString HeaderCache::NameOf(const QString& kind, const QString& accountKey) const
{
    // A name from the account that says nothing about it and fits any file system.
    const QByteArray name = QCryptographicHash::hash(accountKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return Dir + kind + QString::fromLatin1(name) + QStringLiteral(".cache");
}

void HeaderCache::Open(const QString& accountKey, const QStringList& extraNames)
{
    if (Loaded && Account == accountKey && ExtraNames == extraNames)
        return;
    Account = accountKey;
    ExtraNames = extraNames;
    Loaded = true;
    Entries.clear();
    Index.clear();
    HeadersUsable = true;
    EarlierLook = Load(FileOf(accountKey));
    if (!EarlierLook) {
        Entries.clear();
        Index.clear();
    }
}

bool HeaderCache::Load(const QString& fileName)
{
    const std::optional<QByteArray> sealed = ReadSealed(fileName, Magic);
    if (!sealed)
        return false;
    QDataStream in(*sealed);
    in.setVersion(QDataStream::Qt_6_0);
    QString account;
    QStringList names;
    quint32 count = 0;
    in >> account >> names >> count;
    if (in.status() != QDataStream::Ok || account != Account || count > EntryLimit)
        return false;
    // A field the list now wants that the file does not hold: the ids still count as
    // seen, the headers are read again.
    QList<qsizetype> from;
    for (const QString& name : ExtraNames) {
        const qsizetype at = names.indexOf(name);
        HeadersUsable = HeadersUsable && at >= 0;
        from.append(at);
    }
    Entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        Entry e;
        QByteArray id;
        in >> id >> e.Size;
        e.Id = QString::fromLatin1(id);
        ReadHeader(in, e.Header, quint32(names.size()));
        if (in.status() != QDataStream::Ok || Index.contains(e.Id))
            return false;
        e.Header.Extra = Remapped(e.Header.Extra, from);
        Index.insert(e.Id, Entries.size());
        Entries.append(std::move(e));
    }
    return in.atEnd();
}

const HeaderFields* HeaderCache::Find(const QString& id, qint64 size) const
{
    if (!HeadersUsable)
        return nullptr;
    const auto it = Index.constFind(id);
    if (it == Index.constEnd())
        return nullptr;
    const Entry& e = Entries.at(*it);
    // Ids are unique per mailbox; a size that changed all the same is not the message
    // that was remembered.
    return e.Size == size ? &e.Header : nullptr;
}

bool HeaderCache::Replace(const QList<Entry>& entries)
{
    Entries = entries;
    Index.clear();
    Index.reserve(Entries.size());
    for (qsizetype i = 0; i < Entries.size(); ++i)
        Index.insert(Entries.at(i).Id, i);
    HeadersUsable = true;
    EarlierLook = true;
    return Write();
}

bool HeaderCache::Remove(const QList<QString>& ids)
{
    if (!Loaded)
        return true;
    const QSet<QString> gone(ids.begin(), ids.end());
    QList<Entry> kept;
    kept.reserve(Entries.size());
    for (const Entry& e : std::as_const(Entries)) {
        if (!gone.contains(e.Id))
            kept.append(e);
    }
    return Replace(kept);
}

void HeaderCache::Forget(const QString& accountKey)
{
    QFile::remove(FileOf(accountKey));
    QFile::remove(MarksFileOf(accountKey));
    if (Account == accountKey) {
        Entries.clear();
        Index.clear();
        EarlierLook = false;
    }
}

bool HeaderCache::Write()
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << Account << ExtraNames << quint32(Entries.size());
        for (const Entry& e : std::as_const(Entries)) {
            out << e.Id.toLatin1() << e.Size;
            WriteHeader(out, e.Header);
        }
    }
    return WriteSealed(FileOf(Account), Magic, payload);
}

// Every file here: the magic, the format version, a checksum of the payload, the
// payload. A file whose checksum does not fit is not read at all.
std::optional<QByteArray> HeaderCache::ReadSealed(const QString& fileName, const QByteArray& magic)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (data.size() < magic.size() + 4 + HashSize || !data.startsWith(magic))
        return std::nullopt;
    QDataStream head(data.mid(magic.size(), 4));
    quint32 version = 0;
    head >> version;
    if (version != FormatVersion)
        return std::nullopt;
    const qsizetype payloadAt = magic.size() + 4 + HashSize;
    const QByteArrayView payload = QByteArrayView(data).sliced(payloadAt);
    if (QCryptographicHash::hash(payload, HashKind) != data.mid(magic.size() + 4, HashSize))
        return std::nullopt;
    return data.sliced(payloadAt);
}

bool HeaderCache::WriteSealed(const QString& fileName, const QByteArray& magic, const QByteArray& payload)
{
    QByteArray version;
    QDataStream(&version, QIODevice::WriteOnly) << FormatVersion;

    // The folder is the user's alone; so is every file in it.
    if (!QDir().mkpath(Dir) || !QFile::setPermissions(Dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        LastError = QStringLiteral("Der Ordner ") + Dir + QStringLiteral(" kann nicht angelegt werden");
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        LastError = file.errorString();
        return false;
    }
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(magic);
    file.write(version);
    file.write(QCryptographicHash::hash(payload, HashKind));
    file.write(payload);
    if (!file.commit()) {
        LastError = file.errorString();
        return false;
    }
    LastError.clear();
    return true;
}

QString HeaderCache::MarksFileOf(const QString& accountKey) const
{
    return NameOf(QStringLiteral("/marks-"), accountKey);
}

QHash<QString, QByteArray> HeaderCache::LoadMarks(const QString& accountKey)
{
    const std::optional<QByteArray> sealed = ReadSealed(MarksFileOf(accountKey), MarksMagic);
    if (!sealed)
        return {};
    QDataStream in(*sealed);
    in.setVersion(QDataStream::Qt_6_0);
    QString account;
    quint32 count = 0;
    in >> account >> count;
    if (in.status() != QDataStream::Ok || account != accountKey || count > EntryLimit)
        return {};
    QHash<QString, QByteArray> ids;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray id, print;
        in >> id >> print;
        if (in.status() != QDataStream::Ok)
            return {};
        ids.insert(QString::fromLatin1(id), print);
    }
    return in.atEnd() ? ids : QHash<QString, QByteArray>();
}

bool HeaderCache::WriteMarks(const QString& accountKey, const QHash<QString, QByteArray>& ids)
{
    if (ids.isEmpty()) {
        // Nothing marked: no file, rather than one that says so.
        const QString file = MarksFileOf(accountKey);
        return !QFile::exists(file) || QFile::remove(file);
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << accountKey << quint32(ids.size());
        // In a stable order, so that the same marks always write the same file.
        QStringList sorted = ids.keys();
        sorted.sort();
        for (const QString& id : std::as_const(sorted))
            out << id.toLatin1() << ids.value(id);
    }
    return WriteSealed(MarksFileOf(accountKey), MarksMagic, payload);
}
