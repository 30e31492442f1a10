#include "ServerPort.h"

#include "TextUtil.h"

ServerPort SplitServerPort(const QString& entry)
{
    const qsizetype colon = entry.indexOf(u':');
    if (colon < 0)
        return {entry, DefaultPop3Port};
    const qint64 port = RoundHalfEven(LeadingNumber(entry.mid(colon + 1)));
    return {entry.left(colon), IsAcceptedPort(port) ? qint32(port) : DefaultPop3Port};
}
