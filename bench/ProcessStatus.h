#pragma once

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in KB ("VmRSS" resident now, "VmHWM" the peak); -1
// where there is no such file or field. The benchmarks measure their memory with it.
inline long StatusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}
