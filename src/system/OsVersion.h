#pragma once

// The operating system's name, and its version as one number and as text, for the
// support mail and the update search.

#include <QString>
#include <QtGlobal>

// Packs a version: major in bits 24-31, minor in bits 16-23, build in bits 0-15.
// Parts wider than their field are cut to it.
qint32 PackOsVersion(int major, int minor, int build);

// The packed version of a kernel version text such as "6.1.0-18-amd64": the first
// three numbers, a missing one counting as 0.
qint32 PackKernelVersion(const QString& kernelVersion);

// The running system's packed version. Where Qt knows the system's own version
// numbers (Windows, macOS) those are used; on Linux there are none, so the kernel's
// version stands in.
qint32 GetOsVersionNumber();

// A packed version as "major.minor.build", plain decimal numbers.
QString OsVersionText(qint32 packed);

// OsVersionText of GetOsVersionNumber.
QString GetOsVersionText();

// The name of the system whose version GetOsVersionNumber gives: Qt's name where it
// knows the system's own version ("Windows", "macOS"), else the kernel's ("Linux").
QString GetOsName();
