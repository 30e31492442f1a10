#include "Pop3Replies.h"

#include "ReplyReader.h"
#include "TextUtil.h"

#include <QList>

#include <algorithm>
#include <limits>

qint32 LeadingDigits(QStringView text)
{
    qint64 value = 0;
    for (QChar c : text) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            break;
        value = value * 10 + (c.unicode() - u'0');
        if (value > std::numeric_limits<qint32>::max())
            return std::numeric_limits<qint32>::max();
    }
    return qint32(value);
}

std::optional<qint32> ListedSize(const QString& line)
{
    const qsizetype lastBlank = line.lastIndexOf(u' ');
    if (lastBlank < 0)
        return std::nullopt;
    const qint64 size = RoundHalfEven(LeadingNumber(line.mid(lastBlank + 1)));
    return qint32(std::clamp<qint64>(size, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

bool OffersCapability(const QString& reply, QStringView name)
{
    if (!IsOkReply(reply))
        return false;
    const QString text = ReplyReader::MessageText(reply);
    for (QStringView line : QStringView(text).split(QStringLiteral("\r\n"))) {
        if (TrimBlanks(line).split(u' ').front().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
