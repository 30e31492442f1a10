/*
 * Qt Test cases for the program's system helpers: file lookup with wildcards, help-file search and
 * display, opening paths and web or mail addresses, packing of operating-system versions, window
 * centring and the choice of startup banner. Every call that would launch an outside program goes
 * through the Recorder member, which collects the URLs it was asked to open and reports its Answer
 * flag as the result. init resets both before each test so earlier rows leave no trace. Tests that
 * need files build them in a fresh QTemporaryDir through MakeEntries, so each row sees only the
 * entries it lists. Each _data slot fills rows, and the slot of the same name fetches one row and
 * compares a single call's result.
 */
#include "Banner.h"
#include "CenterForm.h"
#include "HelpFile.h"
#include "OsVersion.h"
#include "RecordingOpener.h"
#include "Shell.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// QTEST_MAIN runs each private slot in declaration order; a slot ending in _data supplies the rows
// for the slot with the same name minus that suffix.
class TestSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void fileExists_data();
    void fileExists();

    void findHelpFile_data();
    void findHelpFile();
    void showOnlineHelpOpensTheFoundFile();
    void showOnlineHelpReportsAMissingHelp();
    void showOnlineHelpNamesTheFileWhenNothingOpensIt();

    void shellOpen_data();
    void shellOpen();
    void websitesOpenTheirAddresses();

    void osVersionText_data();
    void osVersionText();
    void kernelVersion_data();
    void kernelVersion();
    void runningSystemVersion();

    void centerOffset_data();
    void centerOffset();

    void chooseBanner_data();
    void chooseBanner();
    void freshProgramShowsTheSecondBanner();

private:
    // No click in this test may ever reach a real browser or mail program.
    RecordingOpener Recorder;
};

namespace {

// Creates the given entries below root: a trailing "/" makes a folder, anything
// else an empty file (with its folders).
void MakeEntries(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        // A file deeper down needs its parent folders first, e.g. "sub/c.htm" makes "sub" before
        // the file is written.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    }
}

// Builds a date and time in local time, the QDateTime default, so the banner rows count midnights
// on the local clock.
QDateTime Local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

} // namespace

// Runs before each test: drops URLs kept from the previous one and makes the recorder report
// success again, because showOnlineHelpNamesTheFileWhenNothingOpensIt switches it to failure.
void TestSystem::init()
{
    Recorder.Opened.clear();
    Recorder.Answer = true;
}

void TestSystem::fileExists_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");

    // An empty path is passed to FileExists unchanged rather than joined to the scratch folder, so
    // it must not count as that folder.
    QTest::newRow("empty path") << QString() << false;
    QTest::newRow("normal file") << "a.htm" << true;
    QTest::newRow("read-only file") << "readonly.htm" << true;
    QTest::newRow("missing file") << "missing.htm" << false;
    // folder.htm is created as a folder, so a matching name alone is not enough; only regular
    // files count.
    QTest::newRow("folder") << "folder.htm" << false;
    // Names starting with a dot are hidden and are not reported, even though the file exists.
    QTest::newRow("hidden file") << ".hidden.htm" << false;
    QTest::newRow("trailing separator after a file") << "a.htm/" << false;
    QTest::newRow("missing folder") << "nowhere/a.htm" << false;
    QTest::newRow("file in a subfolder") << "sub/c.htm" << true;
    QTest::newRow("star matches a file") << "*.html" << true;
    // "?" stands for exactly one character, so "?.htm" matches a.htm, while "a.htm?" would need a
    // fifth character after the extension.
    QTest::newRow("question mark matches one character") << "?.htm" << true;
    QTest::newRow("question mark needs a character") << "a.htm?" << false;
    // Like "*idden*" below, a pattern whose only matches are a folder or a hidden file gives
    // false.
    QTest::newRow("star matches only a folder") << "folder*" << false;
    QTest::newRow("star matches only a hidden file") << "*idden*" << false;
    QTest::newRow("star without a match") << "*.txt" << false;
    QTest::newRow("star in a subfolder") << "sub/*" << true;
    QTest::newRow("wildcard in a folder part") << "s*/c.htm" << false;
    // If "[a]" were a character set this would match a.htm. Instead it needs a file literally
    // named "[a].htm", which is absent, while "[b]*" matches the created "[b].htm".
    QTest::newRow("brackets are no wildcard") << "[a].ht?" << false;
    QTest::newRow("brackets match themselves") << "[b]*" << true;
#ifdef Q_OS_UNIX
    // A named pipe exists on disk but is no regular file; it is only created on Unix.
    QTest::newRow("pipe is no normal file") << "pipe.htm" << false;
#endif
}

void TestSystem::fileExists()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);

    // Each row gets its own folder, removed when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MakeEntries(dir.path(), {"a.htm", "b.html", "readonly.htm", ".hidden.htm", "folder.htm/",
                             "sub/c.htm", "[b].htm"});
    // Owner-read only, so the row shows that a missing write permission does not hide a file.
    QVERIFY(QFile::setPermissions(dir.filePath("readonly.htm"), QFileDevice::ReadOwner));
#ifdef Q_OS_UNIX
    // mkfifo creates the named pipe for the "pipe.htm" row with owner read and write permission.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.htm")).constData(), 0600), 0);
#endif

    const QString full = path.isEmpty() ? path : dir.path() + QLatin1Char('/') + path;
    QCOMPARE(FileExists(full), expected);
}

// The entries lie below a scratch folder standing for an installation prefix; the
// program sits in its "bin".
void TestSystem::findHelpFile_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("expected");

    // Moves entries below "bin", the folder passed to FindHelpFile as the program's folder.
    const auto inBin = [](QStringList entries) {
        for (QString& e : entries)
            e.prepend(QStringLiteral("bin/"));
        return entries;
    };
    // With every candidate from k on present, candidate k must win: this pins the
    // whole order.
    const QStringList order = {"index.htm",       "index.html",       "hilfe.htm",
                               "hilfe.html",      "hilfe/index.htm",  "hilfe/index.html",
                               "hilfe/hilfe.htm", "hilfe/hilfe.html"};
    // Worked case: k = 2 creates hilfe.htm through hilfe/hilfe.html (candidates 3 to 8) and
    // expects bin/hilfe.htm, the earliest of them.
    for (int k = 0; k < order.size(); ++k)
        QTest::addRow("candidate %d wins over the later ones", k + 1) << inBin(order.mid(k)) << QStringLiteral("bin/") + order[k];

    QTest::newRow("index.htm beats hilfe/index.htm")
        << inBin({"hilfe/index.htm", "index.htm"}) << "bin/index.htm";
    QTest::newRow("only hilfe/hilfe.html") << inBin({"hilfe/hilfe.html"}) << "bin/hilfe/hilfe.html";
    // A folder named like a candidate is passed over, and the search goes on to the next
    // candidate.
    QTest::newRow("a folder named index.htm is skipped")
        << inBin({"index.htm/", "hilfe/index.html"}) << "bin/hilfe/index.html";
    QTest::newRow("a hidden page is no candidate")
        << inBin({".index.htm", "hilfe/hilfe.htm"}) << "bin/hilfe/hilfe.htm";
    // Only the exact candidate names count: a backup suffix, a "help" folder or a .txt index give
    // no result.
    QTest::newRow("other names do not count")
        << inBin({"hilfe.htm.bak", "help/index.htm", "hilfe/index.txt"}) << QString();
    QTest::newRow("no help at all") << QStringList{} << QString();

    // An installed program: the help lies in the shared data folder.
    QTest::newRow("installed help") << QStringList{"bin/mailvane", "share/mailvane/hilfe/index.html"}
                                    << "share/mailvane/hilfe/index.html";
    QTest::newRow("installed, same candidate order")
        << QStringList{"share/mailvane/hilfe/hilfe.htm", "share/mailvane/index.html"} << "share/mailvane/index.html";
    // Every candidate beside the program is tried before the shared data folder, even the last one
    // against the first.
    QTest::newRow("a help beside the program comes first")
        << QStringList{"bin/hilfe/hilfe.html", "share/mailvane/index.htm"} << "bin/hilfe/hilfe.html";
    // No bin folder and no share/mailvane: help in any other shared folder gives an empty result.
    QTest::newRow("another program's shared help does not count")
        << QStringList{"share/andere/hilfe/index.html", "share/hilfe/index.html"} << QString();
}

void TestSystem::findHelpFile()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MakeEntries(dir.path(), entries);

    // FindHelpFile is given the program folder, not the prefix; the shared folder is found
    // relative to it.
    const QString found = FindHelpFile(dir.path() + QStringLiteral("/bin"));
    if (expected.isEmpty())
        QCOMPARE(found, QString());
    else
        QCOMPARE(QDir::fromNativeSeparators(found), dir.path() + QLatin1Char('/') + expected);
}

void TestSystem::showOnlineHelpOpensTheFoundFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MakeEntries(dir.path(), {"hilfe/index.html"});
    // A read-only help counts like any other.
    QVERIFY(QFile::setPermissions(dir.filePath("hilfe/index.html"), QFileDevice::ReadOwner));

    QStringList boxes;
    // ShowOnlineHelp gets the folder to search and a callback that receives each message text
    // instead of showing a box; the lambda collects them for checking.
    ShowOnlineHelp(dir.path(), [&](const QString& text) { boxes.append(text); });

    // Success shows no message and opens exactly one file URL, the one for the found page.
    QCOMPARE(boxes, QStringList());
    QCOMPARE(Recorder.Opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("hilfe/index.html"))});
}

void TestSystem::showOnlineHelpReportsAMissingHelp()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only a folder named index.htm exists, which is no candidate, so nothing is found: the fixed
    // German message appears and nothing is opened.
    MakeEntries(dir.path(), {"index.htm/"});

    QStringList boxes;
    ShowOnlineHelp(dir.path(), [&](const QString& text) { boxes.append(text); });

    QCOMPARE(boxes, QStringList{"Die Online-Hilfe konnte leider nicht gefunden werden ..."});
    QCOMPARE(Recorder.Opened, QList<QUrl>());
}

// A desktop without a launcher (no xdg-open) cannot open the help; the user learns
// where the file lies instead of seeing nothing happen.
void TestSystem::showOnlineHelpNamesTheFileWhenNothingOpensIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    MakeEntries(dir.path(), {"hilfe/index.html"});
    // The recorder now reports that opening failed, as when no launcher is installed.
    Recorder.Answer = false;

    QStringList boxes;
    ShowOnlineHelp(dir.path(), [&](const QString& text) { boxes.append(text); });

    // The open is still tried once, then a single message ends with the native path of the found
    // file and names the xdg-utils package.
    QCOMPARE(Recorder.Opened.size(), 1);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().endsWith(QDir::toNativeSeparators(dir.filePath("hilfe/index.html"))),
             qPrintable(boxes.first()));
    QVERIFY(boxes.first().contains(QStringLiteral("xdg-utils")));
}

void TestSystem::shellOpen_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QUrl>("expected");

    // Absolute paths become file URLs, so blanks and "#" stay part of the path instead of starting
    // a fragment.
    QTest::newRow("help file") << "/opt/mailvane/hilfe/index.html"
                               << QUrl::fromLocalFile("/opt/mailvane/hilfe/index.html");
    QTest::newRow("path with blanks and a hash")
        << "/home/anna/Mail vane #2/index.htm"
        << QUrl::fromLocalFile("/home/anna/Mail vane #2/index.htm");
    QTest::newRow("bare host") << "www.sternblick.example" << QUrl("https://www.sternblick.example");
    QTest::newRow("host, path and query")
        << "www.orbeck.example/?find_update&app=mailvane&ver=1.0.0&win=6.1.0"
        << QUrl("https://www.orbeck.example/?find_update&app=mailvane&ver=1.0.0&win=6.1.0");
    QTest::newRow("host and query only") << "orbeck.example?x=y" << QUrl("https://orbeck.example?x=y");
    QTest::newRow("host with port") << "www.orbeck.example:8080/neu"
                                    << QUrl("https://www.orbeck.example:8080/neu");
    QTest::newRow("scheme kept") << "http://www.sternblick.example/heft"
                                 << QUrl("http://www.sternblick.example/heft");

    // The expected mailto URL is built from parts, so the blanks and brackets in the subject sit
    // in the query exactly as written.
    QUrl mail;
    mail.setScheme("mailto");
    mail.setPath("support@orbeck.example");
    mail.setQuery("subject=Ihre Software Mailvane (V1.0) unter Linux 6.1.0");
    QTest::newRow("mail link with blanks and brackets")
        << "mailto:support@orbeck.example?subject=Ihre Software Mailvane (V1.0) unter Linux 6.1.0"
        << mail;

    // An empty target must leave the recorder untouched.
    QTest::newRow("empty target opens nothing") << QString() << QUrl();
}

void TestSystem::shellOpen()
{
    QFETCH(QString, target);
    QFETCH(QUrl, expected);

    ShellOpen(target, ShellShowNormal);

    // An empty expected URL stands for no call at all, not one call with an empty URL.
    const QList<QUrl> wanted = expected.isEmpty() ? QList<QUrl>() : QList<QUrl>{expected};
    QCOMPARE(Recorder.Opened, wanted);
}

void TestSystem::websitesOpenTheirAddresses()
{
    // Each website function opens its fixed https address, recorded in call order.
    OpenMakerWebsite();
    OpenSecondWebsite();
    QCOMPARE(Recorder.Opened, (QList<QUrl>{QUrl("https://www.orbeck.example"),
                                  QUrl("https://www.sternblick.example")}));
}

void TestSystem::osVersionText_data()
{
    QTest::addColumn<qint32>("packed");
    QTest::addColumn<QString>("text");

    // Packed layout as the rows show: major in the top byte, minor in the next byte, build in the
    // low 16 bits; 0x06010259 gives 6, 1 and 0x0259 = 601.
    QTest::newRow("6.1.601") << qint32(0x06010259) << "6.1.601";
    QTest::newRow("5.0.195") << qint32(0x050000C3) << "5.0.195";
    // The old 95/98/Me family carries major and minor in the build field's high word.
    QTest::newRow("build field 4.10.2222") << qint32(0x040A08AE) << "4.10.2222";
    QTest::newRow("largest build") << qint32(0x0A00FFFF) << "10.0.65535";
    // 0x80 in the top byte reads as 128, so the major byte is taken unsigned even though the
    // qint32 is negative.
    QTest::newRow("major in the sign bit") << qint32(0x80020003) << "128.2.3";
}

void TestSystem::osVersionText()
{
    QFETCH(qint32, packed);
    QFETCH(QString, text);

    QCOMPARE(OsVersionText(packed), text);
    // Packing the three numbers again gives the same value.
    const QStringList parts = text.split(QLatin1Char('.'));
    QCOMPARE(PackOsVersion(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()), packed);
}

void TestSystem::kernelVersion_data()
{
    QTest::addColumn<QString>("kernel");
    QTest::addColumn<QString>("text");

    // Only the leading dotted numbers count: the rest of the string after them is dropped, and a
    // fourth number is ignored.
    QTest::newRow("distribution kernel") << "6.1.0-18-amd64" << "6.1.0";
    QTest::newRow("four numbers") << "5.15.90.1-microsoft-standard-WSL2" << "5.15.90";
    // A missing third number becomes 0.
    QTest::newRow("two numbers") << "4.19-rc1" << "4.19.0";
    // The build keeps only its low 16 bits: 70000 − 65536 = 4464.
    QTest::newRow("build wider than its field") << "6.8.70000" << "6.8.4464";
    QTest::newRow("no number") << "unknown" << "0.0.0";
}

void TestSystem::kernelVersion()
{
    QFETCH(QString, kernel);
    QFETCH(QString, text);
    QCOMPARE(OsVersionText(PackKernelVersion(kernel)), text);
}

void TestSystem::runningSystemVersion()
{
    const QString text = GetOsVersionText();
    // Whatever system runs the test, its text must be three dot-separated numbers and match the
    // packed number from GetOsVersionNumber.
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(text).hasMatch(), qPrintable(text));
    QCOMPARE(text, OsVersionText(GetOsVersionNumber()));
#ifdef Q_OS_LINUX
    // On Linux the text must be the start of the kernel release string, so it comes from the
    // kernel version.
    QVERIFY2(QSysInfo::kernelVersion().startsWith(text),
             qPrintable(QSysInfo::kernelVersion() + " / " + text));
#endif
}

void TestSystem::centerOffset_data()
{
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("window");
    QTest::addColumn<int>("expected");

    // The offset is half the free width: (12000 − 11699) / 2 = 150.5 comes out as 150, the even
    // neighbour. A wider window gives a negative offset, and −150.5 gives −150.
    QTest::newRow("301 twips narrower") << 12000.0 << 11699.0 << 150;
    QTest::newRow("200 twips wider") << 12000.0 << 12200.0 << -100;
    QTest::newRow("301 twips wider") << 12000.0 << 12301.0 << -150;
    // Free widths of 300.5 and 301.5 twips give 150 and 151.
    QTest::newRow("half twip rounds to even, down") << 12000.0 << 11699.5 << 150;
    QTest::newRow("half twip rounds to even, up") << 12000.0 << 11698.5 << 151;
}

void TestSystem::centerOffset()
{
    QFETCH(double, screen);
    QFETCH(double, window);
    QFETCH(int, expected);
    QCOMPARE(CenterOffset(screen, window), expected);
}

void TestSystem::chooseBanner_data()
{
    QTest::addColumn<QDateTime>("fileDate");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("makerBanner");

    const QDateTime noon = Local(2024, 1, 10, 12, 0);
    // makerBanner says image1 should show. Sixty-one midnights after the file date is the first
    // count that picks it; 60 is not enough.
    QTest::newRow("61 midnights") << noon << noon.addDays(61) << true;
    QTest::newRow("60 midnights") << noon << noon.addDays(60) << false;
    // Midnights, not 24-hour periods, are counted.
    QTest::newRow("61 midnights in 60 days and 2 minutes")
        << Local(2024, 1, 10, 23, 59) << Local(2024, 3, 11, 0, 1) << true;
    // From 00:01 on 10 January to 23:59 on 10 March the same count gives 21 + 29 + 10 = 60,
    // although the time span is close to 61 days.
    QTest::newRow("60 midnights in almost 61 days")
        << Local(2024, 1, 10, 0, 1) << Local(2024, 3, 10, 23, 59) << false;
    QTest::newRow("same day") << noon << noon.addSecs(60) << false;
    // A file date after now counts no midnights, so the second banner stays.
    QTest::newRow("file date in the future") << noon.addDays(400) << noon << false;
    // An unknown file date picks the maker banner.
    QTest::newRow("file date unknown") << QDateTime() << noon << true;
}

void TestSystem::chooseBanner()
{
    QFETCH(QDateTime, fileDate);
    QFETCH(QDateTime, now);
    QFETCH(bool, makerBanner);

    // The two pictures as the main window places them in their frame.
    QWidget frame;
    QWidget image1(&frame);
    QWidget image2(&frame);
    const QRect design1(0, 32, 200, 25);
    const QRect design2(116, 4, 96, 57);
    image1.setGeometry(design1);
    image2.setGeometry(design2);

    // ChooseBanner hides one picture. When the second one wins, it moves into the first one's
    // rectangle, as the last comparison checks.
    ChooseBanner(&image1, &image2, fileDate, now);

    QCOMPARE(image1.isHidden(), !makerBanner);
    QCOMPARE(image2.isHidden(), makerBanner);
    // The first picture's rectangle never changes, whichever banner shows.
    QCOMPARE(image1.geometry(), design1);
    QCOMPARE(image2.geometry(), makerBanner ? design2 : design1);
}

void TestSystem::freshProgramShowsTheSecondBanner()
{
    // This test program was built moments ago, so its file is new.
    QWidget frame;
    QWidget image1(&frame);
    QWidget image2(&frame);
    image1.setGeometry(0, 32, 200, 25);
    image2.setGeometry(116, 4, 96, 57);

    // The two-argument call takes both dates itself. With a file built moments ago, fewer than 61
    // midnights have passed, so the second banner takes the first one's place.
    ChooseBanner(&image1, &image2);

    QVERIFY(image1.isHidden());
    QVERIFY(!image2.isHidden());
    QCOMPARE(image2.geometry(), QRect(0, 32, 200, 25));
}

QTEST_MAIN(TestSystem)
#include "tst_system.moc"
