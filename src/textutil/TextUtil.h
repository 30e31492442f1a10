#pragma once

// Small stateless text and number helpers shared across Mailvane. Every
// function takes its texts by value and returns a fresh text; none of them
// shows anything or writes anywhere.

#include <QString>
#include <QtGlobal>

// Compare modes accepted by GetField.
constexpr int CompareExact = 0;      // character codes must match
constexpr int CompareIgnoreCase = 1; // upper and lower case are the same

// The index-th field (counted from 1) of a text cut at delimiter, or the
// empty text when there are fewer fields. An empty delimiter means one blank.
// Compare mode 1 ignores case; any other mode compares exactly.
QString GetField(QString text, int index, QString delimiter, int compareMode);

// Upper-case hexadecimal of value (negatives as 32-bit two's complement),
// left-padded with "0" to at least width characters; never shortened.
QString HexPadded(qint32 value, qint32 width);

// The folder that holds the running program file, always ending in exactly
// one separator. Empty when no QCoreApplication exists yet.
QString GetAppFolder();

// Appends the platform's folder separator unless folder already ends in one,
// so a root folder keeps its single separator. Split out of GetAppFolder so
// the root case can be checked without running the program from "/".
QString WithTrailingSeparator(QString folder);

struct VersionNumbers
{
    quint16 Major;
    quint16 Minor;
    quint16 Revision;
};

// Version of this build, as set in the top-level project() call.
VersionNumbers ProgramVersion();

// The program version as text. Bit 256 of flags asks for the letter form of
// the revision (100 -> "a", 200 -> "b", ...; none below 100) instead of
// ".revision". The low byte picks the shape: 0 gives " (V<core>)", 1 gives
// the core alone, anything else the empty text.
QString GetVersionText(qint32 flags);
QString GetVersionText(qint32 flags, VersionNumbers v);

// "%10" and then "%1" ... "%9" replaced by the values, each step working on
// the previous step's result.
QString ReplacePlaceholders(QString tmpl, QString v1 = {}, QString v2 = {}, QString v3 = {},
                            QString v4 = {}, QString v5 = {}, QString v6 = {}, QString v7 = {},
                            QString v8 = {}, QString v9 = {}, QString v10 = {});

// Backslash escapes: \t tab, \n carriage return, \l line feed, \h double
// quote (either case); a backslash before anything else keeps just that
// character, and a trailing backslash vanishes.
QString DecodeEscapes(QString text);

// ReplacePlaceholders, then DecodeEscapes on the result (so escapes that
// arrive inside the values are decoded as well).
QString FillTemplate(QString tmpl, QString v1 = {}, QString v2 = {}, QString v3 = {},
                     QString v4 = {}, QString v5 = {}, QString v6 = {}, QString v7 = {},
                     QString v8 = {}, QString v9 = {}, QString v10 = {});

// The number a text begins with; 0 when it begins with none. Never fails.
// Accepted: leading blanks (space, tab, CR, LF), one optional sign, decimal
// digits with "." as decimal point, and an optional exponent ("e"/"E", an
// optional sign, digits) - so "1e3" is 1000. Reading stops at the first
// character that does not fit; "1e" reads as 1. Blanks inside the number end
// it ("1 2" is 1). Values beyond the range of double come back as +/-infinity.
double LeadingNumber(const QString& text);

// Nearest integer, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
// NaN gives 0; values outside qint64 are clamped to its limits.
qint64 RoundHalfEven(double value);

// Removes leading and trailing blanks (U+0020 only: tabs and line breaks stay part of
// the text, which is how server names, mailbox names and header values are trimmed).
QStringView TrimBlanks(QStringView text);

// A byte count in the largest unit it reaches (Byte, KB, MB, GB, TB, steps of 1024),
// rounded to `decimals` places (halves away from zero) in the locale's decimal mark
// and without thousands separators. Unless `fixed`, trailing zero decimals are dropped.
QString FormatByteSize(double bytes, qint16 decimals, bool fixed);

// `first` when `flag` is set, else `second`.
QString ChooseText(const QString& first, bool flag, const QString& second);
