// Reading with unique ids and remembered headers: the UIDL reply read strictly, the
// cache file and its safety, and the engine against the scripted server asking TOP
// only for messages it has not seen.

#include "HeaderCache.h"
#include "SessionRig.h"
#include "UidListing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Message i carries the sender sender<i>@example.org and the subject "Nachricht <i>". For example,
// Mails(3, 11) gives Nachricht 11, 12 and 13. The assertions below check these subject numbers to
// tell which message a row shows.
QList<QByteArray> Mails(int count, int first = 1)
{
    QList<QByteArray> mails;
    for (int i = first; i < first + count; ++i)
        mails << FakePop3Server::MakeMessage("From: sender" + QByteArray::number(i) + "@example.org\r\nSubject: Nachricht "
                                                 + QByteArray::number(i) + "\r\n",
                                             "text");
    return mails;
}

// Ids line up by position with Mails: IdsFor(3, 1, "second-") gives second-1, second-2 and
// second-3, so id i belongs to message i as long as both lists are edited the same way.
QList<QByteArray> IdsFor(int count, int first = 1, const QByteArray& prefix = "uid-")
{
    QList<QByteArray> ids;
    for (int i = first; i < first + count; ++i)
        ids << prefix + QByteArray::number(i);
    return ids;
}

// This is a prefix match, so every "TOP n 0" counts under "TOP" whatever its number.
int CountOf(const QStringList& commands, const QString& verb)
{
    int n = 0;
    for (const QString& c : commands)
        n += c.startsWith(verb) ? 1 : 0;
    return n;
}

// The scripted server with a cache in a folder of the test's own.
struct CacheRig : SessionRig
{
    // With pipelining off, the server's capability list is replaced by TOP, USER and UIDL alone.
    // The cache is attached before any look, so even the first ReadMailbox can write its file.
    explicit CacheRig(bool pipelining = true)
    {
        if (!pipelining)
            server.Capabilities = {"TOP", "USER", "UIDL"};
        SetFastReading(true);
        engine.SetHeaderCache(&cache);
    }
    // Messages and ids are replaced together, and the engine pairs them by position. An empty ids
    // list leaves UIDL to a responder, as unusableIdsReadAsWithout does.
    void Serve(const QList<QByteArray>& mails, const QList<QByteArray>& ids)
    {
        server.SetMessages(mails);
        server.UniqueIds = ids;
    }
    // Reads the mailbox and answers the commands of that session.
    QStringList Look()
    {
        // The command log is cleared first, so the result holds only this session's commands. A
        // session that never ends yields the single entry "(no end)", which makes any TOP count
        // and any list comparison fail visibly.
        server.ClearCommands();
        if (!ReadMailbox())
            return {QStringLiteral("(no end)")};
        return server.Commands();
    }
    QStringList Subjects() const
    {
        QStringList subjects;
        // Rows are 1-based. Each entry pairs the row's number cell with its subject, so
        // "2=Nachricht 4" means row 2 shows the fourth generated message.
        for (int pos = 1; pos <= engine.List()->RowCount(); ++pos)
            subjects << Cell(pos, MessageListModel::CellNr) + u'=' + Cell(pos, MessageListModel::CellSubject);
        return subjects;
    }
    // The path comes from the cache itself, keyed by the engine's account, so tests never build
    // the file name.
    QString CacheFile() const { return cache.FileOf(engine.AccountKey()); }

    // dir is declared before cache: members are initialised in declaration order, so the folder
    // exists before cache takes its path, and cache is destroyed before the folder is removed.
    QTemporaryDir dir;
    HeaderCache cache{dir.path() + QStringLiteral("/cache")};
};
} // namespace

class HeaderCacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uidListing_data();
    void uidListing();
    void secondLookReadsOnlyNewHeaders_data();
    void secondLookReadsOnlyNewHeaders();
    void unusableIdsReadAsWithout_data();
    void unusableIdsReadAsWithout();
    void idsThatChangeAreMisses();
    void rowsFollowIdsAfterAnotherClient();
    void deletionLeavesRemainingIds();
    void damagedFilesAreIgnored_data();
    void damagedFilesAreIgnored();
    void fileIsPrivateAndHoldsNoPassword();
    void unwritableFolderSaidOnce();
    void twoInstancesLastWriterWins();
    void forgetDropsTheAccount();
    void refusedHeaderIsAskedAgain_data();
    void refusedHeaderIsAskedAgain();
    void sizesThatChangeWithUidl_data();
    void sizesThatChangeWithUidl();
};

void HeaderCacheTest::uidListing_data()
{
    // lines is the UIDL body without "+OK" and the terminator, and listed is how many messages
    // LIST reported. Ids are allowed exactly 70 characters, and the 71-character row is the first
    // rejected.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("listed");
    QTest::addColumn<bool>("usable");
    const QString id70(70, u'a');
    QTest::newRow("good") << QStringLiteral("1 a\r\n2 b\r\n3 c") << 3 << true;
    QTest::newRow("70 characters") << QStringLiteral("1 ") + id70 << 1 << true;
    QTest::newRow("missing number") << QStringLiteral("1 a\r\n3 c") << 3 << false;
    QTest::newRow("out of order") << QStringLiteral("2 b\r\n1 a") << 2 << false;
    QTest::newRow("number with leading zero") << QStringLiteral("01 a") << 1 << false;
    QTest::newRow("duplicate id") << QStringLiteral("1 a\r\n2 a") << 2 << false;
    QTest::newRow("id with a space") << QStringLiteral("1 a b") << 1 << false;
    QTest::newRow("id with a control byte") << QStringLiteral("1 a\x01z") << 1 << false;
    QTest::newRow("id with a byte past 0x7E") << QStringLiteral("1 a") + QChar(0xE4) << 1 << false;
    QTest::newRow("71 characters") << QStringLiteral("1 ") + id70 + u'a' << 1 << false;
    QTest::newRow("no id") << QStringLiteral("1") << 1 << false;
    QTest::newRow("more lines than LIST") << QStringLiteral("1 a\r\n2 b\r\n3 c") << 2 << false;
    QTest::newRow("fewer lines than LIST") << QStringLiteral("1 a") << 2 << false;
}

void HeaderCacheTest::uidListing()
{
    QFETCH(QString, lines);
    QFETCH(int, listed);
    QFETCH(bool, usable);
    QList<ListedMessage> messages;
    // Every listed message gets size 100. Only the numbers matter to ReadUidListing here.
    for (int n = 1; n <= listed; ++n)
        messages.append({n, 100});
    const UidListing result = ReadUidListing(QStringLiteral("+OK\r\n") + lines + QStringLiteral("\r\n.\r\n"), messages);
    // A usable reply has no Problem and exactly one id per listed message. An unusable one yields
    // no ids at all, not a partial list.
    QCOMPARE(result.Problem.isEmpty(), usable);
    QCOMPARE(result.Ids.size(), usable ? listed : 0);
    // A refused UIDL is always a problem, whatever LIST said.
    QVERIFY(!ReadUidListing(QStringLiteral("-ERR no\r\n"), messages).Problem.isEmpty());
}

void HeaderCacheTest::refusedHeaderIsAskedAgain_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("pipelined") << true;
    QTest::newRow("one at a time") << false;
}

// A header the server refused (another client had just read the message) costs its
// row the header, not the cache: the others are remembered, that one is asked again.
void HeaderCacheTest::refusedHeaderIsAskedAgain()
{
    QFETCH(bool, pipelining);
    CacheRig rig(pipelining);
    rig.Serve(Mails(4), IdsFor(4));
    // Only "TOP 3 0" is refused. Returning nullopt lets the scripted server answer every other
    // command as usual.
    rig.server.SetResponder([](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        if (c == "TOP 3 0")
            return QList<QByteArray>{"-ERR Can't open the message file - it's gone!\r\n"};
        return std::nullopt;
    });
    // The first look still asks all four TOPs; the refusal costs row 3 only its subject, which
    // becomes a placeholder.
    QCOMPARE(CountOf(rig.Look(), QStringLiteral("TOP")), 4);
    QVERIFY(rig.Cell(3, MessageListModel::CellSubject).startsWith(QStringLiteral("(Kopf nicht lesbar")));
    // Clearing the responder makes the server answer TOP 3 normally on the next look.
    rig.server.SetResponder({});
    const QStringList second = rig.Look();
    // Only the refused header is asked again; the three stored ones come from the cache.
    QCOMPARE(second.filter(QStringLiteral("TOP")), QStringList{QStringLiteral("TOP 3 0")});
    // Remembered rows come first, headers read now after them; each row keeps its own.
    QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 1"), QStringLiteral("2=Nachricht 2"),
                                          QStringLiteral("4=Nachricht 4"), QStringLiteral("3=Nachricht 3")}));
}

void HeaderCacheTest::secondLookReadsOnlyNewHeaders_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("pipelined") << true;
    QTest::newRow("lock-step") << false;
}

void HeaderCacheTest::secondLookReadsOnlyNewHeaders()
{
    QFETCH(bool, pipelining);
    CacheRig rig(pipelining);
    rig.Serve(Mails(5), IdsFor(5));
    // The first look sends UIDL and reads every header, since the cache starts empty.
    const QStringList first = rig.Look();
    QCOMPARE(CountOf(first, QStringLiteral("TOP")), 5);
    QVERIFY(first.contains(QStringLiteral("UIDL")));
    const QStringList rows = rig.Subjects();
    QCOMPARE(rows.size(), 5);
    // Nothing was seen before the first look, so nothing is new.
    QVERIFY(!rig.engine.List()->IsNew(1));

    const QStringList second = rig.Look();
    // Nothing changed on the server, so all five headers come from the cache and no TOP is sent.
    QCOMPARE(CountOf(second, QStringLiteral("TOP")), 0);
    QCOMPARE(rig.Subjects(), rows);
    QCOMPARE(rig.view.Status, QStringLiteral(" 5 Nachrichten, 0 neu"));
    // In lock-step mode the scripted server also checks that no command was sent before the
    // previous reply; its violations must be empty.
    if (!pipelining)
        QVERIFY2(rig.server.Violations().isEmpty(), qPrintable(rig.server.Violations().join(u'|')));

    // Two arrive: only their headers are read, and their rows are new.
    rig.Serve(Mails(7), IdsFor(7));
    const QStringList third = rig.Look();
    QCOMPARE(third.filter(QStringLiteral("TOP")), (QStringList{QStringLiteral("TOP 6 0"), QStringLiteral("TOP 7 0")}));
    QCOMPARE(rig.Subjects().mid(0, 5), rows);
    QCOMPARE(rig.Cell(7, MessageListModel::CellSubject), QStringLiteral("Nachricht 7"));
    QVERIFY(!rig.engine.List()->IsNew(5));
    QVERIFY(rig.engine.List()->IsNew(6) && rig.engine.List()->IsNew(7));
    QCOMPARE(rig.view.Status, QStringLiteral(" 7 Nachrichten, 2 neu"));
    // Model indices are zero-based, so index(6, 0) is row 7, one of the two new rows, which must
    // be drawn bold.
    QCOMPARE(rig.engine.List()->data(rig.engine.List()->index(6, 0), Qt::FontRole).value<QFont>().bold(), true);
}

void HeaderCacheTest::unusableIdsReadAsWithout_data()
{
    // Each reply breaks one rule from uidListing_data in a full UIDL reply for three messages. The
    // control-byte row uses 0x7F, and the extra-line row lists four ids for three messages.
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("refused") << QByteArray("-ERR not here\r\n");
    QTest::newRow("missing number") << QByteArray("+OK\r\n1 a\r\n3 c\r\n.\r\n");
    QTest::newRow("duplicate id") << QByteArray("+OK\r\n1 a\r\n2 a\r\n3 c\r\n.\r\n");
    QTest::newRow("id with a space") << QByteArray("+OK\r\n1 a\r\n2 b x\r\n3 c\r\n.\r\n");
    QTest::newRow("control byte") << QByteArray("+OK\r\n1 a\r\n2 b\x7F\r\n3 c\r\n.\r\n");
    QTest::newRow("71 characters") << QByteArray("+OK\r\n1 a\r\n2 " + QByteArray(71, 'b') + "\r\n3 c\r\n.\r\n");
    QTest::newRow("more lines") << QByteArray("+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n");
    QTest::newRow("fewer lines") << QByteArray("+OK\r\n1 a\r\n2 b\r\n.\r\n");
}

void HeaderCacheTest::unusableIdsReadAsWithout()
{
    QFETCH(QByteArray, reply);
    for (bool pipelining : {true, false}) {
        CacheRig rig(pipelining);
        // No ids are served: the responder alone answers UIDL, with the malformed reply.
        rig.Serve(Mails(3), {});
        rig.server.SetResponder([&](const QByteArray& command) -> std::optional<QList<QByteArray>> {
            if (command == "UIDL")
                return QList<QByteArray>{reply};
            return std::nullopt;
        });
        // Two looks in a row: with the ids rejected nothing is remembered, so both read all three
        // headers, and the listing is still trusted.
        for (int look = 0; look < 2; ++look) {
            const QStringList commands = rig.Look();
            QCOMPARE(CountOf(commands, QStringLiteral("TOP")), 3);
            QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 1"), QStringLiteral("2=Nachricht 2"),
                                                  QStringLiteral("3=Nachricht 3")}));
            QVERIFY(rig.engine.ListingTrusted());
        }
        QVERIFY(rig.Log().contains(QStringLiteral("ohne Kennungen und ohne Zwischenspeicher")));
        // Without usable ids no cache file is written at all.
        QVERIFY(!QFile::exists(rig.CacheFile()));
        // One at a time it goes on exactly as without ids: LIST n, TOP n 0.
        if (!pipelining)
            QVERIFY(rig.server.Commands().contains(QStringLiteral("LIST 3")));
    }
}

void HeaderCacheTest::idsThatChangeAreMisses()
{
    CacheRig rig;
    // The first look stores three headers under first-1 to first-3.
    rig.Serve(Mails(3), IdsFor(3, 1, "first-"));
    rig.Look();
    const QStringList rows = rig.Subjects();
    // The same messages under new ids: nothing remembered fits, nothing wrong is shown.
    rig.Serve(Mails(3, 11), IdsFor(3, 1, "second-"));
    QCOMPARE(CountOf(rig.Look(), QStringLiteral("TOP")), 3);
    QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 11"), QStringLiteral("2=Nachricht 12"),
                                          QStringLiteral("3=Nachricht 13")}));
    QCOMPARE(rig.engine.NewRowCount(), 3);
}

void HeaderCacheTest::rowsFollowIdsAfterAnotherClient()
{
    CacheRig rig;
    rig.Serve(Mails(4), IdsFor(4));
    rig.Look();
    // Another client deleted messages 1 and 3 and one arrived: the numbers moved.
    QList<QByteArray> mails = Mails(5);
    QList<QByteArray> ids = IdsFor(5);
    // Index 2 is removed before index 0 so the first removal does not shift the second. What is
    // left is messages 2, 4 and 5 with uid-2, uid-4 and uid-5.
    for (int gone : {2, 0}) {
        mails.removeAt(gone);
        ids.removeAt(gone);
    }
    rig.Serve(mails, ids);
    const QStringList commands = rig.Look();
    // Only uid-5 is unknown. It now sits at position 3, so the single TOP is "TOP 3 0", while the
    // other rows are matched by id despite their new numbers.
    QCOMPARE(commands.filter(QStringLiteral("TOP")), QStringList{QStringLiteral("TOP 3 0")});
    QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 2"), QStringLiteral("2=Nachricht 4"),
                                          QStringLiteral("3=Nachricht 5")}));
}

void HeaderCacheTest::deletionLeavesRemainingIds()
{
    for (bool pipelining : {true, false}) {
        CacheRig rig(pipelining);
        rig.Serve(Mails(6), IdsFor(6));
        rig.Look();
        // The second look serves the listing from the cache, so the deletion runs on rows that
        // were never read by TOP in that session.
        rig.Look();
        rig.Mark({2, 5});
        rig.server.ClearCommands();
        rig.engine.DeleteMarked();
        QVERIFY(rig.WaitIdle());
        QCOMPARE(rig.server.Commands().filter(QStringLiteral("DELE")),
                 (QStringList{QStringLiteral("DELE 2"), QStringLiteral("DELE 5")}));
        // After the DELEs the rows are renumbered 1 to 4 in server order.
        QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 1"), QStringLiteral("2=Nachricht 3"),
                                              QStringLiteral("3=Nachricht 4"), QStringLiteral("4=Nachricht 6")}));
        // A fresh HeaderCache on the same folder reads only what was saved to the file, so it
        // shows that uid-2 and uid-5 were dropped and the other four kept.
        HeaderCache reread(rig.cache.Folder());
        reread.Open(rig.engine.AccountKey(), {});
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(reread.Seen(QStringLiteral("uid-") + QString::number(i)), i != 2 && i != 5);
        // The next deletion names the server's numbers of now, not the old ones.
        rig.Mark({4});
        rig.server.ClearCommands();
        rig.engine.DeleteMarked();
        QVERIFY(rig.WaitIdle());
        QVERIFY(rig.server.Commands().contains(QStringLiteral("DELE 4")));
        QCOMPARE(rig.Subjects().last(), QStringLiteral("3=Nachricht 4"));
    }
}

void HeaderCacheTest::damagedFilesAreIgnored_data()
{
    // Each row damages the saved file differently: one flipped bit, a cut-off tail, an altered
    // byte at offset 7, a file of another account, or an empty file.
    QTest::addColumn<QString>("damage");
    QTest::newRow("corrupt") << QStringLiteral("corrupt");
    QTest::newRow("truncated") << QStringLiteral("truncated");
    QTest::newRow("another version") << QStringLiteral("version");
    QTest::newRow("another account's") << QStringLiteral("account");
    QTest::newRow("empty") << QStringLiteral("empty");
}

void HeaderCacheTest::damagedFilesAreIgnored()
{
    QFETCH(QString, damage);
    CacheRig rig;
    rig.Serve(Mails(3), IdsFor(3));
    rig.Look();
    QFile file(rig.CacheFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    if (damage == QStringLiteral("corrupt")) {
        // XOR with 0x20 flips one bit of the tenth byte from the end, leaving the length
        // unchanged.
        bytes[bytes.size() - 10] = char(bytes[bytes.size() - 10] ^ 0x20);
    } else if (damage == QStringLiteral("truncated")) {
        bytes.chop(20);
    } else if (damage == QStringLiteral("version")) {
        bytes[7] = char(bytes[7] + 1);
    } else if (damage == QStringLiteral("empty")) {
        bytes.clear();
    } else {
        // Another account's file under this account's name: the same ids, other headers.
        CacheRig other;
        other.Serve(Mails(3, 21), IdsFor(3));
        other.Look();
        QFile o(other.CacheFile());
        QVERIFY(o.open(QIODevice::ReadOnly));
        bytes = o.readAll();
    }
    // The damaged bytes replace the file in place, under this account's name.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    // As after a restart: nothing of the file is trusted, every header is read again
    // and the file is written anew.
    HeaderCache restarted(rig.cache.Folder());
    rig.engine.SetHeaderCache(&restarted);
    // All three headers are read again, the subjects are this account's 1 to 3, and no row counts
    // as new.
    QCOMPARE(CountOf(rig.Look(), QStringLiteral("TOP")), 3);
    QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 1"), QStringLiteral("2=Nachricht 2"),
                                          QStringLiteral("3=Nachricht 3")}));
    QCOMPARE(rig.engine.NewRowCount(), 0);
    HeaderCache probe(rig.cache.Folder());
    probe.Open(rig.engine.AccountKey(), {});
    // The probe finds uid-1 with the first message's size, showing the file was rewritten after
    // the damaged one was refused.
    QVERIFY(probe.Find(QStringLiteral("uid-1"), rig.server.Messages().at(0).size()));
}

void HeaderCacheTest::fileIsPrivateAndHoldsNoPassword()
{
    CacheRig rig;
    rig.Serve(Mails(2), IdsFor(2));
    rig.Look();
    // Any group or other bit counts as a leak. The folder must also have the owner's execute bit,
    // while the file may not.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                            | QFile::WriteOther | QFile::ExeOther;
    const QFileDevice::Permissions folder = QFile::permissions(rig.cache.Folder());
    const QFileDevice::Permissions file = QFile::permissions(rig.CacheFile());
    QVERIFY(folder.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) && !(folder & others));
    QVERIFY(file.testFlags(QFile::ReadOwner | QFile::WriteOwner) && !(file & (others | QFile::ExeOwner)));
    QFile f(rig.CacheFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The string must not appear as raw bytes, as hex of its UTF-8, read as Latin-1, or read as
    // UTF-16.
    QVERIFY(!bytes.contains("Geheim!7"));
    QVERIFY(!bytes.contains(QStringLiteral("Geheim!7").toUtf8().toHex()));
    QVERIFY(!QString::fromLatin1(bytes).contains(QStringLiteral("Geheim!7")));
    QVERIFY(!QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
                 .contains(QStringLiteral("Geheim!7")));
}

void HeaderCacheTest::unwritableFolderSaidOnce()
{
    CacheRig rig;
    // A file where the folder should be: nothing can be written there.
    QFile blocker(rig.cache.Folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    rig.Serve(Mails(3), IdsFor(3));
    // Both looks still list all three rows: a cache that cannot be written does not stop reading.
    rig.Look();
    QCOMPARE(rig.Subjects().size(), 3);
    rig.Look();
    QCOMPARE(rig.Subjects().size(), 3);
    // The warning is logged once over both looks, not on every write attempt.
    QCOMPARE(rig.Log().count(QStringLiteral("Der Zwischenspeicher kann nicht geschrieben werden")), 1);
}

void HeaderCacheTest::twoInstancesLastWriterWins()
{
    CacheRig first;
    first.Serve(Mails(3), IdsFor(3));
    // The second program: same folder, same account, another view of the mailbox.
    SessionRig second;
    HeaderCache secondCache(first.cache.Folder());
    second.engine.SetHeaderCache(&secondCache);
    second.SetFastReading(true);
    EditLogin(second.engine, [&](LoginData& l) { l.Port = first.server.Port(); });
    first.Look();
    first.Serve(Mails(4), IdsFor(4));
    // The second program reads four messages and writes its view of them to the shared file.
    QVERIFY(second.ReadMailbox());
    QCOMPARE(second.engine.List()->RowCount(), 4);
    // The first program looks again and writes last; it reads the file anew only
    // after a restart, and both show the server's rows.
    first.Serve(Mails(2), IdsFor(2));
    // The first program now sees two messages and writes last. Its earlier three-message view and
    // the second's four are overwritten.
    first.Look();
    QCOMPARE(first.Subjects().size(), 2);
    HeaderCache reread(first.cache.Folder());
    reread.Open(first.engine.AccountKey(), {});
    // uid-2 is stored and uid-3 is not, so the file matches the last writer's two-message view.
    QVERIFY(reread.Seen(QStringLiteral("uid-2")));
    QVERIFY(!reread.Seen(QStringLiteral("uid-3")));
}

void HeaderCacheTest::forgetDropsTheAccount()
{
    CacheRig rig;
    rig.Serve(Mails(2), IdsFor(2));
    rig.Look();
    QVERIFY(QFile::exists(rig.CacheFile()));
    rig.engine.ForgetCachedHeaders();
    QVERIFY(!QFile::exists(rig.CacheFile()));
    // With the file gone, both headers are read again on the next look.
    QCOMPARE(CountOf(rig.Look(), QStringLiteral("TOP")), 2);
}

void HeaderCacheTest::sizesThatChangeWithUidl_data()
{
    QTest::addColumn<bool>("pipelining");
    QTest::newRow("pipelined") << true;
    QTest::newRow("one at a time") << false;
}

void HeaderCacheTest::sizesThatChangeWithUidl()
{
    // GNU Mailutils gives a message of an mbox its id when UIDL first asks, as an
    // X-UIDL header written into the message: from then on every size is larger. The
    // sizes that count are those after UIDL; with the ones before, every checkpoint
    // would fail and the listing would end with no row.
    QFETCH(bool, pipelining);
    CacheRig rig(pipelining);
    const QList<QByteArray> plain = Mails(4);
    rig.Serve(plain, IdsFor(4));
    rig.server.SetResponder([&](const QByteArray& c) -> std::optional<QList<QByteArray>> {
        // Comparing with plain stamps the messages only on the first UIDL; later UIDLs find them
        // already changed. Returning nullopt lets the server answer UIDL itself, already with the
        // stamped messages.
        if (c == "UIDL" && rig.server.Messages() == plain) {
            QList<QByteArray> stamped;
            for (qsizetype i = 0; i < plain.size(); ++i)
                stamped << "X-UIDL: uid-" + QByteArray::number(i + 1) + "\r\n" + plain[i];
            rig.server.SetMessages(stamped);
        }
        return std::nullopt;
    });
    rig.Look();
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    QCOMPARE(rig.engine.List()->RowCount(), 4);
    // Row 2 shows the stamped size, the one in force after UIDL.
    QCOMPARE(rig.Cell(2, MessageListModel::CellSize), QString::number(rig.server.Messages()[1].size()));
    QVERIFY(rig.engine.ListingTrusted());
    // And a deletion passes the check before QUIT with those sizes.
    rig.Mark({3});
    rig.engine.DeleteMarked();
    QVERIFY(rig.WaitIdle());
    QVERIFY2(rig.prompter.Errors.isEmpty(), qPrintable(rig.prompter.Errors.join(u'|')));
    // The DELE of message 3 went through: three messages remain and the rows close up to 1, 2 and
    // 4.
    QCOMPARE(rig.server.Messages().size(), 3);
    QCOMPARE(rig.Subjects(), (QStringList{QStringLiteral("1=Nachricht 1"), QStringLiteral("2=Nachricht 2"),
                                          QStringLiteral("3=Nachricht 4")}));
}

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(HeaderCacheTest)
#include "tst_headercache.moc"
