#include "HeaderFields.h"

#include "TextUtil.h"

namespace {

enum class Field { None, From, To, Subject, Date };

// True when `line` starts with `name` in any letter case followed by a colon.
bool HasName(QStringView line, QStringView name)
{
    if (line.size() <= name.size() || line[name.size()] != u':')
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = line[i].unicode();
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
        if (lower != name[i].unicode())
            return false;
    }
    return true;
}

// The four names differ in their first letter, so a line can match at most the one
// its first letter points to; most header lines match none.
Field FieldOf(QStringView line, qsizetype* nameLength)
{
    if (line.isEmpty())
        return Field::None;
    struct Candidate { QStringView Name; Field Which; };
    Candidate c;
    switch (line[0].unicode() | 0x20) {
    case u's': c = {u"subject", Field::Subject}; break;
    case u'f': c = {u"from", Field::From}; break;
    case u't': c = {u"to", Field::To}; break;
    case u'd': c = {u"date", Field::Date}; break;
    default: return Field::None;
    }
    if (!HasName(line, c.Name))
        return Field::None;
    *nameLength = c.Name.size();
    return c.Which;
}

bool IsContinuation(QStringView line)
{
    return !line.isEmpty() && (line[0] == u' ' || line[0] == u'\t');
}

QString TrimmedValue(QStringView value)
{
    qsizetype b = 0, e = value.size();
    while (b < e && (value[b] == u' ' || value[b] == u'\t'))
        ++b;
    while (e > b && (value[e - 1] == u' ' || value[e - 1] == u'\t'))
        --e;
    return value.mid(b, e - b).toString();
}

} // namespace

HeaderFields ParseHeaderFields(QStringView all, const QStringList& extraNames)
{
    HeaderFields h;
    QString* whole = nullptr; // the value that continuation lines extend
    // The extra names as HasName compares them; a field may be one of the four and
    // an extra one at once, so it has a continuation target of its own.
    QStringList lowerNames;
    lowerNames.reserve(extraNames.size());
    for (const QString& name : extraNames)
        lowerNames.append(name.toLower());
    h.Extra.resize(extraNames.size());
    QString* extraWhole = nullptr;
    qsizetype start = 0;
    while (start <= all.size()) {
        // Lines end at CR LF only; a lone CR stays part of its line.
        qsizetype end = start;
        for (;;) {
            end = all.indexOf(u'\r', end);
            if (end < 0 || (end + 1 < all.size() && all[end + 1] == u'\n'))
                break;
            ++end;
        }
        if (end < 0)
            end = all.size();
        const QStringView line = all.mid(start, end - start);
        start = end + 2;

        if ((whole || extraWhole) && IsContinuation(line)) {
            // Unfolding takes away the line break and keeps the blank that follows it.
            if (whole)
                *whole += line;
            if (extraWhole)
                *extraWhole += line;
            continue;
        }
        whole = nullptr;
        extraWhole = nullptr;
        for (qsizetype i = 0; i < lowerNames.size(); ++i) {
            if (HasName(line, lowerNames[i])) {
                // As with the four: a later field of the same name replaces an earlier one.
                h.Extra[i] = line.mid(lowerNames[i].size() + 1).toString();
                if (h.Extra[i].isNull())
                    h.Extra[i] = QStringLiteral("");
                extraWhole = &h.Extra[i];
                break;
            }
        }
        qsizetype nameLength = 0;
        const Field field = FieldOf(line, &nameLength);
        if (field == Field::None)
            continue;
        QString* cell = nullptr;
        switch (field) {
        case Field::From: cell = &h.CellFrom; whole = &h.From; break;
        case Field::To: cell = &h.CellTo; whole = &h.To; break;
        case Field::Subject: cell = &h.CellSubject; whole = &h.Subject; break;
        case Field::Date: cell = &h.CellDate; whole = &h.Date; break;
        case Field::None: break;
        }
        // A later field of the same name replaces an earlier one, in the cell as in
        // the whole value.
        *whole = line.mid(nameLength + 1).toString();
        // The blank after the colon is usual but optional ("Date:Tue, ..." is a valid
        // field), so the cell does not depend on it.
        const QStringView value = TrimBlanks(line.mid(nameLength + 1));
        *cell = (field == Field::From || field == Field::To) ? ExtractAddress(value) : value.toString();
    }
    for (QString* v : {&h.From, &h.To, &h.Subject, &h.Date})
        *v = TrimmedValue(*v);
    for (QString& v : h.Extra) {
        if (v.isNull())
            continue;
        // A field that is there with nothing in it stays apart from a missing one.
        v = TrimmedValue(v);
        if (v.isNull())
            v = QStringLiteral("");
    }
    return h;
}

QString ExtractAddress(QStringView value)
{
    // Words are what lies between single blanks; the first one with an "@" is the
    // address, without its angle brackets.
    qsizetype start = 0;
    while (start <= value.size()) {
        qsizetype end = value.indexOf(u' ', start);
        if (end < 0)
            end = value.size();
        const QStringView word = value.mid(start, end - start);
        if (word.contains(u'@')) {
            QString address(word.size(), Qt::Uninitialized);
            QChar* out = address.data();
            for (QChar c : word)
                if (c != u'<' && c != u'>')
                    *out++ = c;
            address.truncate(out - address.constData());
            return address;
        }
        start = end + 1;
    }
    return value.toString();
}
