/*
 * Splits "host[:port]" entries and judges their port. Both functions read the port through
 * PortAfterColon, so SplitServerPort falls back to 110 exactly when NamesUnacceptedPort reports
 * true.
 */
#include "ServerPort.h"

#include "TextUtil.h"

namespace {

qint64 PortAfterColon(const QString& entry, qsizetype colon)
{
    // "mail:110.5x" reads 110.5 and rounds to the even 110; "mail:abc" reads 0, which
    // IsAcceptedPort refuses.
    return RoundHalfEven(LeadingNumber(entry.mid(colon + 1)));
}

} // namespace

ServerPort SplitServerPort(const QString& entry)
{
    const qsizetype colon = entry.indexOf(u':');
    if (colon < 0)
        return {entry, DefaultPop3Port};
    const qint64 port = PortAfterColon(entry, colon);
    return {entry.left(colon), IsAcceptedPort(port) ? qint32(port) : DefaultPop3Port};
}

bool NamesUnacceptedPort(const QString& entry)
{
    const qsizetype colon = entry.indexOf(u':');
    return colon >= 0 && !IsAcceptedPort(PortAfterColon(entry, colon));
}
