#include "TextUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QStringView>

#include <cmath>
#include <limits>
#include <utility>

#if !defined(MAILVANE_VERSION_MAJOR) || !defined(MAILVANE_VERSION_MINOR) \
    || !defined(MAILVANE_VERSION_PATCH)
#error "The build must pass the program version (see textutil/CMakeLists.txt)"
#endif

QString GetField(QString text, int index, QString delimiter, int compareMode)
{
    // An empty text has no fields at all, not one empty field, and there is
    // no field before the first.
    if (text.isEmpty() || index < 1)
        return {};
    if (delimiter.isEmpty())
        delimiter = QStringLiteral(" ");
    const Qt::CaseSensitivity cs =
        compareMode == CompareIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;

    // Walk from delimiter to delimiter instead of splitting the whole text:
    // we only ever need one field, and a huge index simply runs out of
    // delimiters instead of asking for a huge list.
    qsizetype start = 0;
    for (int piece = 1; piece < index; ++piece) {
        const qsizetype hit = text.indexOf(delimiter, start, cs);
        if (hit < 0)
            return {};
        start = hit + delimiter.size();
    }
    // The wanted field ends at the next delimiter; the rest of the text is
    // never glued onto it.
    const qsizetype end = text.indexOf(delimiter, start, cs);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString HexPadded(qint32 value, qint32 width)
{
    // Written by hand: the list makes two of these for every message it reads.
    // Going through quint32 gives negatives their eight-digit two's complement.
    char16_t digits[8];
    int count = 0;
    quint32 v = static_cast<quint32>(value);
    do {
        digits[count++] = u"0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    // Never cut: a longer text is returned whole; a width of 0 or less changes nothing.
    const int pad = width > count ? width - count : 0;
    QString out(pad + count, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(out.data());
    for (int i = 0; i < pad; ++i)
        *d++ = u'0';
    while (count > 0)
        *d++ = digits[--count];
    return out;
}

QString WithTrailingSeparator(QString folder)
{
    // Nothing to anchor a separator to: "" + "/" would wrongly point at the root.
    if (folder.isEmpty())
        return folder;
    // QDir::separator() is "/" on Linux and "\" on Windows.
    const QChar sep = QDir::separator();
    if (!folder.endsWith(sep))
        folder += sep;
    return folder;
}

QString GetAppFolder()
{
    // Without an application object Qt cannot tell where the program lives
    // (it would only warn); say "unknown" rather than guess.
    if (!QCoreApplication::instance())
        return {};
    // Qt hands back "/" separators everywhere; show the platform's own so the
    // folder reads naturally to the user. On Linux the separator is "/".
    return WithTrailingSeparator(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

VersionNumbers ProgramVersion()
{
    return VersionNumbers{static_cast<quint16>(MAILVANE_VERSION_MAJOR),
                          static_cast<quint16>(MAILVANE_VERSION_MINOR),
                          static_cast<quint16>(MAILVANE_VERSION_PATCH)};
}

QString GetVersionText(qint32 flags)
{
    return GetVersionText(flags, ProgramVersion());
}

QString GetVersionText(qint32 flags, VersionNumbers v)
{
    constexpr qint32 LetterRevision = 256;
    constexpr qint32 ShapeMask = 255;
    constexpr qint32 ShapeBracketed = 0;
    constexpr qint32 ShapeCore = 1;

    QString suffix;
    if (flags & LetterRevision) {
        // Hundreds of revisions become a letter: revision / 100 + 96 rounded
        // half to even, so 150 and 250 both land on "b" and 350 on "d".
        if (v.Revision >= 100)
            suffix = QChar(static_cast<char16_t>(RoundHalfEven(v.Revision / 100.0 + 96)));
    } else {
        suffix = QLatin1Char('.') + QString::number(v.Revision);
    }
    const QString core =
        QString::number(v.Major) + QLatin1Char('.') + QString::number(v.Minor) + suffix;

    switch (flags & ShapeMask) {
    case ShapeBracketed:
        return QStringLiteral(" (V") + core + QLatin1Char(')');
    case ShapeCore:
        return core;
    default:
        return {};
    }
}

QString ReplacePlaceholders(QString tmpl, QString v1, QString v2, QString v3, QString v4,
                            QString v5, QString v6, QString v7, QString v8, QString v9,
                            QString v10)
{
    // "%10" must go first, or "%1" would eat its first two characters.
    tmpl.replace(QStringLiteral("%10"), v10);
    const QString values[] = {v1, v2, v3, v4, v5, v6, v7, v8, v9};
    // In rising order on the running result: a value may itself carry a
    // higher placeholder and have it filled by a later step.
    for (int n = 1; n <= 9; ++n)
        tmpl.replace(QLatin1Char('%') + QString::number(n), values[n - 1]);
    return tmpl;
}

QString DecodeEscapes(QString text)
{
    QString out;
    out.reserve(text.size());
    bool inEscape = false;
    for (const QChar c : std::as_const(text)) {
        if (!inEscape) {
            if (c == QLatin1Char('\\'))
                inEscape = true;
            else
                out += c;
            continue;
        }
        inEscape = false;
        switch (c.unicode()) {
        case u't':
        case u'T':
            out += QChar(u'\t');
            break;
        case u'n':
        case u'N':
            // "n" deliberately stands for the carriage return; "l" is the
            // line feed.
            out += QChar(u'\r');
            break;
        case u'l':
        case u'L':
            out += QChar(u'\n');
            break;
        case u'h':
        case u'H':
            out += QChar(u'"');
            break;
        default:
            // Anything else, a second backslash included, stands for itself.
            out += c;
            break;
        }
    }
    // A backslash left dangling at the end has nothing to escape and is dropped.
    return out;
}

QString FillTemplate(QString tmpl, QString v1, QString v2, QString v3, QString v4, QString v5,
                     QString v6, QString v7, QString v8, QString v9, QString v10)
{
    return DecodeEscapes(ReplacePlaceholders(std::move(tmpl), std::move(v1), std::move(v2),
                                             std::move(v3), std::move(v4), std::move(v5),
                                             std::move(v6), std::move(v7), std::move(v8),
                                             std::move(v9), std::move(v10)));
}

namespace {

bool IsAsciiDigit(QChar c)
{
    // Only 0-9: other scripts' digits are not numbers to the rest of the program.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool IsLeadingBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
        || c == QLatin1Char('\n');
}

bool IsSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

} // namespace

double LeadingNumber(const QString& text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && IsLeadingBlank(text[i]))
        ++i;
    const qsizetype start = i;
    if (i < n && IsSign(text[i]))
        ++i;

    int mantissaDigits = 0;
    while (i < n && IsAsciiDigit(text[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    // A sign or a point alone is not a number.
    if (mantissaDigits == 0)
        return 0.0;
    qsizetype end = i;

    // Plain whole numbers, as in every LIST reply, need no floating-point parser.
    const bool hasExponent = i + 1 < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'));
    if (!hasExponent && mantissaDigits <= 15 && !QStringView(text).mid(start, end - start).contains(u'.')) {
        qint64 whole = 0;
        qsizetype k = start;
        const bool negative = text[k] == QLatin1Char('-');
        if (IsSign(text[k]))
            ++k;
        for (; k < end; ++k)
            whole = whole * 10 + (text[k].unicode() - u'0');
        return negative && whole != 0 ? -double(whole) : double(whole);
    }

    // The exponent only counts when it has digits; "2e" or "2e+" stay 2.
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && IsSign(text[j]))
            ++j;
        const qsizetype expDigitsStart = j;
        while (j < n && IsAsciiDigit(text[j]))
            ++j;
        if (j > expDigitsStart)
            end = j;
    }

    // The prefix is now well-formed, so the only thing toDouble can still
    // report is leaving the double range: it then gives +/-infinity (or 0 for
    // underflow), which is what we want, so its ok flag is not needed.
    // QStringView::toDouble always reads "." as the decimal point, whatever
    // the user's locale.
    const double value = QStringView(text).mid(start, end - start).toDouble();
    // "-0" reads as plain 0, so nobody ever prints "-0".
    return value == 0.0 ? 0.0 : value;
}

qint64 RoundHalfEven(double value)
{
    constexpr double TwoTo63 = 9223372036854775808.0;
    if (std::isnan(value))
        return 0;
    if (value >= TwoTo63)
        return std::numeric_limits<qint64>::max();
    if (value <= -TwoTo63)
        return std::numeric_limits<qint64>::min();

    // Done by hand rather than with nearbyint so the result never depends on
    // the floating-point rounding mode someone else may have set.
    // value - floor(value) is exact for doubles, so the half test is exact too.
    const double lower = std::floor(value);
    const double fraction = value - lower;
    double rounded;
    if (fraction < 0.5)
        rounded = lower;
    else if (fraction > 0.5)
        rounded = lower + 1.0;
    else
        rounded = std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    // rounded may reach 2^63 only for values that already passed the range
    // check above with a fraction, which cannot happen at that magnitude.
    return static_cast<qint64>(rounded);
}

QStringView TrimBlanks(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.mid(first, last - first);
}

QString ChooseText(const QString& first, bool flag, const QString& second)
{
    return flag ? first : second;
}

QString FormatByteSize(double bytes, qint16 decimals, bool fixed)
{
    struct Unit { double Threshold; QStringView Name; };
    static constexpr Unit units[] = {
        {1099511627776.0, u"TB"}, {1073741824.0, u"GB"}, {1048576.0, u"MB"}, {1024.0, u"KB"}};
    double divisor = 1;
    QStringView unit = u"Byte";
    for (const Unit& u : units) {
        if (bytes >= u.Threshold) {
            divisor = u.Threshold;
            unit = u.Name;
            break;
        }
    }
    const int places = std::max<int>(decimals, 0);
    // Halves go away from zero, which std::round does; QLocale would round the
    // binary value instead.
    const double scale = std::pow(10.0, places);
    const double rounded = std::round(bytes / divisor * scale) / scale;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(rounded, 'f', places);
    if (places > 0 && !fixed) {
        // Optional decimals are shown only when they are not zero.
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(locale.decimalPoint()))
            text.chop(locale.decimalPoint().size());
    }
    return text + u' ' + unit.toString();
}
