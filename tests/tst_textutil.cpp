/*
 * Qt Test cases for the program's text helpers: field splitting, hex and version text, placeholder
 * templates with backslash escapes, locale-independent number reading with half-to-even rounding,
 * splitting of server:port entries and formatting of byte sizes. Most tests are data-driven: a
 * _data slot lists rows, and the matching slot compares one call per row. The rows show how the
 * helpers build on one another: ports are read like LeadingNumber reads text and rounded half to
 * even, and FillTemplate replaces placeholders before decoding escapes. Tests that switch the
 * default QLocale restore it right after the call, so later tests see the original locale.
 */
#include "TextUtil.h"
#include "ServerPort.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <limits>

// QTEST_GUILESS_MAIN runs the private slots without a GUI, in declaration order; each _data slot
// feeds the slot of the same name.
class TestTextUtil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatByteSize_data();
    void formatByteSize();
    void chooseText();
    void getField_data();
    void getField();

    void hexPadded_data();
    void hexPadded();

    void appFolderHoldsTheRunningProgram();
    void trailingSeparator_data();
    void trailingSeparator();

    void versionText_data();
    void versionText();
    void versionTextDefaultsToTheBuildVersion();

    void replacePlaceholders_data();
    void replacePlaceholders();
    void fillTemplate_data();
    void fillTemplate();

    void decodeEscapes_data();
    void decodeEscapes();

    void leadingNumber_data();
    void leadingNumber();
    void leadingNumberIgnoresTheUserLocale();

    void roundHalfEven_data();
    void roundHalfEven();

    void splitServerPort_data();
    void splitServerPort();
};

namespace {

// Calls a ten-value template function with the given values, the rest empty.
template <typename Fn>
QString CallWithValues(Fn fn, const QString& tmpl, QStringList values)
{
    // Padding to ten lets every template function receive its fixed ten arguments; placeholders
    // without a given value meet empty strings.
    while (values.size() < 10)
        values.append(QString());
    return fn(tmpl, values[0], values[1], values[2], values[3], values[4], values[5], values[6],
              values[7], values[8], values[9]);
}

} // namespace

void TestTextUtil::getField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("compareMode");
    QTest::addColumn<QString>("expected");

    const QString geometry = QStringLiteral("10:20:30:40");
    // Field indices start at 1, and compareMode 0 matches the delimiter exactly.
    QTest::newRow("first field") << geometry << 1 << ":" << 0 << "10";
    QTest::newRow("middle field") << geometry << 3 << ":" << 0 << "30";
    QTest::newRow("last field has no delimiter after it") << geometry << 4 << ":" << 0 << "40";
    // An index past the last field, or any index into empty text, yields an empty string.
    QTest::newRow("past the last field") << geometry << 5 << ":" << 0 << "";
    QTest::newRow("empty text, first index") << "" << 1 << ":" << 0 << "";
    QTest::newRow("empty text, later index") << "" << 3 << ":" << 0 << "";
    // Text without the delimiter is one field: the whole text.
    QTest::newRow("no delimiter at all") << "plain" << 1 << ":" << 0 << "plain";

    // An empty delimiter stands for one blank, so a double blank holds an
    // empty field.
    QTest::newRow("blank default, first") << "a  b" << 1 << "" << 0 << "a";
    // "a  b" splits at each single blank into "a", "" and "b".
    QTest::newRow("blank default, between blanks") << "a  b" << 2 << "" << 0 << "";
    QTest::newRow("blank default, after blanks") << "a  b" << 3 << "" << 0 << "b";
    QTest::newRow("empty field between delimiters") << "1::3" << 3 << ":" << 0 << "3";
    // A delimiter at the end leaves an empty last field rather than no field.
    QTest::newRow("empty last field") << "a:" << 2 << ":" << 0 << "";

    // compareMode 1 ignores case: in "aXbxc" both X and x split, so field 2 is b. With exact
    // matching only x splits, giving "aXb" and "c".
    QTest::newRow("case ignored") << "aXbxc" << 2 << "x" << 1 << "b";
    QTest::newRow("case exact") << "aXbxc" << 2 << "x" << 0 << "c";
    QTest::newRow("multi-character delimiter") << "a<>b<>c" << 2 << "<>" << 0 << "b";
    QTest::newRow("multi-character delimiter, case ignored")
        << "oneANDtwoandthree" << 3 << "and" << 1 << "three";
    // A delimiter overlapping itself must not produce a phantom field.
    QTest::newRow("self-overlapping delimiter") << "a---b" << 2 << "--" << 0 << "-b";

    // Callers never ask for this, but it must not wrap around or hang.
    QTest::newRow("largest index") << geometry << std::numeric_limits<int>::max() << ":" << 0
                                   << "";
}

void TestTextUtil::getField()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, delimiter);
    QFETCH(int, compareMode);
    QFETCH(QString, expected);

    QCOMPARE(GetField(text, index, delimiter, compareMode), expected);
}

void TestTextUtil::hexPadded_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<qint32>("width");
    QTest::addColumn<QString>("expected");

    // Width is a minimum digit count filled with leading zeros. A longer number keeps all its
    // digits.
    QTest::newRow("padded") << 255 << 4 << "00FF";
    QTest::newRow("zero padded") << 0 << 8 << "00000000";
    QTest::newRow("zero unpadded") << 0 << 0 << "0";
    QTest::newRow("longer than width is not cut") << 256 << 2 << "100";
    QTest::newRow("upper-case digits") << 0xABCDEF << 1 << "ABCDEF";
    // Negative values print as their 32-bit two's complement, so −1 becomes eight F digits
    // whatever the width.
    QTest::newRow("minus one is two's complement") << -1 << 4 << "FFFFFFFF";
    QTest::newRow("most negative") << std::numeric_limits<qint32>::min() << 0 << "80000000";
    QTest::newRow("largest positive") << std::numeric_limits<qint32>::max() << 10
                                      << "007FFFFFFF";
    // A negative width acts like no padding at all.
    QTest::newRow("negative width changes nothing") << 10 << -3 << "A";
}

void TestTextUtil::hexPadded()
{
    QFETCH(qint32, value);
    QFETCH(qint32, width);
    QFETCH(QString, expected);

    QCOMPARE(HexPadded(value, width), expected);
}

void TestTextUtil::appFolderHoldsTheRunningProgram()
{
    const QString folder = GetAppFolder();

    // The folder ends in exactly one native separator, never two.
    QVERIFY(folder.endsWith(QDir::separator()));
    QVERIFY(!folder.endsWith(QString(QDir::separator()) + QDir::separator()));
    // The folder is meant to have file names glued straight onto it, so that
    // must lead back to this very test program.
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Gluing the program's file name onto the folder must name an existing file; comparing
    // canonical paths then confirms it is this program and not a namesake.
    const QFileInfo glued(QDir::fromNativeSeparators(folder + self));
    QVERIFY2(glued.exists(), qPrintable(glued.filePath()));
    QCOMPARE(glued.canonicalFilePath(),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

void TestTextUtil::trailingSeparator_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    // Written with "/" and turned into the platform's separator below.
    QTest::newRow("plain folder") << "/opt/mailvane" << "/opt/mailvane/";
    // The root already ends in its separator and gets no second one.
    QTest::newRow("root keeps one separator") << "/" << "/";
    QTest::newRow("already terminated") << "/opt/mailvane/" << "/opt/mailvane/";
    // An empty folder stays empty instead of turning into the root.
    QTest::newRow("unknown stays unknown") << "" << "";
}

void TestTextUtil::trailingSeparator()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    QCOMPARE(WithTrailingSeparator(QDir::toNativeSeparators(folder)),
             QDir::toNativeSeparators(expected));
}

void TestTextUtil::versionText_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("revision");
    QTest::addColumn<qint32>("flags");
    QTest::addColumn<QString>("expected");

    // The low byte of flags picks the shape: 0 gives the bracketed text with a leading blank, 1
    // the bare numbers, anything else an empty string.
    QTest::newRow("bracketed") << 3 << 10 << 8 << 0 << " (V3.10.8)";
    QTest::newRow("core") << 3 << 10 << 8 << 1 << "3.10.8";
    QTest::newRow("other shape is empty") << 3 << 10 << 8 << 2 << "";
    QTest::newRow("shape 255 is empty") << 3 << 10 << 8 << 255 << "";
    // 512 has a zero low byte, so it gives the bracketed shape; of the higher bits only 256
    // changes the result in these rows.
    QTest::newRow("only the low byte picks the shape") << 3 << 10 << 8 << 512 << " (V3.10.8)";
    // Bit 256 asks for the letter form: the revision turns into a letter after major.minor, and a
    // revision below 100 adds none.
    QTest::newRow("letter form, bracketed, small revision") << 3 << 10 << 8 << 256 << " (V3.10)";
    QTest::newRow("letter form, core, small revision") << 3 << 10 << 8 << 257 << "3.10";
    QTest::newRow("letter form, other shape") << 3 << 10 << 120 << 258 << "";
    QTest::newRow("letter form, bracketed") << 3 << 10 << 120 << 256 << " (V3.10a)";
    QTest::newRow("no leading zeros") << 0 << 0 << 0 << 1 << "0.0.0";
    // The largest quint16 values print in full.
    QTest::newRow("largest numbers") << 65535 << 65535 << 65535 << 1 << "65535.65535.65535";

    // Revision to letter: the hundreds, rounded half to even.
    const struct
    {
        int revision;
        const char* suffix;
    } letters[] = {{99, ""},   {100, "a"}, {120, "a"}, {149, "a"}, {150, "b"},
                   {250, "b"}, {251, "c"}, {349, "c"}, {350, "d"}, {2550, "z"}};
    // Worked letters: 150 / 100 = 1.5 rounds to 2, the second letter b; 250 gives 2.5, which
    // rounds to 2, so also b; 2550 gives 25.5, which rounds to 26, so z.
    for (const auto& l : letters) {
        QTest::addRow("letter for revision %d", l.revision)
            << 3 << 10 << l.revision << 257 << QStringLiteral("3.10") + QLatin1String(l.suffix);
    }
}

void TestTextUtil::versionText()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, revision);
    QFETCH(qint32, flags);
    QFETCH(QString, expected);

    // The casts are lossless because every row stays within 0 to 65535.
    const VersionNumbers v{static_cast<quint16>(major), static_cast<quint16>(minor),
                           static_cast<quint16>(revision)};
    QCOMPARE(GetVersionText(flags, v), expected);
}

void TestTextUtil::versionTextDefaultsToTheBuildVersion()
{
    const VersionNumbers v = ProgramVersion();
    // A build that lost its version numbers would come out as 0.0.0.
    QVERIFY(v.Major != 0 || v.Minor != 0 || v.Revision != 0);

    // Called with flags only, GetVersionText uses ProgramVersion, which the next comparison pins.
    const QString core = GetVersionText(1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(core).hasMatch(),
             qPrintable(core));
    QCOMPARE(core, GetVersionText(1, v));
    // Shape 0 wraps the same core as " (V" + core + ")".
    QCOMPARE(GetVersionText(0), QStringLiteral(" (V") + core + QLatin1Char(')'));
}

void TestTextUtil::replacePlaceholders_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two values") << "a=%1&b=%2" << QStringList{"x", "y"} << "a=x&b=y";
    QTest::newRow("every occurrence") << "%1-%1" << QStringList{"x"} << "x-x";
    QTest::newRow("missing value is empty") << "[%3]" << QStringList{"x"} << "[]";
    QTest::newRow("all ten")
        << "%1%2%3%4%5%6%7%8%9%10"
        << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"} << "abcdefghij";
    // %10 is replaced before %1, so %1 cannot eat its first two characters: "%10|%1|%100" becomes
    // "ten|%1|ten0" and then "ten|one|ten0".
    QTest::newRow("%10 is value ten, not value one and 0")
        << "%10|%1|%100" << QStringList{"one", "", "", "", "", "", "", "", "", "ten"}
        << "ten|one|ten0";
    // %1 becomes "%2" first, and the later %2 step fills that in with "z".
    QTest::newRow("earlier value brings a later placeholder")
        << "%1" << QStringList{"%2", "z"} << "z";
    // Because %10 comes first, its value "%1" is still replaced in the %1 step, giving "one".
    QTest::newRow("value ten brings placeholder one")
        << "%10" << QStringList{"one", "", "", "", "", "", "", "", "", "%1"} << "one";
    // Steps only go upwards, so a lower placeholder brought in later stays.
    QTest::newRow("later value brings an earlier placeholder")
        << "%2" << QStringList{"one", "%1"} << "%1";
    QTest::newRow("value brings its own placeholder") << "%1" << QStringList{"%1"} << "%1";
    // Only %1 to %10 are placeholders; %0 and a % without digits stay as written.
    QTest::newRow("%0 and lone % stay") << "%0 % 100%" << QStringList{"x"} << "%0 % 100%";
    // Unlike FillTemplate, this leaves backslashes untouched.
    QTest::newRow("escapes are left alone") << "C:\\temp\\%1" << QStringList{"x"}
                                            << "C:\\temp\\x";
}

void TestTextUtil::replacePlaceholders()
{
    QFETCH(QString, tmpl);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);

    QCOMPARE(CallWithValues(ReplacePlaceholders, tmpl, values), expected);
}

void TestTextUtil::fillTemplate_data()
{
    QTest::addColumn<QString>("tmpl");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    QTest::newRow("update query")
        << "?find_update&app=%1&ver=%2&win=%3" << QStringList{"Mailvane", "1.0", "10"}
        << "?find_update&app=Mailvane&ver=1.0&win=10";
    // After replacement \H decodes to a double quote and \n to a carriage return.
    QTest::newRow("escapes in the template") << "\\H%1\\H\\n" << QStringList{"ja"}
                                             << "\"ja\"\r";
    // The values go in first, so their backslashes are decoded as well.
    QTest::newRow("escapes inside a value") << "%1" << QStringList{"C:\\temp"} << "C:\temp";
    // After replacement the text is "a\Lb", and \L decodes to a line feed.
    QTest::newRow("value completes a template escape") << "a\\%1" << QStringList{"Lb"}
                                                       << "a\nb";
}

void TestTextUtil::fillTemplate()
{
    QFETCH(QString, tmpl);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);

    QCOMPARE(CallWithValues(FillTemplate, tmpl, values), expected);
}

void TestTextUtil::decodeEscapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("quotes") << "\\Hja\\H" << "\"ja\"";
    // The four letter codes work in either case: t is a tab, n a carriage return, l a line feed
    // and h a double quote.
    QTest::newRow("lower-case codes") << "\\t\\n\\l\\h" << "\t\r\n\"";
    QTest::newRow("upper-case codes") << "\\T\\N\\L\\H" << "\t\r\n\"";
    QTest::newRow("n is carriage return") << "a\\nb" << "a\rb";
    QTest::newRow("escaped backslash") << "a\\\\b" << "a\\b";
    // The backslash an escape produced does not start another escape.
    QTest::newRow("escaped backslash before n") << "\\\\n" << "\\n";
    // After a backslash, any other character is kept with its case and the backslash is dropped.
    QTest::newRow("other characters keep their case") << "\\x\\Q\\%" << "xQ%";
    QTest::newRow("non-ASCII character") << QString::fromUtf8("\\\u00e4\\\u00c4")
                                         << QString::fromUtf8("\u00e4\u00c4");
    // A backslash at the end has nothing to escape and is removed.
    QTest::newRow("trailing backslash vanishes") << "abc\\" << "abc";
    QTest::newRow("lone backslash") << "\\" << "";
    // "\t" in the path is read as a tab, so a Windows path loses its backslash.
    QTest::newRow("windows path") << "C:\\temp" << "C:\temp";
    QTest::newRow("nothing to decode") << "plain text" << "plain text";
    QTest::newRow("empty") << "" << "";
}

void TestTextUtil::decodeEscapes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(DecodeEscapes(text), expected);
}

void TestTextUtil::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    const double inf = std::numeric_limits<double>::infinity();

    // Only the number at the start is read; whatever follows it is ignored.
    QTest::newRow("digits then letters") << "12abc" << 12.0;
    // Leading whitespace is skipped before the number.
    QTest::newRow("leading blanks") << "  7" << 7.0;
    QTest::newRow("leading tab and line breaks") << "\t\r\n 8" << 8.0;
    // A second decimal point ends the number, so "1.5.3" gives 1.5.
    QTest::newRow("second point ends it") << "1.5.3" << 1.5;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("negative") << "-3" << -3.0;
    QTest::newRow("explicit plus") << "+4" << 4.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("negative point first") << "-.25" << -0.25;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("leading zeros") << "007" << 7.0;
    // A sign or point with no digit yields 0.
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("sign before letters") << "-abc" << 0.0;
    QTest::newRow("negative zero") << "-0" << 0.0;
    // The sign must be followed directly by the number.
    QTest::newRow("blank after sign") << "- 3" << 0.0;
    QTest::newRow("blank inside ends it") << "1 2" << 1.0;
    // Only "." is a decimal point, so the comma ends the number at 12.
    QTest::newRow("comma is no decimal point") << "12,5" << 12.0;
    // Only the "0" is read; there is no hex notation.
    QTest::newRow("no hex prefix") << "0x1F" << 0.0;

    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("upper-case negative exponent") << "2.5E-2x" << 0.025;
    QTest::newRow("exponent with plus") << "3e+2" << 300.0;
    // An e without exponent digits after it is not part of the number.
    QTest::newRow("exponent without digits") << "2e" << 2.0;
    QTest::newRow("exponent sign without digits") << "2e+" << 2.0;
    QTest::newRow("exponent followed by letters") << "2ex" << 2.0;

    QTest::newRow("beyond 32 bits") << "4294967296" << 4294967296.0;
    QTest::newRow("beyond 64 bits") << "123456789012345678901234" << 1.23456789012345678901234e23;
    // Overflow gives signed infinity; underflow below gives a plain zero.
    QTest::newRow("beyond double") << "1e400" << inf;
    QTest::newRow("beyond double, negative") << "-1e400" << -inf;
    QTest::newRow("below double") << "1e-400" << 0.0;
}

void TestTextUtil::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);

    const double actual = LeadingNumber(text);
    QCOMPARE(actual, expected);
    // A zero must be a plain zero, or it would print as "-0".
    if (expected == 0.0)
        QVERIFY(!std::signbit(actual));
}

void TestTextUtil::leadingNumberIgnoresTheUserLocale()
{
    // A German user's locale uses "," as decimal point and "." to group
    // thousands; the program's numbers still use ".".
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double pointed = LeadingNumber(QStringLiteral("1.5"));
    const double commaed = LeadingNumber(QStringLiteral("1,5"));
    // The old locale comes back before the comparisons, because a failed QCOMPARE returns at once
    // and would leave the German locale set for later tests.
    QLocale::setDefault(saved);

    QCOMPARE(pointed, 1.5);
    QCOMPARE(commaed, 1.0);
}

void TestTextUtil::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("expected");

    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    const double inf = std::numeric_limits<double>::infinity();

    // Exact halves go to the even neighbour, in both directions and for negative values.
    QTest::newRow("2.5 to even below") << 2.5 << qint64(2);
    QTest::newRow("3.5 to even above") << 3.5 << qint64(4);
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-2.5") << -2.5 << qint64(-2);
    QTest::newRow("-3.5") << -3.5 << qint64(-4);
    QTest::newRow("below half") << 2.4999 << qint64(2);
    QTest::newRow("above half") << 2.5001 << qint64(3);
    QTest::newRow("negative above half") << -2.6 << qint64(-3);
    QTest::newRow("negative below half") << -2.4 << qint64(-2);
    QTest::newRow("whole number") << 7.0 << qint64(7);
    // Adding 0.5 and flooring would turn this into 1.
    QTest::newRow("largest double below half") << 0.49999999999999994 << qint64(0);
    // 4503599627370495.5 is 2^52 − 0.5, still exactly held by a double, and the tie goes to the
    // even 2^52.
    QTest::newRow("half near the precision limit") << 4503599627370495.5 << qint64(4503599627370496);
    // Above 2^52 a double holds only whole numbers, so an odd value passes through unchanged.
    QTest::newRow("odd integer past 2^52") << 4503599627370497.0 << qint64(4503599627370497);
    // −2^63 is exactly held by a double and fits qint64, so it is no overflow.
    QTest::newRow("most negative qint64") << -9223372036854775808.0 << min;
    // Values beyond qint64 saturate at its limits, and infinities do the same.
    QTest::newRow("too large") << 1e300 << max;
    QTest::newRow("too small") << -1e300 << min;
    QTest::newRow("infinity") << inf << max;
    QTest::newRow("negative infinity") << -inf << min;
    // NaN gives 0.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
}

void TestTextUtil::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qint64, expected);

    QCOMPARE(RoundHalfEven(value), expected);
}

void TestTextUtil::splitServerPort_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("server");
    QTest::addColumn<qint32>("port");

    // Without a colon the whole entry is the host and the port is 110.
    QTest::newRow("no colon") << "pop.example.com" << "pop.example.com" << 110;
    QTest::newRow("995") << "pop.example.com:995" << "pop.example.com" << 995;
    QTest::newRow("lowest port") << "pop.example.com:1" << "pop.example.com" << 1;
    // Ports from 1 to 32767 are kept. 0, negatives and anything above fall back to 110.
    QTest::newRow("32767") << "pop.example.com:32767" << "pop.example.com" << 32767;
    QTest::newRow("32768") << "pop.example.com:32768" << "pop.example.com" << 110;
    QTest::newRow("0") << "pop.example.com:0" << "pop.example.com" << 110;
    QTest::newRow("40000") << "pop.example.com:40000" << "pop.example.com" << 110;
    QTest::newRow("negative") << "pop.example.com:-995" << "pop.example.com" << 110;
    QTest::newRow("empty port part") << "pop.example.com:" << "pop.example.com" << 110;
    // Letters read as no number, which gives 0 and so 110.
    QTest::newRow("letters") << "pop.example.com:pop" << "pop.example.com" << 110;
    // Only the leading number of the port part counts.
    QTest::newRow("number then letters") << "pop.example.com:995x" << "pop.example.com" << 995;
    // The port is rounded half to even: 2.5 gives 2 and 3.5 gives 4.
    QTest::newRow("2.5 to even") << "pop.example.com:2.5" << "pop.example.com" << 2;
    QTest::newRow("3.5 to even") << "pop.example.com:3.5" << "pop.example.com" << 4;
    // Only the first colon splits; "110:1" is read as its leading number 110.
    QTest::newRow("later colons stay in the port part") << "pop.example.com:110:1" << "pop.example.com" << 110;
    QTest::newRow("995 then colon") << "pop.example.com:995:1" << "pop.example.com" << 995;
    // 2^32 + 100: cut to 32 bits it would look like the valid port 100.
    QTest::newRow("beyond 32 bits") << "pop.example.com:4294967396" << "pop.example.com" << 110;
    // The host part is kept as written, even when empty or with blanks around it.
    QTest::newRow("empty host kept") << ":995" << "" << 995;
    QTest::newRow("blanks kept in host") << " pop.example.com :995" << " pop.example.com " << 995;
}

void TestTextUtil::splitServerPort()
{
    QFETCH(QString, entry);
    QFETCH(QString, server);
    QFETCH(qint32, port);

    const ServerPort split = SplitServerPort(entry);
    QCOMPARE(split.Host, server);
    QCOMPARE(split.Port, port);
}

void TestTextUtil::formatByteSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QString>("text");
    // Units step by 1024: 51200 / 1024 = 50 KB, and sizes under 1024 stay in bytes.
    QTest::newRow("50 KB") << 51200.0 << 0 << false << "50 KB";
    QTest::newRow("bytes") << 500.0 << 0 << false << "500 Byte";
    // decimals is an upper limit: 1536 / 1024 = 1.5 shows with the German decimal comma.
    QTest::newRow("1,5 KB") << 1536.0 << 1 << false << "1,5 KB";
    // Trailing zeros are dropped unless fixed asks to keep all decimals.
    QTest::newRow("optional zeros dropped") << 1024.0 << 2 << false << "1 KB";
    QTest::newRow("fixed zeros kept") << 1024.0 << 2 << true << "1,00 KB";
    // 2.5 KB rounds away from zero to 3 here, unlike RoundHalfEven.
    QTest::newRow("half away from zero") << 1024.0 * 2.5 << 0 << false << "3 KB";
    QTest::newRow("MB") << 3.0 * 1048576 << 0 << false << "3 MB";
    QTest::newRow("TB") << 1099511627776.0 << 1 << false << "1 TB";
    // No thousands separator appears, even in the German locale.
    QTest::newRow("no thousands separator") << 1000.0 << 0 << false << "1000 Byte";
    // TB is the largest unit used, so 1500 TB stays as it is.
    QTest::newRow("none in a large unit either") << 1500.0 * 1099511627776.0 << 0 << false << "1500 TB";
}

void TestTextUtil::formatByteSize()
{
    QFETCH(double, bytes);
    QFETCH(int, decimals);
    QFETCH(bool, fixed);
    QFETCH(QString, text);
    // Sizes are shown the way the German user reads numbers.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString formatted = FormatByteSize(bytes, qint16(decimals), fixed);
    // The old locale is restored before comparing, so a failing row cannot leave the German locale
    // set.
    QLocale::setDefault(saved);
    QCOMPARE(formatted, text);
}

void TestTextUtil::chooseText()
{
    // ChooseText returns its first text when the flag is true, its last when false.
    QCOMPARE(ChooseText("x", true, "y"), "x");
    QCOMPARE(ChooseText("x", false, "y"), "y");
}

QTEST_GUILESS_MAIN(TestTextUtil)
#include "tst_textutil.moc"
