#include "OsVersion.h"

#include <QOperatingSystemVersion>
#include <QRegularExpression>
#include <QSysInfo>

qint32 PackOsVersion(int major, int minor, int build)
{
    // Assembled unsigned: a major of 128 or more must not shift into the sign bit
    // as undefined behaviour; the cast back only reinterprets the bits.
    const quint32 packed = (quint32(major) & 0xFFu) << 24 | (quint32(minor) & 0xFFu) << 16
        | (quint32(build) & 0xFFFFu);
    return qint32(packed);
}

qint32 PackKernelVersion(const QString& kernelVersion)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = numbers.match(kernelVersion.trimmed());
    if (!m.hasMatch())
        return 0;
    // toInt() gives 0 for a part that is missing from the text.
    return PackOsVersion(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

namespace {

// Whether Qt knows the running system's own version numbers; where it does not, the
// kernel stands in, for the name as for the number.
bool QtKnowsTheSystem(const QOperatingSystemVersion& os)
{
    return os.type() != QOperatingSystemVersion::Unknown && os.majorVersion() >= 0;
}

} // namespace

qint32 GetOsVersionNumber()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (QtKnowsTheSystem(os))
        return PackOsVersion(os.majorVersion(), qMax(os.minorVersion(), 0), qMax(os.microVersion(), 0));
    return PackKernelVersion(QSysInfo::kernelVersion());
}

QString OsVersionText(qint32 packed)
{
    const quint32 v = quint32(packed);
    return QString::number(v >> 24) + QLatin1Char('.') + QString::number((v >> 16) & 0xFFu)
        + QLatin1Char('.') + QString::number(v & 0xFFFFu);
}

QString GetOsVersionText()
{
    return OsVersionText(GetOsVersionNumber());
}

QString GetOsName()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (QtKnowsTheSystem(os))
        return os.name();
    const QString kernel = QSysInfo::kernelType();
    if (kernel == QStringLiteral("linux"))
        return QStringLiteral("Linux");
    return kernel;
}
